// GraphLanecast: the map-matching graph class as Python sees it. Its caches
// are the core's (mapmatch/lanecast_graph.hpp); it adds the pandas module,
// imported on construction, that builds its transition tables.
#pragma once

#include <pybind11/pybind11.h>

#include "mapmatch/lanecast_graph.hpp"

namespace routelace {

class GraphLanecast : public LanecastGraph {
 public:
  // Raises the import's Python error when pandas is missing.
  GraphLanecast() : pandas_module(pybind11::module_::import("pandas")) {}

  pybind11::object pandas_module;
};

}  // namespace routelace
