#include "mapmatch/result_cache.hpp"

namespace routelace {

CachedRoute find_cached_route(const ResultCache& cache, NodeId origin, NodeId destination) {
  auto entry = cache.find(origin);
  if (entry == cache.end()) return {-1.0, nullptr};
  auto path = entry->second.paths.find(destination);
  if (path == entry->second.paths.end()) return {-1.0, nullptr};
  auto cost = entry->second.cost.find(destination);
  return {cost == entry->second.cost.end() ? -1.0 : cost->second, &path->second};
}

}  // namespace routelace
