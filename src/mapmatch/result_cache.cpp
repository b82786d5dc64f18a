// Lookups in a cached search tree, and paths assembled from it on demand.
#include "mapmatch/result_cache.hpp"

#include <algorithm>
#include <limits>

namespace routelace {

namespace {

std::int32_t search_sorted(const std::vector<NodeIndex>& sorted, NodeIndex node) {
  auto found = std::lower_bound(sorted.begin(), sorted.end(), node);
  if (found == sorted.end() || *found != node) return -1;
  return static_cast<std::int32_t>(found - sorted.begin());
}

}  // namespace

std::int32_t SearchTree::position_of(NodeIndex node) const {
  if (!dense()) return search_sorted(node_index, node);
  if (node < 0 || static_cast<std::size_t>(node) >= cost.size()) return -1;
  // Reported costs are finite: a search never labels a node with +inf.
  return cost[static_cast<std::size_t>(node)] == std::numeric_limits<double>::infinity() ? -1 : node;
}

std::int32_t SearchTree::override_of(NodeIndex node) const { return search_sorted(override_node, node); }

std::optional<CachedRoute> find_cached_route(const CGraph& graph, const SearchTree& entry,
                                             NodeId destination) {
  auto node = graph.index_of(destination);
  if (!node) return std::nullopt;
  if (std::int32_t o = entry.override_of(*node); o != -1)
    return CachedRoute{entry.override_cost[static_cast<std::size_t>(o)], o, -1};
  if (std::int32_t p = entry.position_of(*node); p != -1)
    return CachedRoute{entry.cost[static_cast<std::size_t>(p)], -1, p};
  return std::nullopt;
}

NodeList cached_path(const CGraph& graph, const SearchTree& entry, NodeId origin,
                     const CachedRoute& route) {
  if (route.override_position != -1)
    return NodeList{origin, graph.node_at(entry.override_node[static_cast<std::size_t>(route.override_position)])};
  NodeList path;
  for (std::int32_t p = route.tree_position; p != -1; p = entry.pred[static_cast<std::size_t>(p)])
    path.push_back(graph.node_at(entry.node_at(p)));
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace routelace
