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

#include "hierarchy/block_layout.hpp"
#include "mapmatch/table_transition.hpp"
#include "module/bindings.hpp"
#include "module/candidate_table.hpp"
#include "module/convert.hpp"
#include "module/hierarchy_handle.hpp"
#include "module/released_call.hpp"
#include "module/transition_frame.hpp"

namespace routelace::bind {

namespace {

constexpr double kNoCutOff = std::numeric_limits<double>::infinity();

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
    auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(value);
    if (!array || array.ndim() != 1) throw py::type_error("cut_off must be a float or a 1-D array of numbers");
    if (static_cast<std::size_t>(array.size()) != rows)
      throw py::value_error("cut_off holds " + std::to_string(array.size()) + " bounds for " +
                            std::to_string(rows) + " candidate rows");
    bounds.assign(array.data(), array.data() + array.size());
  } else {
    bounds.push_back(convert::to_real(value));
  }
  for (double bound : bounds)
    if (std::isnan(bound)) throw py::value_error("cut_off must not be NaN");
  return bounds;
}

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

  TableTransitions transitions(std::move(rows), bounds);
  std::vector<CostBlock> blocks = cost_block_layout(transitions.start_counts(), transitions.end_counts(),
                                                    transitions.starts().size(), transitions.ends().size());
  // The tables read only the hierarchy and this call's own arrays.
  without_gil([&](Interrupt& interrupt) {
    core.block_costs(transitions.starts(), transitions.ends(), blocks, threads, transitions.cells(), &interrupt);
  });
  TransitionColumns columns =
      transitions.classify(graph, core.data().weight_name, gps_distances, not_connected);
  if (frame) return transition_frame(graph.pandas_module, columns);
  return transition_arrays(columns);
}

const char* const kLanecastCalcHierarchyDoc =
    R"doc(The transition table of lanecast_calc, with routes from a contraction hierarchy.

hierarchy: a routelace.ContractionHierarchy built from this graph and still
current (is_current); its weight_name weighs the routes. The other
arguments are those of lanecast_calc without the global cache, with two
additions: cut_off may be one bound or a 1-D array with one bound per
candidate row (routes from a tail node count up to the largest bound of the
rows it is the tail of, as if its search had been bounded by that), and
as_frame=False returns a dict of the six numpy columns instead of a pandas
DataFrame.

Returns the same table as lanecast_calc(..., use_global_cache=False): the
same rows in the same order, and the same rt and gap, whatever the distance
between the points. Instead of one search per candidate tail, one call of
the hierarchy's block tables gives the costs between the candidates' nodes
of each point and those of the next, and the connection rules are read on
those costs: a link between the two tails is the route; a route leaves
along P when the cost through P's head is the route's cost, and enters Q's
tail through Q's head when the cost along P and through Q's head and its
reverse link is. Where several routes tie in cost, the pair is connected
when one of them leaves along P and none of those that do enters through
Q's head (lanecast_calc keeps whichever route its search found). As in
lanecast_calc, no route starts or ends at a centroid other than the route of
one node; links added to a centroid after it became one are walked by the
searches of lanecast_calc but not by the hierarchy. Links weigh their
weight_name attribute or 1.0 without it, as in the hierarchy, so no
"Missing weight" error is raised. The temporary cache is neither read nor
filled. num_thread: threads of the hierarchy tables (below 1 counts as 1).

While the call runs, an edit of the graph from another thread raises
RuntimeError, so the table always answers for one state of the graph.

Raises ValueError when the hierarchy was not built from this graph or the
graph has been edited since, when cut_off holds NaN or a bound count other
than the number of rows; TypeError when hierarchy is not a
ContractionHierarchy; the table and dict errors of lanecast_calc.)doc";

}  // namespace

void register_table_transitions(LanecastClass& cls) {
  cls.def("lanecast_calc_hierarchy", &lanecast_calc_hierarchy, py::arg("hierarchy"), py::arg("seq_k_candidate_info"),
          py::arg("gps_adj_dis_map"), py::arg("not_conn_cost"), py::arg("num_thread") = 1,
          py::arg("cut_off") = kNoCutOff, py::arg("as_frame") = true, kLanecastCalcHierarchyDoc);
}

}  // namespace routelace::bind
