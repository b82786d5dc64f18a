// GraphLanecast: the map-matching graph class. It holds the two result caches
// of its map-matching methods and the pandas module (imported on
// construction) that builds its transition tables.
#pragma once

#include <pybind11/pybind11.h>

#include "engine/graph_algorithms.hpp"
#include "mapmatch/result_cache.hpp"

namespace routelace {

class GraphLanecast : public GraphAlgorithmInterface {
 public:
  // Raises the import's Python error when pandas is missing.
  GraphLanecast() : pandas_module(pybind11::module_::import("pandas")) {}

  LanecastCaches caches;
  pybind11::object pandas_module;
};

}  // namespace routelace
