// GraphLanecast.lanecast_calc_hierarchy: the transition table of
// lanecast_calc with its routes from a contraction hierarchy of the graph.
// The hierarchy's block tables are computed without the interpreter lock
// (the hierarchy is immutable and owns its data); the rules that read the
// graph's links run with it held, like every other graph method. The graph
// refuses edits for the whole call, so all of it reads one state.
#include <pybind11/numpy.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "matching/hierarchy_transitions.hpp"
#include "module/allocation.hpp"
#include "module/bindings.hpp"
#include "module/candidate_table.hpp"
#include "module/convert.hpp"
#include "module/help/lanecast_help.hpp"
#include "module/hierarchy_handle.hpp"
#include "module/released_call.hpp"
#include "module/transition_frame.hpp"

namespace routelace::bind {

namespace {

// Whether cut_off holds one bound per row: a list, a tuple, or anything numpy
// reads as an array of at least one dimension (a pandas Series); numpy
// scalars are single bounds.
bool one_bound_per_row(const py::object& value) {
  if (py::isinstance<py::array>(value) || PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) return true;
  if (PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr()) || !py::hasattr(value, "__array__")) return false;
  return py::module_::import("numpy").attr("ndim")(value).cast<int>() > 0;
}

// A single bound, or one per candidate row (a 1-D array or a list).
std::vector<double> cut_off_values(const py::object& value, std::size_t rows) {
  std::vector<double> bounds;
  if (one_bound_per_row(value)) {
    auto array = array_or_null<py::array_t<double, py::array::c_style | py::array::forcecast>>(value);
    if (!array || array.ndim() != 1) throw py::type_error("cut_off must be a float or a 1-D array of numbers");
    if (static_cast<std::size_t>(array.size()) != rows)
      throw py::value_error("cut_off holds " + std::to_string(array.size()) + " bounds for " + std::to_string(rows) +
                            " candidate rows");
    bounds.assign(array.data(), array.data() + array.size());
  } else {
    bounds.push_back(convert::to_real(value));
  }
  for (double bound : bounds)
    if (std::isnan(bound)) throw py::value_error("cut_off must not be NaN");
  return bounds;
}

// Returns the hierarchy's core once it is known to describe this very graph. The graphs are
// compared by address, so a hierarchy built from an equal copy is refused, and is_current then
// rules out a graph edited since the build. All three failures share one ValueError.
const ContractionHierarchy& hierarchy_of(const GraphLanecast& graph, HierarchySelf hierarchy) {
  const ContractionHierarchy& core = core_of(hierarchy);
  py::object source = source_graph(*hierarchy.handle);
  if (source.is_none() || source.cast<const CGraph*>() != &graph || !is_current(*hierarchy.handle))
    throw py::value_error(
        "the hierarchy was not built from this graph as it is now (see ContractionHierarchy.is_current)");
  return core;
}

py::object lanecast_calc_hierarchy(GraphLanecast& graph, HierarchySelf hierarchy,
                                   const py::object& seq_k_candidate_info, const py::object& gps_adj_dis_map,
                                   const py::object& not_conn_cost, const py::object& num_thread,
                                   const py::object& cut_off, const py::object& as_frame) {
  // Held from the currency check to the last read of the links: the lock is
  // released for the block tables, and an edit made meanwhile by another
  // thread would mix two states of the graph in one table; it raises instead.
  GraphUse in_use(graph);
  const ContractionHierarchy& core = hierarchy_of(graph, hierarchy);
  GpsDistances gps_distances = convert::to_distance_map(gps_adj_dis_map);
  double not_connected = convert::to_real(not_conn_cost);
  std::int64_t threads = convert::to_int(num_thread);
  bool frame = convert::to_flag(as_frame);
  std::vector<CandidateRow> rows = read_candidate_table(seq_k_candidate_info);
  std::vector<double> bounds = cut_off_values(cut_off, rows.size());

  // The tables read only the hierarchy and this call's own arrays.
  TransitionColumns columns =
      hierarchy_transitions(graph, core, std::move(rows), bounds, gps_distances, not_connected, threads,
                            [](auto&& tables) { without_gil(std::forward<decltype(tables)>(tables)); });
  if (frame) return transition_frame(graph.pandas_module, columns);
  return transition_arrays(columns);
}

}  // namespace

void register_table_transitions(LanecastClass& cls) {
  cls.def("lanecast_calc_hierarchy", &lanecast_calc_hierarchy, py::arg("hierarchy"), py::arg("seq_k_candidate_info"),
          py::arg("gps_adj_dis_map"), py::arg("not_conn_cost"), py::arg("num_thread") = 1,
          py::arg("cut_off") = kNoCutOff, py::arg("as_frame") = true, doc::kLanecastCalcHierarchy);
}

}  // namespace routelace::bind
