/*
 * Runs one Dijkstra search per source group and delivers the results by group index. They are
 * either collected into a list, passed to a consumer and released one by one, or read by a
 * consumer straight from the search workspace.
 */
#include "batch/source_batches.hpp"

#include "batch/batch_scheme.hpp"
#include "engine/weight_select.hpp"

namespace routelace {

// Group i holds just starts[i], duplicates included: {5, 5, 8} gives three groups, so results line
// up with the starts by position.
GroupList single_node_groups(const NodeList& starts) {
  GroupList groups;
  groups.reserve(starts.size());
  for (NodeId start : starts) groups.push_back(NodeList{start});
  return groups;
}

namespace {

// Common body of the collecting batches; the kernel decides what a result holds. The slots are
// sized up front and each task assigns only its own, so the vector never reallocates under the
// workers and the order does not depend on their number.
template <class Result, class Kernel>
std::vector<Result> run_groups(const GraphAlgorithms& graph, const WeightView& adjacency, const GroupList& groups,
                               Target target, double cut_off, std::size_t workers, Interrupt& interrupt,
                               Kernel kernel) {
  std::vector<Result> slots(groups.size());
  run_batch(
      groups.size(), workers, interrupt, [&] { return graph.lease_workspace(); },
      [&](std::size_t i, WorkspacePool::Lease& lease) {
        slots[i] = kernel(graph, adjacency, groups[i], target, cut_off, lease->search, &interrupt);
      });
  return slots;
}

}  // namespace

std::vector<CostList> batch_costs(const GraphAlgorithms& graph, const WeightView& adjacency, const GroupList& groups,
                                  Target target, double cut_off, std::size_t workers, Interrupt& interrupt) {
  return run_groups<CostList>(graph, adjacency, groups, target, cut_off, workers, interrupt, dijkstra_costs);
}

void batch_costs_consumed(const GraphAlgorithms& graph, const WeightView& adjacency, const GroupList& groups,
                          Target target, double cut_off, std::size_t workers, Interrupt& interrupt,
                          const std::function<void(std::size_t, const CostList&)>& consume) {
  std::vector<CostList> slots(groups.size());
  run_batch(
      groups.size(), workers, interrupt, [&] { return graph.lease_workspace(); },
      [&](std::size_t i, WorkspacePool::Lease& lease) {
        slots[i] = dijkstra_costs(graph, adjacency, groups[i], target, cut_off, lease->search, &interrupt);
      },
      [&](std::size_t i) {
        consume(i, slots[i]);
        // Swapping with a temporary frees the group's costs right away, where clear() could keep
        // the storage allocated until the whole batch ends.
        CostList().swap(slots[i]);
      });
}

// Searches the groups one after another on the calling thread with a single leased workspace, so
// no costs are copied out.
void batch_workspaces_consumed(const GraphAlgorithms& graph, const WeightView& adjacency, const GroupList& groups,
                               Target target, double cut_off, Interrupt& interrupt,
                               const std::function<void(std::size_t, const search_workspace&)>& consume) {
  WorkspacePool::Lease lease = graph.lease_workspace();
  for (std::size_t i = 0; i < groups.size(); ++i) {
    interrupt.checkpoint();
    run_dijkstra(graph, adjacency, groups[i], target, cut_off, lease->search, Tracking::kCostsOnly, &interrupt);
    // The next search reuses this workspace, so the consumer must take what it needs before
    // returning and keep no reference to it.
    consume(i, lease->search);
  }
}

std::vector<PathMap> batch_paths(const GraphAlgorithms& graph, const WeightView& adjacency, const GroupList& groups,
                                 Target target, double cut_off, std::size_t workers, Interrupt& interrupt) {
  return run_groups<PathMap>(graph, adjacency, groups, target, cut_off, workers, interrupt, dijkstra_paths);
}

std::vector<dis_and_path> batch_all(const GraphAlgorithms& graph, const WeightView& adjacency, const GroupList& groups,
                                    Target target, double cut_off, std::size_t workers, Interrupt& interrupt) {
  return run_groups<dis_and_path>(graph, adjacency, groups, target, cut_off, workers, interrupt, dijkstra_all);
}

}  // namespace routelace
