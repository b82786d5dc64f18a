// The two result caches of the map-matching graph: one-to-all search results
// keyed by origin node. The global cache is filled on request and never
// cleared; the temporary cache fills on demand and is emptied on request.
// Entries keep the graph as it was when they were computed.
//
// An entry is the origin's search tree, not a path per node: for every node
// the search reported, its cost and the position of its predecessor in the
// same arrays (-1 at the origin), in one of two layouts. Sparse (node_id not
// empty): position p stands for node node_id[p], and `hash_position`, an
// open-address table of positions hashed by node ID (a power of two, at
// least twice the node count, -1 where empty), finds a node's position. Dense (node_id empty,
// chosen once at least half the graph was reported): position p is the
// node's dense index and cost[p] is +inf for nodes not reported. Beside the
// tree, the direct-successor overrides answer their head h with their own
// cost and the path [origin, h]; they are sorted by node ID and never enter
// the tree, so the paths of other nodes still follow the search. A dense
// tree stays valid across later edits because a node keeps its index for the
// graph's life and indices are never reused; an old entry therefore reads
// back exactly the answers it was computed with. A path is assembled only
// when a caller asks for it.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/types.hpp"
#include "graph/cgraph.hpp"

namespace routelace {

struct SearchTree {
  std::vector<NodeId> node_id;              // sparse layout only: position -> node ID
  std::vector<std::int32_t> hash_position;  // sparse layout only: node ID hash bucket -> position
  std::vector<double> cost;                 // by position
  std::vector<std::int32_t> pred;           // by position: predecessor's position, -1 at the origin
  std::vector<NodeId> override_node;        // increasing
  std::vector<double> override_cost;

  bool dense() const { return node_id.empty(); }
  // Position of a reported node, or -1.
  std::int32_t position_of(const CGraph& graph, NodeId node) const;
  // Position of an override head, or -1.
  std::int32_t override_of(NodeId node) const;
  NodeId node_at(const CGraph& graph, std::int32_t position) const {
    return dense() ? graph.node_at(position) : node_id[static_cast<std::size_t>(position)];
  }
  // Builds `hash_position` for the sparse layout from node_id.
  void index_sparse_nodes();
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
std::optional<CachedRoute> find_cached_route(const CGraph& graph, const SearchTree& entry, NodeId destination);

// The node IDs of a cached route, origin first.
NodeList cached_path(const CGraph& graph, const SearchTree& entry, NodeId origin, const CachedRoute& route);

}  // namespace routelace
