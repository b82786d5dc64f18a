// Lookups in a cached search tree, and paths assembled from it on demand.
#include "mapmatch/result_cache.hpp"

#include <algorithm>
#include <bit>
#include <limits>

namespace routelace {

namespace {

// Fibonacci hashing: node IDs are often consecutive, and the multiplication
// spreads them over the whole table.
std::size_t slot_hash(NodeId node, std::size_t mask) {
  std::uint64_t key = static_cast<std::uint32_t>(node);
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

void SearchTree::index_sparse_nodes() {
  std::size_t capacity = node_id.empty() ? 0 : std::bit_ceil(node_id.size() * 2);
  hash_position.assign(capacity, -1);
  const std::size_t mask = capacity - 1;
  for (std::size_t p = 0; p < node_id.size(); ++p) {
    std::size_t s = slot_hash(node_id[p], mask);
    while (hash_position[s] != -1) s = (s + 1) & mask;
    hash_position[s] = static_cast<std::int32_t>(p);
  }
}

std::int32_t SearchTree::position_of(const CGraph& graph, NodeId node) const {
  if (!dense()) {
    const std::size_t mask = hash_position.size() - 1;
    // At most half the slots are taken, so the probe meets an empty one.
    for (std::size_t s = slot_hash(node, mask);; s = (s + 1) & mask) {
      std::int32_t p = hash_position[s];
      if (p == -1 || node_id[static_cast<std::size_t>(p)] == node) return p;
    }
  }
  auto index = graph.index_of(node);
  if (!index || static_cast<std::size_t>(*index) >= cost.size()) return -1;
  // Reported costs are finite: a search never labels a node with +inf.
  return cost[static_cast<std::size_t>(*index)] == std::numeric_limits<double>::infinity() ? -1 : *index;
}

std::int32_t SearchTree::override_of(NodeId node) const {
  // Most nodes have a handful of successors: a scan beats a search there.
  if (override_node.size() <= 8) {
    for (std::size_t o = 0; o < override_node.size(); ++o)
      if (override_node[o] == node) return static_cast<std::int32_t>(o);
    return -1;
  }
  auto found = std::lower_bound(override_node.begin(), override_node.end(), node);
  if (found == override_node.end() || *found != node) return -1;
  return static_cast<std::int32_t>(found - override_node.begin());
}

std::optional<CachedRoute> find_cached_route(const CGraph& graph, const SearchTree& entry, NodeId destination) {
  if (std::int32_t o = entry.override_of(destination); o != -1)
    return CachedRoute{entry.override_cost[static_cast<std::size_t>(o)], o, -1};
  if (std::int32_t p = entry.position_of(graph, destination); p != -1)
    return CachedRoute{entry.cost[static_cast<std::size_t>(p)], -1, p};
  return std::nullopt;
}

NodeList cached_path(const CGraph& graph, const SearchTree& entry, NodeId origin, const CachedRoute& route) {
  if (route.override_position != -1)
    return NodeList{origin, entry.override_node[static_cast<std::size_t>(route.override_position)]};
  NodeList path;
  for (std::int32_t p = route.tree_position; p != -1; p = entry.pred[static_cast<std::size_t>(p)])
    path.push_back(entry.node_at(graph, p));
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace routelace
