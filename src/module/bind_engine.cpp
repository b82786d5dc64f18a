// Shortest-path queries of GraphAlgorithmInterface: one-to-all and
// multi-source Dijkstra in three result forms, point-to-point queries and
// k shortest paths.
// Every parameter is a plain object converted here, in parameter order.
#include <limits>
#include <string>
#include <vector>

#include "engine/dijkstra.hpp"
#include "engine/point_to_point.hpp"
#include "engine/search_method.hpp"
#include "engine/weight_select.hpp"
#include "engine/yen.hpp"
#include "module/bindings.hpp"
#include "module/convert.hpp"
#include "module/cost_dict.hpp"
#include "module/help/pair_query_help.hpp"
#include "module/help/source_query_help.hpp"
#include "module/interruption.hpp"
#include "module/report.hpp"

namespace routelace::bind {

namespace {

// Holds only C++ values, so the searches need no Python object once it is filled.
struct SearchArguments {
  NodeList starts;
  std::string method;
  NodeId target;
  double cut_off;
  std::string weight_name;
};

// The starts arrive converted because they are the first parameter and differ between the two
// binding helpers. The rest are converted in separate statements, which fixes their order: with
// several bad arguments, the first one decides the error.
SearchArguments convert_search(NodeList starts, const py::object& method, const py::object& target,
                               const py::object& cut_off, const py::object& weight_name) {
  // The zeros and empty strings only fill the fields until the four assignments below replace
  // them.
  SearchArguments args{std::move(starts), {}, 0, 0.0, {}};
  args.method = convert::to_text(method);
  args.target = convert::to_int(target);
  args.cut_off = convert::to_real(cut_off);
  args.weight_name = convert::to_text(weight_name);
  return args;
}

// The searches run in a workspace leased from the graph, so that a bounded
// search pays for the nodes it reaches, and stop on Ctrl-C.
py::dict source_cost(const GraphAlgorithmInterface& graph, const SearchArguments& args) {
  // Selected before the method is checked, so anything this call raises for a weight name is
  // raised even when no search follows.
  WeightView adjacency = select_index_adjacency(graph, args.weight_name);
  // A method that does not search gives an empty result, not an error, and leases no workspace.
  if (!method_searches(args.method)) return py::dict();
  // The lease must last until the function returns, because the costs are read out of
  // lease->search after the search has ended.
  WorkspacePool::Lease lease = graph.lease_workspace();
  interruptible([&](Interrupt& interrupt) {
    run_dijkstra(graph, adjacency, args.starts, python_target(graph, args.target), args.cut_off, lease->search,
                 Tracking::kCostsOnly, &interrupt);
  });
  // Runs outside the interruptible call, since it builds a Python dict from the costs left in the
  // workspace.
  return reported_cost_dict(graph, lease->search, args.cut_off);
}

// dijkstra_paths returns a finished PathMap, so nothing is read from the workspace after the call.
// The lease therefore ends on return, before pybind11 converts the map to Python objects.
PathMap source_path(const GraphAlgorithmInterface& graph, const SearchArguments& args) {
  WeightView adjacency = select_index_adjacency(graph, args.weight_name);
  if (!method_searches(args.method)) return PathMap{};
  WorkspacePool::Lease lease = graph.lease_workspace();
  return interruptible([&](Interrupt& interrupt) {
    return dijkstra_paths(graph, adjacency, args.starts, python_target(graph, args.target), args.cut_off, lease->search,
                          &interrupt);
  });
}

// Follows the same steps as source_path, but one search yields both the costs and the paths.
dis_and_path source_all(const GraphAlgorithmInterface& graph, const SearchArguments& args) {
  WeightView adjacency = select_index_adjacency(graph, args.weight_name);
  if (!method_searches(args.method)) return dis_and_path{};
  WorkspacePool::Lease lease = graph.lease_workspace();
  return interruptible([&](Interrupt& interrupt) {
    return dijkstra_all(graph, adjacency, args.starts, python_target(graph, args.target), args.cut_off, lease->search,
                        &interrupt);
  });
}

// Query is called with the graph and a SearchArguments. Its return type is deduced by the lambda,
// so one template serves the dict, the path map and the combined result.
template <class Query>
void bind_multi_source(InterfaceClass& cls, const char* name, Query query, const char* doc) {
  cls.def(
      name,
      [query](const GraphAlgorithmInterface& graph, const py::object& start_nodes, const py::object& method,
              const py::object& target, const py::object& cut_off, const py::object& weight_name) {
        // Taken before the first conversion, because converting an argument can run Python code
        // that tries to edit the graph. It is held until the query has returned.
        GraphUse in_use(graph);
        NodeList starts = convert::to_node_list(start_nodes);
        return query(graph, convert_search(std::move(starts), method, target, cut_off, weight_name));
      },
      py::arg("start_nodes"), py::arg("method") = "Dijkstra", py::arg("target") = -1, py::arg("cut_off") = kNoCutOff,
      py::arg("weight_name") = "", doc);
}

// Differs from bind_multi_source only in the first parameter: start=5 runs the same query as
// start_nodes=[5].
template <class Query>
void bind_single_source(InterfaceClass& cls, const char* name, Query query, const char* doc) {
  cls.def(
      name,
      [query](const GraphAlgorithmInterface& graph, const py::object& start, const py::object& method,
              const py::object& target, const py::object& cut_off, const py::object& weight_name) {
        GraphUse in_use(graph);
        // The braces matter: they make a list holding this one ID, whereas parentheses would make
        // a list with that many entries.
        NodeList starts{convert::to_int(start)};
        return query(graph, convert_search(std::move(starts), method, target, cut_off, weight_name));
      },
      py::arg("start"), py::arg("method") = "Dijkstra", py::arg("target") = -1, py::arg("cut_off") = kNoCutOff,
      py::arg("weight_name") = "", doc);
}

// Runs one search that finds cost and path together. The three shortest_path methods share it and
// differ only in which part they return.
cost_path_pair point_to_point(const GraphAlgorithmInterface& graph, const py::object& source, const py::object& target,
                              const py::object& weight_name) {
  GraphUse in_use(graph);
  NodeId source_id = convert::to_int(source);
  NodeId target_id = convert::to_int(target);
  std::string weight = convert::to_text(weight_name);
  return interruptible(
      [&](Interrupt& interrupt) { return shortest_path_search(graph, source_id, target_id, weight, &interrupt); });
}

// The count goes to k_shortest_paths as converted, with no range check here. As in the other
// queries, conversion follows parameter order while the graph is marked in use.
std::vector<NodeList> k_shortest(const GraphAlgorithmInterface& graph, const py::object& source,
                                 const py::object& target, const py::object& num, const py::object& weight_name) {
  GraphUse in_use(graph);
  NodeId source_id = convert::to_int(source);
  NodeId target_id = convert::to_int(target);
  std::int32_t count = convert::to_int(num);
  std::string weight = convert::to_text(weight_name);
  // Deliberate: every call that gets past the node checks prints the row
  // count of the selected index view on one line of native stdout.
  return interruptible([&](Interrupt& interrupt) {
    // The row count is known only inside k_shortest_paths, once the view is selected, so the
    // printing is passed in as a callback and not done here.
    return k_shortest_paths(
        graph, source_id, target_id, count, weight, [](std::size_t rows) { report::stdout_line(std::to_string(rows)); },
        &interrupt);
  });
}

}  // namespace

// Two ways of giving the starts times three result forms make six methods. A change to one of the
// source functions therefore shows in both its multi-source and its single-source method.
void register_source_queries(InterfaceClass& cls) {
  bind_multi_source(cls, "multi_source_cost", source_cost, doc::kMultiSourceCost);
  bind_multi_source(cls, "multi_source_path", source_path, doc::kMultiSourcePath);
  bind_multi_source(cls, "multi_source_all", source_all, doc::kMultiSourceAll);
  bind_single_source(cls, "single_source_cost", source_cost, doc::kSingleSourceCost);
  bind_single_source(cls, "single_source_path", source_path, doc::kSingleSourcePath);
  bind_single_source(cls, "single_source_all", source_all, doc::kSingleSourceAll);
}

void register_point_queries(InterfaceClass& cls) {
  cls.def("k_shortest_paths", &k_shortest, py::arg("source"), py::arg("target"), py::arg("num"),
          py::arg("weight_name") = "", doc::kKShortestPaths);
  // The path is found and then dropped. A caller who needs both parts should use
  // shortest_path_all, since separate calls for cost and path run the search twice.
  cls.def(
      "shortest_path_cost",
      [](const GraphAlgorithmInterface& graph, const py::object& source, const py::object& target,
         const py::object& weight_name) { return point_to_point(graph, source, target, weight_name).cost; },
      py::arg("source"), py::arg("target"), py::arg("weight_name") = "", doc::kShortestPathCost);
  cls.def(
      "shortest_path_path",
      [](const GraphAlgorithmInterface& graph, const py::object& source, const py::object& target,
         const py::object& weight_name) { return point_to_point(graph, source, target, weight_name).path; },
      py::arg("source"), py::arg("target"), py::arg("weight_name") = "", doc::kShortestPathPath);
  cls.def(
      "shortest_path_all",
      [](const GraphAlgorithmInterface& graph, const py::object& source, const py::object& target,
         const py::object& weight_name) {
        cost_path_pair found = point_to_point(graph, source, target, weight_name);
        // Reaches Python as a (cost, path) tuple. The path is moved because found is a local that
        // is not used again, which saves copying a long route.
        return std::make_tuple(found.cost, std::move(found.path));
      },
      py::arg("source"), py::arg("target"), py::arg("weight_name") = "", doc::kShortestPathAll);
}

}  // namespace routelace::bind
