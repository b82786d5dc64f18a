// Module entry: the docstring, then every registration in order (containers,
// records, then the four graph classes, each with its Python base).
#include "module/bindings.hpp"

namespace py = pybind11;
using namespace routelace;

PYBIND11_MODULE(routelace, m) {
  m.doc() = "module using pybind11";
  bind::register_containers(m);
  bind::register_records(m);

  bind::CGraphClass cgraph(m, "CGraph");
  cgraph.def(py::init<>());
  bind::register_graph_methods(cgraph);
  bind::register_pickle(cgraph);

  bind::AlgorithmsClass algorithms(m, "GraphAlgorithms");
  algorithms.def(py::init<>());
  bind::register_pickle(algorithms);

  bind::InterfaceClass interface(m, "GraphAlgorithmInterface");
  interface.def(py::init<>());
  bind::register_source_queries(interface);
  bind::register_batch_queries(interface);
  bind::register_point_queries(interface);
  bind::register_pickle(interface);

  bind::LanecastClass lanecast(m, "GraphLanecast");
  lanecast.def(py::init<>());
  bind::register_lanecast_methods(lanecast);
  bind::register_pickle(lanecast);

  bind::register_hierarchy(m, interface);
}
