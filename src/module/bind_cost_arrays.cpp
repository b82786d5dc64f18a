// The one-to-all queries of GraphAlgorithmInterface that answer with numpy
// arrays aligned with node_ids(): the costs are written straight into the
// array, with no Python object per node.
#include <pybind11/numpy.h>

#include <limits>
#include <span>
#include <string>

#include "batch/batch_scheme.hpp"
#include "batch/cost_rows.hpp"
#include "engine/weight_select.hpp"
#include "module/bindings.hpp"
#include "module/convert.hpp"
#include "module/interruption.hpp"

namespace routelace::bind {

namespace {

constexpr double kNoCutOff = std::numeric_limits<double>::infinity();

py::array_t<double> single_source_cost_array(const GraphAlgorithmInterface& graph, const py::object& start,
                                             const py::object& cut_off, const py::object& weight_name) {
  GraphUse in_use(graph);
  NodeList starts{convert::to_int(start)};
  double bound = convert::to_real(cut_off);
  std::string weight = convert::to_text(weight_name);
  WeightView adjacency = select_index_adjacency(graph, weight);
  py::array_t<double> costs(static_cast<py::ssize_t>(graph.node_count()));
  WorkspacePool::Lease lease = graph.lease_workspace();
  interruptible([&](Interrupt& interrupt) {
    dijkstra_cost_row(graph, adjacency, starts, bound, lease->search,
                      std::span<double>(costs.mutable_data(), static_cast<std::size_t>(graph.node_count())),
                      &interrupt);
  });
  return costs;
}

py::array_t<double> multi_single_source_cost_array(const GraphAlgorithmInterface& graph,
                                                   const py::object& start_nodes, const py::object& cut_off,
                                                   const py::object& weight_name, const py::object& num_thread) {
  GraphUse in_use(graph);
  NodeList starts = convert::to_node_list(start_nodes);
  double bound = convert::to_real(cut_off);
  std::string weight = convert::to_text(weight_name);
  std::int64_t threads = convert::to_int(num_thread);
  WeightView adjacency = select_index_adjacency(graph, weight);
  const auto width = static_cast<std::size_t>(graph.node_count());
  py::array_t<double> costs({static_cast<py::ssize_t>(starts.size()), static_cast<py::ssize_t>(width)});
  interruptible([&](Interrupt& interrupt) {
    batch_cost_rows(graph, adjacency, starts, bound, clamped_worker_count(threads),
                    std::span<double>(costs.mutable_data(), starts.size() * width), interrupt);
  });
  return costs;
}

}  // namespace

void register_array_queries(InterfaceClass& cls) {
  cls.def("single_source_cost_array", &single_source_cost_array, py::arg("start"),
          py::arg("cut_off") = kNoCutOff, py::arg("weight_name") = "", R"doc(Costs from one start node to every node, as a numpy array.

Runs a Dijkstra search from start with no target and returns its costs as a
float64 array aligned with node_ids(): entry i is the cost of the node
node_ids()[i], +inf where that node is not reached or costs more than
cut_off. The finite entries are exactly the values of
single_source_cost(start, target=-1)'s dict as long as the graph has no node
-1; when it has one, single_source_cost's default target=-1 names that node
and its search stops there, while this array still covers every node.

Parameters
----------
start : int
    Start node ID. A node the graph does not hold reaches nothing: every
    entry is +inf (single_source_cost returns an empty dict then).
cut_off : float
    Largest cost reported (inclusive).
weight_name : str
    The attribute used as link weight; a name that is not a registered weight
    counts every ordinary link as 1.0, as in single_source_cost.

Raises
------
RuntimeError
    An argument does not convert (the text names its type).
ValueError
    The search meets a link of negative weight.
)doc");
  cls.def("multi_single_source_cost_array", &multi_single_source_cost_array, py::arg("start_nodes"),
          py::arg("cut_off") = kNoCutOff, py::arg("weight_name") = "", py::arg("num_thread") = 1, R"doc(Costs from each of many start nodes to every node, as one numpy array.

Row i is single_source_cost_array(start_nodes[i], cut_off, weight_name): a
float64 array of shape (len(start_nodes), number of nodes), columns aligned
with node_ids(), +inf where a node is not reached or costs more than cut_off.
The searches run on up to num_thread worker threads (as many as
multi_single_source_cost uses); the result does not depend on num_thread.

Parameters
----------
start_nodes : sequence of int
    Start node IDs; an ID the graph does not hold gives a row of +inf.
cut_off : float
    Largest cost reported (inclusive).
weight_name : str
    The attribute used as link weight, as in single_source_cost_array.
num_thread : int
    Number of worker threads.

Raises
------
RuntimeError
    An argument does not convert (the text names its type).
ValueError
    A search meets a link of negative weight.
)doc");
}

}  // namespace routelace::bind
