// The two result caches of the map-matching graph: one-to-all search results
// keyed by origin node. The global cache is filled on request and never
// cleared; the temporary cache fills on demand and is emptied on request.
// Entries keep the graph as it was when they were computed.
#pragma once

#include <unordered_map>

#include "common/types.hpp"

namespace routelace {

using ResultCache = std::unordered_map<NodeId, dis_and_path>;

struct LanecastCaches {
  ResultCache global_cache_result;
  ResultCache temp_cache_result;
};

// The cached route origin -> destination: cost and path, or nullptr when the
// cache has no entry for the origin or the entry did not reach destination.
struct CachedRoute {
  double cost;
  const NodeList* path;
};
CachedRoute find_cached_route(const ResultCache& cache, NodeId origin, NodeId destination);

}  // namespace routelace
