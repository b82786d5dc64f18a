// One-to-all costs as a dense row: entry i is the cost of the node with
// dense index i. The form behind the numpy results, where a cost dict would
// spend most of the query on building Python objects.
#pragma once

#include <span>

#include "engine/dijkstra.hpp"

namespace routelace {

// Runs the search from `starts` (costs only, no target) and writes its costs
// into row, which has one entry per node: the cost where the search reported
// the node (reached, cost not above cut_off), +infinity elsewhere. Starts
// without an index are skipped, as in run_dijkstra, so a search from unknown
// nodes only leaves +infinity.
void dijkstra_cost_row(const CGraph& graph, const WeightView& adjacency, const NodeList& starts, double cut_off,
                       search_workspace& ws, std::span<double> row, Interrupt* interrupt = nullptr);

}  // namespace routelace
