// Costs between nearby nodes without the hierarchy: a Dijkstra search over
// the matchable links from each start, bounded by the longest route a
// transition could still accept. Between points a second apart that bound is
// a few hundred metres, and such a search settles a handful of nodes where a
// hierarchy query would sweep its whole search space.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "common/types.hpp"

namespace routelace::matching {

class MatcherCore;

struct LocalSearchWorkspace {
  std::vector<double> cost;  // per node; +infinity outside the current search
  std::vector<std::int32_t> touched;
  std::vector<std::pair<double, std::int32_t>> heap;
};

// The starts.size() x ends.size() table of costs into `cells` (row-major):
// the cheapest route over matchable links, +infinity where it costs more
// than `bound` (so exactly the routes a transition bounded by it can take).
void local_costs(const MatcherCore& core, std::span<const NodeId> starts, std::span<const NodeId> ends, double bound,
                 LocalSearchWorkspace& ws, std::span<double> cells);

}  // namespace routelace::matching
