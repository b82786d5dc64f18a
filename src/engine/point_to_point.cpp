// The point-to-point query on a leased bidirectional workspace.
#include "engine/point_to_point.hpp"

#include <limits>
#include <stdexcept>

#include "engine/bidirectional.hpp"
#include "engine/weight_select.hpp"

namespace routelace {

cost_path_pair shortest_path_search(const GraphAlgorithms& graph, NodeId source, NodeId target,
                                    const std::string& weight_name, Interrupt* interrupt) {
  if (!graph.is_links_key(source)) throw std::runtime_error("source node not in graph");
  if (!graph.is_links_key(target)) throw std::runtime_error("target node not in graph");
  // For a name without a weight slot, these two calls fill the two halves of one cache entry; the
  // second keeps the first's reference valid, since no edit comes between them.
  WeightView forward = select_out_adjacency(graph, weight_name);
  WeightView reverse = select_in_adjacency(graph, weight_name);
  WorkspacePool::Lease lease = graph.lease_workspace();
  // The reverse view goes in ahead of the forward one; both have the same type, so the compiler
  // would not notice a swap.
  dis_and_path found =
      bidirectional_dijkstra(graph, reverse, forward, NodeList{source}, target, std::numeric_limits<double>::infinity(),
                             {}, {}, lease->bidirectional, interrupt);
  double cost = found.cost[target];
  // Written as a negated less-than so that a NaN cost counts as no path too.
  if (!(cost < std::numeric_limits<double>::infinity())) throw std::runtime_error("not find path");
  return {cost, std::move(found.paths[target])};
}

}  // namespace routelace
