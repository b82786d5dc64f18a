// Cost results built directly as Python dicts: the one place where the
// result of a search is assembled from Python objects.
#pragma once

#include "engine/dijkstra.hpp"
#include "module/opaque.hpp"

namespace routelace::bind {

namespace py = pybind11;

// {node ID: cost} for every node the search in ws reported, in index order.
py::dict reported_cost_dict(const CGraph& graph, const search_workspace& ws, double cut_off);
// {node ID: cost} from a cost list, in its order.
py::dict cost_list_dict(const CostList& costs);

}  // namespace routelace::bind
