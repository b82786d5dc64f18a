/*
 * Runs many path searches on the batch scheme, either from each start on its own or for start and
 * end pairs. path_dict_searches hands one group per start to batch_paths, while pairwise_paths
 * runs its own tasks, with one leased workspace per worker. Both select the weight before testing
 * the method, so an exception from that selection surfaces even when nothing would be searched.
 */
#include "batch/path_dict.hpp"

#include <limits>
#include <stdexcept>

#include "batch/batch_scheme.hpp"
#include "batch/source_batches.hpp"
#include "engine/bidirectional.hpp"
#include "engine/weight_select.hpp"

namespace routelace {

std::vector<PathMap> path_dict_searches(const GraphAlgorithms& graph, const NodeList& starts,
                                        const std::string& method, double cut_off,
                                        const std::string& weight_name, std::int64_t num_thread,
                                        Interrupt& interrupt) {
  WeightView adjacency = select_index_adjacency(graph, weight_name);
  // Any method but "Dijkstra" is not an error: every start gets an empty map.
  if (method != "Dijkstra") return std::vector<PathMap>(starts.size());
  return batch_paths(graph, adjacency, single_node_groups(starts), kNoTarget, cut_off,
                     worker_count(num_thread), interrupt);
}

std::vector<std::optional<NodeList>> pairwise_paths(const GraphAlgorithms& graph,
                                                    const NodeList& starts, const NodeList& ends,
                                                    const std::string& method,
                                                    const std::string& weight_name,
                                                    std::int64_t num_thread,
                                                    Interrupt& interrupt) {
  // Checked before any task reads ends[i]. Surplus ends are ignored: 2 starts with 3 ends give 2
  // slots.
  if (ends.size() < starts.size())
    throw std::invalid_argument("path_dict_pairwise needs an end for every start: got " +
                                std::to_string(starts.size()) + " starts and " +
                                std::to_string(ends.size()) + " ends");
  WeightView forward = select_out_adjacency(graph, weight_name);
  WeightView reverse = select_in_adjacency(graph, weight_name);
  std::vector<std::optional<NodeList>> slots(starts.size());
  // Any method but "Dijkstra" is not an error: every slot stays empty.
  if (method != "Dijkstra") return slots;

  const BlockedNodes no_nodes;
  const BlockedLinks no_links;
  const double no_cut_off = std::numeric_limits<double>::infinity();
  run_batch(
      starts.size(), worker_count(num_thread), interrupt, [&] { return graph.lease_workspace(); },
      [&](std::size_t i, WorkspacePool::Lease& lease) {
        // The reverse view goes before the forward one; both have the same type, so the compiler
        // would accept them swapped.
        dis_and_path found =
            bidirectional_dijkstra(graph, reverse, forward, NodeList{starts[i]}, ends[i], no_cut_off,
                                   no_nodes, no_links, lease->bidirectional, &interrupt);
        // Slot i belongs to pair i alone, so workers need no lock and repeated pairs each get
        // their own result.
        slots[i] = std::move(found.paths[ends[i]]);
      });
  return slots;
}

}  // namespace routelace
