// The point queries of routelace._core.CustomizedHierarchy, and its labelled
// queries in the caller's IDs (route, skim, tree), which routelace.customizable
// builds from the point and matrix queries.
#include <pybind11/numpy.h>

#include <limits>
#include <shared_mutex>

#include "module/cch_bindings.hpp"
#include "module/cch_names.hpp"
#include "module/released_call.hpp"

namespace routelace::bind {

namespace {

// Takes node indices that are already resolved, so no Python object is touched while the
// interpreter lock is released. Both route-returning queries go through here and build their
// Python results from the returned Route afterwards.
cch::Route find_route(const CustomizedHandle& handle, std::int32_t start, std::int32_t end) {
  return without_gil([&](Interrupt&) {
    // Taken inside the released call: a thread that waits here does not hold the interpreter lock,
    // so other Python threads go on. Shared ownership lets queries overlap and keeps out a holder
    // of the exclusive lock while the metric is read.
    std::shared_lock<std::shared_mutex> guard(handle.state->lock);
    return cch::Queries(*handle.topology, handle.state->metric, handle.state->pool).route(start, end);
  });
}

// Gives the start and then the head of each link, so n links make n + 1 nodes. From start 5, links
// whose heads are 7 and 2 give [5, 7, 2]. These are internal indices, which the callers turn into
// IDs with node_names.
std::vector<std::int32_t> route_nodes(const cch::Topology& topology, std::int32_t start, const cch::Route& route) {
  std::vector<std::int32_t> nodes;
  // An infinite cost means no route, and the list stays empty without the start. The negated
  // comparison sends NaN the same way. When start equals end the cost is 0.0 and there are no
  // links, so the result is [start].
  if (!(route.cost < std::numeric_limits<double>::infinity())) return nodes;
  nodes.push_back(start);
  for (std::int32_t link : route.links) nodes.push_back(topology.link_head[link]);
  return nodes;
}

// Imports at call time, not when the bindings are registered: routelace.customizable is itself
// built on this extension module, so importing it during registration would be circular.
py::object labelled(const char* name) { return py::module_::import("routelace.customizable").attr(name); }

}  // namespace

void register_point_queries(py::class_<CustomizedHandle>& cls) {
  cls.def(
      "shortest_path_cost",
      [](const CustomizedHandle& self, const py::object& start, const py::object& end) {
        const CustomizedHandle& handle = checked(self);
        // Both names are resolved while the interpreter lock is held, since the lookups read
        // Python objects. Start comes first, so when both are unknown the error names start.
        std::int32_t from = known_node_index(*handle.names, start);
        std::int32_t to = known_node_index(*handle.names, end);
        return without_gil([&](Interrupt&) {
          std::shared_lock<std::shared_mutex> guard(handle.state->lock);
          return cch::Queries(*handle.topology, handle.state->metric, handle.state->pool).cost(from, to);
        });
      },
      py::arg("start"), py::arg("end"),
      R"doc(Cost of a shortest route from start to end.

0.0 when start equals end, +inf when end cannot be reached. Raises
ValueError naming the node when start or end is unknown.)doc");
  cls.def(
      "shortest_path",
      [](const CustomizedHandle& self, const py::object& start, const py::object& end) {
        const CustomizedHandle& handle = checked(self);
        std::int32_t from = known_node_index(*handle.names, start);
        std::int32_t to = known_node_index(*handle.names, end);
        cch::Route route = find_route(handle, from, to);
        // tolist turns the numpy array into a list of plain Python values, which is the form this
        // method promises; shortest_path_links returns the arrays themselves.
        py::list nodes(node_names(*handle.names, route_nodes(*handle.topology, from, route)).attr("tolist")());
        return py::make_tuple(route.cost, nodes);
      },
      py::arg("start"), py::arg("end"),
      R"doc(Cost and route of a shortest route from start to end.

Returns (cost, [node IDs]) from start to end, both included, every step a
link; (0.0, [start]) when start equals end and (inf, []) when end cannot be
reached. Raises ValueError naming the node when start or end is unknown.)doc");
  cls.def(
      "shortest_path_links",
      [](const CustomizedHandle& self, const py::object& start, const py::object& end) {
        const CustomizedHandle& handle = checked(self);
        std::int32_t from = known_node_index(*handle.names, start);
        std::int32_t to = known_node_index(*handle.names, end);
        cch::Route route = find_route(handle, from, to);
        // Nodes and links come from the same Route, so they stay in step. route_nodes empties only
        // the nodes for an unreachable end; the link array is empty because route.links is.
        return py::make_tuple(route.cost, node_names(*handle.names, route_nodes(*handle.topology, from, route)),
                              link_names(*handle.names, route.links));
      },
      py::arg("start"), py::arg("end"),
      R"doc(Cost, nodes and links of a shortest route.

Returns (cost, node IDs, link IDs) as numpy arrays: the links are the
network's link IDs (for a graph, link positions in the order of
link_ends()), one fewer than the nodes. Empty arrays when unreachable;
([start], []) when start equals end. Raises ValueError for unknown nodes.)doc");
}

// These methods take self as a plain object so that it can be handed on to the Python function
// unchanged. No argument is converted here, so conversion and errors are left to that function.
void register_labelled_queries(py::class_<CustomizedHandle>& cls) {
  cls.def(
      "route",
      [](const py::object& self, const py::object& origin, const py::object& destination) {
        return labelled("route")(self, origin, destination);
      },
      py::arg("origin"), py::arg("destination"),
      R"doc(The shortest route as a routelace.customizable.Route(cost, nodes, links) in the caller's IDs.

Raises routelace.NoPath when no route exists and KeyError for an unknown node.)doc");
  cls.def(
      "skim",
      [](const py::object& self, const py::object& origins, const py::object& destinations,
         const py::object& num_thread) { return labelled("skim")(self, origins, destinations, num_thread); },
      py::arg("origins"), py::arg("destinations"), py::arg("num_thread") = 1,
      R"doc(The cost matrix as a pandas DataFrame labelled by origins (rows) and destinations (columns).

Cells as cost_matrix; KeyError for an unknown node.)doc");
  cls.def(
      "tree", [](const py::object& self, const py::object& origin) { return labelled("tree")(self, origin); },
      py::arg("origin"),
      R"doc(Costs from origin to every node as a pandas Series indexed by node ID (+inf where unreachable).

KeyError for an unknown origin.)doc");
}

}  // namespace routelace::bind
