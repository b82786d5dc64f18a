// Module entry: the docstring, then every registration in order (containers,
// records, then the four graph classes, each with its Python base), and last
// the guard against instances whose __init__ never ran.
#include "module/allocation.hpp"
#include "module/bindings.hpp"
#include "module/dict_fill.hpp"
#include "module/help/graph_help.hpp"
#include "module/help/lanecast_help.hpp"
#include "module/help/source_query_help.hpp"
#include "module/instance_guard.hpp"
#include "module/network_bindings.hpp"

namespace py = pybind11;
using namespace routelace;

PYBIND11_MODULE(routelace, m) {
  m.doc() = "module using pybind11";
  bind::register_allocation_errors();
  bind::register_containers(m);
  bind::register_records(m);

  bind::CGraphClass cgraph(m, "CGraph", doc::kCGraph);
  cgraph.def(py::init<>(), doc::kCGraphInit);
  bind::register_graph_methods(cgraph);
  bind::register_array_methods(cgraph);
  bind::register_pickle(cgraph);

  bind::AlgorithmsClass algorithms(m, "GraphAlgorithms", doc::kGraphAlgorithms);
  algorithms.def(py::init<>(), doc::kGraphAlgorithmsInit);
  bind::register_pickle(algorithms);

  bind::InterfaceClass interface(m, "GraphAlgorithmInterface", doc::kGraphAlgorithmInterface);
  interface.def(py::init<>(), doc::kGraphAlgorithmInterfaceInit);
  bind::register_source_queries(interface);
  bind::register_batch_queries(interface);
  bind::register_point_queries(interface);
  bind::register_array_queries(interface);
  bind::register_pickle(interface);

  bind::LanecastClass lanecast(m, "GraphLanecast", doc::kGraphLanecast);
  lanecast.def(py::init<>(), doc::kGraphLanecastInit);
  bind::register_lanecast_methods(lanecast);
  bind::register_viterbi(lanecast);
  bind::register_table_transitions(lanecast);
  bind::register_pickle(lanecast);

  bind::register_hierarchy(m, interface);

  // routelace's own API: the Python package path, lazy names and routelace._core.
  py::module_ core = bind::register_python_layer(m);
  bind::register_network_core(core);
  bind::register_dict_api_switch(core);
  bind::register_network_hierarchy(core);
  bind::register_matching(core);
  bind::register_assignment(core);
  bind::register_customizable(core, interface);
  bind::register_customized(core);

  // Last, so that it covers every class registered above; routelace._core's
  // classes are not in the module's namespace, so they are swept apart.
  bind::guard_instances(m);
  bind::guard_instances(core);
}
