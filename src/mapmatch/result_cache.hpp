// The two result caches of the map-matching graph: one-to-all search results
// keyed by origin node. The global cache is filled on request and never
// cleared; the temporary cache fills on demand and is emptied on request.
// Entries keep the graph as it was when they were computed.
//
// An entry is the origin's search tree, not a path per node: for every node
// the search reported, its cost and the position of its predecessor in the
// same arrays (-1 at the origin), in one of two layouts. Sparse: node_index
// lists the reported nodes' dense indices in increasing order and position p
// stands for node_index[p]. Dense (node_index empty, chosen when most of the
// graph was reached): position p is node index p itself and cost[p] is +inf
// for nodes not reported. Beside the tree, the direct-successor overrides
// answer their head h with their own cost and the path [origin, h]; they are
// sorted by node index and never enter the tree, so the paths of other nodes
// still follow the search. Node indices stay valid across later edits (a
// node keeps its index for the graph's life and indices are never reused),
// so an old entry reads back exactly the answers it was computed with. A path
// is assembled only when a caller asks for it.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/types.hpp"
#include "graph/cgraph.hpp"

namespace routelace {

struct SearchTree {
  std::vector<NodeIndex> node_index;    // sparse layout only: position -> node index, increasing
  std::vector<double> cost;             // by position
  std::vector<std::int32_t> pred;       // by position: predecessor's position, -1 at the origin
  std::vector<NodeIndex> override_node;  // increasing
  std::vector<double> override_cost;

  bool dense() const { return node_index.empty(); }
  // Position of a reported node, or -1.
  std::int32_t position_of(NodeIndex node) const;
  // Position of an override head, or -1.
  std::int32_t override_of(NodeIndex node) const;
  NodeIndex node_at(std::int32_t position) const {
    return dense() ? static_cast<NodeIndex>(position) : node_index[static_cast<std::size_t>(position)];
  }
};

using ResultCache = std::unordered_map<NodeId, SearchTree>;

struct LanecastCaches {
  ResultCache global_cache_result;
  ResultCache temp_cache_result;
};

// The route origin -> destination as the entry answers it: an override head
// first, then the tree. nullopt when the entry has neither.
struct CachedRoute {
  double cost;
  // Only one of the two is set: an override head, or a tree position.
  std::int32_t override_position;
  std::int32_t tree_position;
};
std::optional<CachedRoute> find_cached_route(const CGraph& graph, const SearchTree& entry,
                                             NodeId destination);

// The node IDs of a cached route, origin first.
NodeList cached_path(const CGraph& graph, const SearchTree& entry, NodeId origin,
                     const CachedRoute& route);

}  // namespace routelace
