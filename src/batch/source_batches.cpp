#include "batch/source_batches.hpp"

#include "batch/batch_scheme.hpp"
#include "engine/weight_select.hpp"

namespace routelace {

GroupList single_node_groups(const NodeList& starts) {
  GroupList groups;
  groups.reserve(starts.size());
  for (NodeId start : starts) groups.push_back(NodeList{start});
  return groups;
}

namespace {

template <class Result, class Kernel>
std::vector<Result> run_groups(const CGraph& graph, const WeightView& adjacency, const GroupList& groups,
                               Target target, double cut_off, std::size_t workers, Kernel kernel) {
  std::vector<Result> slots(groups.size());
  run_batch(
      groups.size(), workers, [] { return search_workspace{}; },
      [&](std::size_t i, search_workspace& ws) {
        slots[i] = kernel(graph, adjacency, groups[i], target, cut_off, ws);
      });
  return slots;
}

}  // namespace

std::vector<CostList> batch_costs(const CGraph& graph, const WeightView& adjacency,
                                  const GroupList& groups, Target target, double cut_off,
                                  std::size_t workers) {
  return run_groups<CostList>(graph, adjacency, groups, target, cut_off, workers, dijkstra_costs);
}

void batch_costs_consumed(const CGraph& graph, const WeightView& adjacency, const GroupList& groups,
                          Target target, double cut_off, std::size_t workers,
                          const std::function<void(std::size_t, const CostList&)>& consume) {
  std::vector<CostList> slots(groups.size());
  run_batch(
      groups.size(), workers, [] { return search_workspace{}; },
      [&](std::size_t i, search_workspace& ws) {
        slots[i] = dijkstra_costs(graph, adjacency, groups[i], target, cut_off, ws);
      },
      [&](std::size_t i) {
        consume(i, slots[i]);
        CostList().swap(slots[i]);
      });
}

std::vector<PathMap> batch_paths(const CGraph& graph, const WeightView& adjacency,
                                 const GroupList& groups, Target target, double cut_off,
                                 std::size_t workers) {
  return run_groups<PathMap>(graph, adjacency, groups, target, cut_off, workers, dijkstra_paths);
}

std::vector<dis_and_path> batch_all(const CGraph& graph, const WeightView& adjacency,
                                    const GroupList& groups, Target target, double cut_off,
                                    std::size_t workers) {
  return run_groups<dis_and_path>(graph, adjacency, groups, target, cut_off, workers, dijkstra_all);
}

std::vector<dis_and_path> one_to_all_from_each(const GraphAlgorithms& graph, const NodeList& origins,
                                               double cut_off, const std::string& weight_name,
                                               std::int64_t num_thread) {
  WeightView adjacency = select_index_adjacency(graph, weight_name);
  return batch_all(graph, adjacency, single_node_groups(origins), kNoTarget, cut_off,
                   worker_count(num_thread));
}

}  // namespace routelace
