// The map-matching graph: a query graph that also owns the two result caches
// of its map-matching methods (the global cache, filled on request, and the
// temporary one that transition tables fill as they go). The binding's
// GraphLanecast adds only what belongs to Python: the pandas module.
#pragma once

#include "engine/graph_algorithms.hpp"
#include "mapmatch/result_cache.hpp"

namespace routelace {

class LanecastGraph : public GraphAlgorithmInterface {
 public:
  LanecastCaches caches;
};

}  // namespace routelace
