// The transition table of a GraphLanecast trace with its routes from a
// contraction hierarchy of the graph: the map-matching rules of
// TableTransitions over the hierarchy's block tables. It sits above both
// siblings, so that neither knows the other and no binding composes them.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "common/interrupt.hpp"
#include "hierarchy/block_layout.hpp"
#include "hierarchy/contraction_hierarchy.hpp"
#include "mapmatch/table_transition.hpp"

namespace routelace {

// Every candidate pair of consecutive points classified as lanecast_calc
// does, with cut_offs one bound per row or a single bound for all. The block
// tables run inside run_tables(body), which calls body(Interrupt&): they
// read only the hierarchy and this call's own arrays, so run_tables may
// release the interpreter lock around them. The hierarchy must have been
// built from graph as it is now, and graph must not change during the call.
template <class RunTables>
TransitionColumns hierarchy_transitions(const CGraph& graph, const ContractionHierarchy& hierarchy,
                                        std::vector<CandidateRow> rows, std::span<const double> cut_offs,
                                        const GpsDistances& gps_distances, double not_connected, std::int64_t threads,
                                        RunTables&& run_tables) {
  TableTransitions transitions(std::move(rows), cut_offs);
  std::vector<CostBlock> blocks = cost_block_layout(transitions.start_counts(), transitions.end_counts(),
                                                    transitions.starts().size(), transitions.ends().size());
  std::forward<RunTables>(run_tables)([&](Interrupt& interrupt) {
    hierarchy.block_costs(transitions.starts(), transitions.ends(), blocks, threads, transitions.cells(), &interrupt);
  });
  return transitions.classify(graph, hierarchy.data().weight_name, gps_distances, not_connected);
}

}  // namespace routelace
