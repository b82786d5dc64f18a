// The one-to-all queries of GraphAlgorithmInterface that answer with numpy
// arrays aligned with node_ids(): the costs are written straight into the
// array, with no Python object per node.
#include <pybind11/numpy.h>

#include <limits>
#include <span>
#include <string>

#include "batch/batch_scheme.hpp"
#include "batch/cost_table_batch.hpp"
#include "engine/weight_select.hpp"
#include "module/bindings.hpp"
#include "module/convert.hpp"
#include "module/help/source_query_help.hpp"
#include "module/interruption.hpp"

namespace routelace::bind {

namespace {

// Runs one search from a one-element start list and lets it write the costs into the buffer of the
// returned array. The Python arguments are converted up front, so the search itself works on plain
// C++ values.
py::array_t<double> single_source_cost_array(const GraphAlgorithmInterface& graph, const py::object& start,
                                             const py::object& cut_off, const py::object& weight_name) {
  // As the first local it is destroyed last, after the lease and the adjacency view are gone.
  GraphUse in_use(graph);
  NodeList starts{convert::to_int(start)};
  double bound = convert::to_real(cut_off);
  std::string weight = convert::to_text(weight_name);
  WeightView adjacency = select_index_adjacency(graph, weight);
  // A new array_t holds uninitialised memory, so the result depends on the search writing each of
  // the node_count cells.
  py::array_t<double> costs(static_cast<py::ssize_t>(graph.node_count()));
  WorkspacePool::Lease lease = graph.lease_workspace();
  interruptible([&](Interrupt& interrupt) {
    dijkstra_cost_row(graph, adjacency, starts, bound, lease->search,
                      std::span<double>(costs.mutable_data(), static_cast<std::size_t>(graph.node_count())),
                      &interrupt);
  });
  return costs;
}

// Fills a matrix with one row per start and one column per node. Rows lie one after another in the
// flat span: 3 starts on a 5-node graph give 15 cells, and the row of the second start is cells 5
// to 9.
py::array_t<double> multi_single_source_cost_array(const GraphAlgorithmInterface& graph, const py::object& start_nodes,
                                                   const py::object& cut_off, const py::object& weight_name,
                                                   const py::object& num_thread) {
  GraphUse in_use(graph);
  NodeList starts = convert::to_node_list(start_nodes);
  double bound = convert::to_real(cut_off);
  std::string weight = convert::to_text(weight_name);
  std::int64_t threads = convert::to_int(num_thread);
  WeightView adjacency = select_index_adjacency(graph, weight);
  const auto width = static_cast<std::size_t>(graph.node_count());
  // An empty start list gives shape (0, width) and a span of zero cells.
  py::array_t<double> costs({static_cast<py::ssize_t>(starts.size()), static_cast<py::ssize_t>(width)});
  interruptible([&](Interrupt& interrupt) {
    batch_cost_rows(graph, adjacency, starts, bound, clamped_worker_count(threads),
                    std::span<double>(costs.mutable_data(), starts.size() * width), interrupt);
  });
  return costs;
}

}  // namespace

// The parameters after the graph are bound as py::object, so pybind11 does not convert them and
// the convert calls inside the queries do.
void register_array_queries(InterfaceClass& cls) {
  cls.def("single_source_cost_array", &single_source_cost_array, py::arg("start"), py::arg("cut_off") = kNoCutOff,
          py::arg("weight_name") = "", doc::kSingleSourceCostArray);
  cls.def("multi_single_source_cost_array", &multi_single_source_cost_array, py::arg("start_nodes"),
          py::arg("cut_off") = kNoCutOff, py::arg("weight_name") = "", py::arg("num_thread") = 1,
          doc::kMultiSingleSourceCostArray);
}

}  // namespace routelace::bind
