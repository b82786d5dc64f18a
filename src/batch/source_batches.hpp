// Many independent Dijkstra searches in one call, one per source group, on
// the batch scheme. Entry i of every result belongs to group i, whatever the
// number of workers. The adjacency is selected once by the caller and only
// read by the workers; each worker leases one workspace of the graph for the
// whole batch. The calling thread polls `interrupt` (see run_batch) and the
// searches check it too, so that a stop request ends the batch with
// Interrupted.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/dijkstra.hpp"

namespace routelace {

// One group per start node, for the single-source family.
GroupList single_node_groups(const NodeList& starts);

std::vector<CostList> batch_costs(const GraphAlgorithms& graph, const WeightView& adjacency, const GroupList& groups,
                                  Target target, double cut_off, std::size_t workers, Interrupt& interrupt);
// As batch_costs, but hands group i's costs to consume(i, costs) on the
// calling thread, in group order, while later groups are still searched; the
// costs are released after consume returns.
void batch_costs_consumed(const GraphAlgorithms& graph, const WeightView& adjacency, const GroupList& groups,
                          Target target, double cut_off, std::size_t workers, Interrupt& interrupt,
                          const std::function<void(std::size_t, const CostList&)>& consume);
// The one-worker variant: the groups are searched one after another on the
// calling thread, costs only, and each finished search's workspace is handed
// to consume(i, workspace) before the next search reuses it, so that a result
// can be read straight from the labels with no cost list in between (see
// for_each_reported). Checks `interrupt` between searches and inside them.
void batch_workspaces_consumed(const GraphAlgorithms& graph, const WeightView& adjacency, const GroupList& groups,
                               Target target, double cut_off, Interrupt& interrupt,
                               const std::function<void(std::size_t, const search_workspace&)>& consume);
std::vector<PathMap> batch_paths(const GraphAlgorithms& graph, const WeightView& adjacency, const GroupList& groups,
                                 Target target, double cut_off, std::size_t workers, Interrupt& interrupt);
std::vector<dis_and_path> batch_all(const GraphAlgorithms& graph, const WeightView& adjacency, const GroupList& groups,
                                    Target target, double cut_off, std::size_t workers, Interrupt& interrupt);

}  // namespace routelace
