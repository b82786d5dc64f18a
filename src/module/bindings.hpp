// Registration entry points, one per bound area; the module entry calls them
// in registration order.
#pragma once

#include "graph/graph_use.hpp"
#include "module/graph_lanecast.hpp"
#include "module/opaque.hpp"

namespace routelace::bind {

namespace py = pybind11;

using CGraphClass = py::class_<CGraph>;
using AlgorithmsClass = py::class_<GraphAlgorithms, CGraph>;
using InterfaceClass = py::class_<GraphAlgorithmInterface, GraphAlgorithms>;
using LanecastClass = py::class_<GraphLanecast, GraphAlgorithmInterface>;

void register_containers(py::module_& m);
void register_records(py::module_& m);
void register_graph_methods(CGraphClass& cls);
// Bulk insertion and the column exports of CGraph.
void register_array_methods(CGraphClass& cls);
// The query methods in three groups, so that they register in table order:
// source queries, batch queries, then point-to-point queries.
void register_source_queries(InterfaceClass& cls);
void register_point_queries(InterfaceClass& cls);
void register_batch_queries(InterfaceClass& cls);
// The one-to-all queries answering with numpy arrays.
void register_array_queries(InterfaceClass& cls);
void register_lanecast_methods(LanecastClass& cls);
// __reduce_ex__, __reduce__, __getstate__ and __setstate__ of each graph class.
void register_pickle(CGraphClass& cls);
void register_pickle(AlgorithmsClass& cls);
void register_pickle(InterfaceClass& cls);
void register_pickle(LanecastClass& cls);
// The ContractionHierarchy class and GraphAlgorithmInterface.contraction_hierarchy.
void register_hierarchy(py::module_& m, InterfaceClass& interface);
// GraphLanecast.viterbi, the decoding step of a map matcher (a static method).
void register_viterbi(LanecastClass& cls);
// GraphLanecast.lanecast_calc_hierarchy, the transition table with routes
// from a contraction hierarchy.
void register_table_transitions(LanecastClass& cls);

// routelace's own API: __path__, __version__ and the lazy __getattr__ of the
// module, and the submodule routelace._core it returns, where the native
// classes of that API register.
py::module_ register_python_layer(py::module_& m);
// routelace._core.NetworkCore, the snapshot behind routelace.Network.
void register_network_core(py::module_& core);
// routelace._core.MatcherCore, the native matcher behind routelace.matching.
void register_matching(py::module_& core);
// routelace._core.AssignmentCore, the native state of a routelace.assignment.Assignment.
void register_assignment(py::module_& core);
// routelace.CustomizableHierarchy and the customized hierarchy it makes, in
// routelace._core, and GraphAlgorithmInterface.customizable_hierarchy.
void register_customizable(py::module_& core, InterfaceClass& interface);
void register_customized(py::module_& core);

}  // namespace routelace::bind
