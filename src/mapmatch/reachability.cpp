// The reachability test; its uncached search runs on a leased workspace.
#include "mapmatch/reachability.hpp"

#include <limits>

#include "engine/bidirectional.hpp"
#include "engine/weight_select.hpp"

namespace routelace {

namespace {

// Answers a single query from a direct link, a cached tree or a new search, and brings all three
// to the same result type. Cached trees go through from_entry, while a search borrows a workspace
// that is held until has_path returns. Each way of failing ends in not_found, so callers see one
// form of miss.
Reachability not_found() { return {false, {}, -1.0}; }

Reachability from_entry(const CGraph& graph, const SearchTree& entry, NodeId origin, NodeId destination) {
  std::optional<CachedRoute> route = find_cached_route(graph, entry, destination);
  if (!route) return not_found();
  return {true, cached_path(graph, entry, origin, *route), route->cost};
}

}  // namespace

Reachability has_path(const GraphAlgorithms& graph, const LanecastCaches& caches, NodeId origin, NodeId destination,
                      bool use_cache, double cut_off, const std::string& weight_name) {
  // A link that lacks the attribute does not answer here; the query goes on to the caches or the
  // search.
  if (const LinkRecord* link = graph.find_ordinary_link(origin, destination))
    if (auto weight = graph.find_attribute(*link, weight_name)) return {true, NodeList{origin, destination}, *weight};

  if (use_cache) {
    // The first cache holding the origin decides, even when its entry lacks the destination, so
    // the order of this list matters.
    for (const ResultCache* cache : {&caches.global_cache_result, &caches.temp_cache_result}) {
      auto entry = cache->find(origin);
      if (entry != cache->end()) return from_entry(graph, entry->second, origin, destination);
    }
    return not_found();
  }

  WeightView forward = select_out_adjacency(graph, weight_name);
  WeightView reverse = select_in_adjacency(graph, weight_name);
  WorkspacePool::Lease lease = graph.lease_workspace();
  dis_and_path result = bidirectional_dijkstra(graph, reverse, forward, NodeList{origin}, destination, cut_off, {}, {},
                                               lease->bidirectional);
  auto path = result.paths.find(destination);
  if (path == result.paths.end() || path->second.empty()) return not_found();
  return {true, std::move(path->second), result.cost[destination]};
}

}  // namespace routelace
