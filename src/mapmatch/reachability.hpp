// The single origin-destination reachability test of the map-matching graph:
// a direct link first, then the caches or a fresh bidirectional search.
#pragma once

#include <string>

#include "engine/graph_algorithms.hpp"
#include "mapmatch/result_cache.hpp"

namespace routelace {

struct Reachability {
  bool found;
  NodeList path;
  double cost;
};

// (false, [], -1.0) when nothing is found.
// 1. An ordinary link o -> d carrying the attribute weight_name answers
//    (true, [o, d], its value), for both values of use_cache and ignoring cut_off.
// 2. use_cache: the global entry of o if there is one (the temporary cache is
//    then not consulted), else the temporary entry; answers as stored, with
//    no search and no regard to cut_off or weight_name.
// 3. Otherwise a bidirectional search o -> d on weight_name's views, bounded
//    by cut_off on each side; o equal to d gives (true, [o], 0.0).
Reachability has_path(const GraphAlgorithms& graph, const LanecastCaches& caches, NodeId origin, NodeId destination,
                      bool use_cache, double cut_off, const std::string& weight_name);

}  // namespace routelace
