// CGraph's editing and inspection methods. Editing reports bad input as one
// line on native standard output and stops; inspection returns {"error": ...};
// centroid methods print through Python and go on. Callers rely on these
// exact forms, so they are deliberate.
#include "module/bindings.hpp"
#include "module/convert.hpp"
#include "module/help/graph_help.hpp"
#include "module/report.hpp"

namespace routelace::bind {

namespace {

// The wording is part of the interface, as callers rely on the exact text.
constexpr const char* kInvalidEdgeFormat = "Error: Invalid edge format.";
constexpr const char* kNodeIdsMustBeInt = "Error: Node IDs must be of type 'int'.";
constexpr const char* kEdgeMustBePair = "Error: Each edge must be a tuple of (start, end).";

// The text has no "Error:" prefix and no full stop, because it serves as the message of an error
// dict, for example "Node 7 does not exist".
std::string node_missing(NodeId node_id) { return "Node " + std::to_string(node_id) + " does not exist"; }

// The element as a tuple: tuples as they are, anything else through tuple().
py::tuple as_tuple(py::handle element) {
  // A borrowed handle takes its own reference here, while the new tuple from PySequence_Tuple is
  // already owned and must be stolen, or it would leak. An element that is not iterable, such as a
  // bare 5, raises Python's TypeError; the callers do not turn that into a printed line.
  if (PyTuple_Check(element.ptr())) return py::reinterpret_borrow<py::tuple>(element);
  PyObject* converted = PySequence_Tuple(element.ptr());
  if (!converted) throw py::error_already_set();
  return py::reinterpret_steal<py::tuple>(converted);
}

// Element i of a list that Python code run by the conversions may change:
// the length is read again for every element and the item is held.
template <class Fn>
void for_each_list_item(const py::list& items, Fn&& fn) {
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.ptr()); ++i) {
    py::object item = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(items.ptr(), i));
    // A false result ends the walk. What was done for earlier elements stays done.
    if (!fn(item)) return;
  }
}

// Tests the type and converts nothing. bool passes, being a subclass of int, while a float or a
// numpy integer does not.
bool is_int(py::handle value) { return PyLong_Check(value.ptr()); }

py::dict get_graph_info(const CGraph& graph) {
  GraphUse in_use(graph);
  py::dict info;
  info["number_of_node"] = graph.node_count();
  info["number_of_link"] = graph.link_count();
  return info;
}

py::dict get_node_info(const CGraph& graph, const py::object& id) {
  GraphUse in_use(graph);
  NodeId node_id;
  try {
    node_id = convert::to_int(id);
  } catch (const py::cast_error& refused) {
    return report::error_dict(std::string("Invalid node ID type: ") + refused.what());
  }
  if (!graph.has_node(node_id)) return report::error_dict(node_missing(node_id));
  py::dict info;
  info["out_degree"] = graph.ordinary_out_degree(node_id);
  return info;
}

py::dict get_link_info(const CGraph& graph, const py::object& start_node, const py::object& end_node) {
  // Held while the attribute dict is built: a __del__ run by its allocations
  // must not move the link under the pointer.
  GraphUse in_use(graph);
  NodeId start, end;
  try {
    start = convert::to_int(start_node);
    end = convert::to_int(end_node);
  } catch (const py::cast_error& refused) {
    return report::error_dict(std::string("Invalid node ID type: ") + refused.what());
  }
  if (!graph.has_node(start)) return report::error_dict(node_missing(start));
  if (!graph.has_node(end)) return report::error_dict(node_missing(end));
  const LinkRecord* link = graph.find_ordinary_link(start, end);
  if (!link) return report::error_dict("No edge between " + std::to_string(start) + " and " + std::to_string(end));
  py::dict attributes;
  for (std::size_t i = 0; i < graph.attribute_count(*link); ++i)
    attributes[py::str(graph.attribute_name(*link, i))] = graph.attribute_value(*link, i);
  return attributes;
}

void add_edge(CGraph& graph, const py::object& start_node, const py::object& end_node, const py::dict& attribute_dict) {
  NodeId start = convert::to_int(start_node);
  NodeId end = convert::to_int(end_node);
  graph.add_edge_impl(start, end, convert::to_attribute_map(attribute_dict));
}

// Number of attributes the first element carries: the store sizes its
// buffers for a list of such links up front.
std::size_t attributes_of_first(const py::list& edges) {
  // The result is only a sizing hint, so an unexpected shape gives 0 instead of an error. [(1, 2,
  // {"a": 1, "b": 2})] gives 2, and [(1, 2)] gives 0.
  if (PyList_GET_SIZE(edges.ptr()) == 0) return 0;
  PyObject* first = PyList_GET_ITEM(edges.ptr(), 0);
  if (!PyTuple_Check(first) || PyTuple_GET_SIZE(first) != 3) return 0;
  PyObject* attributes = PyTuple_GET_ITEM(first, 2);
  return PyDict_Check(attributes) ? static_cast<std::size_t>(PyDict_GET_SIZE(attributes)) : 0;
}

void add_edges(CGraph& graph, const py::list& edges) {
  graph.reserve_links(static_cast<std::size_t>(PyList_GET_SIZE(edges.ptr())), attributes_of_first(edges));
  for_each_list_item(edges, [&](const py::object& element) {
    py::tuple edge = as_tuple(element);
    NodeId start, end;
    AttributeMap attributes;
    // Only a refused conversion is caught. A tuple with fewer than two items raises IndexError
    // from edge[1] or edge[0] instead of printing the line.
    try {
      start = convert::to_int(edge[0]);
      end = convert::to_int(edge[1]);
      if (edge.size() == 3) attributes = convert::to_attribute_map(edge[2]);
    } catch (const py::cast_error&) {
      report::stdout_line(kInvalidEdgeFormat);
      return false;
    }
    // Each edge is added as soon as it has been read, so there is no rollback: if the second of
    // three elements is refused, the first stays in the graph and the third is never looked at.
    graph.add_edge_impl(start, end, std::move(attributes));
    return true;
  });
}

void remove_edge(CGraph& graph, const py::object& start, const py::object& end) {
  // The type is tested before conversion, so a value that is not an int gets the printed line. An
  // int that to_int refuses raises here, while remove_edges prints a line for it.
  if (!is_int(start) || !is_int(end)) {
    report::stdout_line(kNodeIdsMustBeInt);
    return;
  }
  NodeId start_id = convert::to_int(start);
  NodeId end_id = convert::to_int(end);
  graph.remove_edge_impl(start_id, end_id);
}

void remove_edges(CGraph& graph, const py::list& edges) {
  for_each_list_item(edges, [&](const py::object& element) {
    py::tuple edge = as_tuple(element);
    // The length is tested before any item is read, so edge[0] and edge[1] below exist. A
    // three-item tuple that add_edges accepts is refused here.
    if (edge.size() != 2) {
      report::stdout_line(kEdgeMustBePair);
      return false;
    }
    if (!is_int(edge[0]) || !is_int(edge[1])) {
      report::stdout_line(kNodeIdsMustBeInt);
      return false;
    }
    NodeId start, end;
    try {
      start = convert::to_int(edge[0]);
      end = convert::to_int(edge[1]);
    } catch (const py::cast_error&) {
      report::stdout_line(kInvalidEdgeFormat);
      return false;
    }
    graph.remove_edge_impl(start, end);
    return true;
  });
}

// Prints for a missing node or an existing centroid and then returns normally, which is what lets
// set_centroids carry on with the remaining nodes.
void set_centroid(CGraph& graph, NodeId node) {
  switch (graph.set_centroid_impl(node)) {
    case CentroidOutcome::kMissing:
      report::python_print("Error: Node", node, "does not exist");
      break;
    case CentroidOutcome::kAlreadyCentroid:
      report::python_print("Warning: Node", node, "is already a centroid");
      break;
    case CentroidOutcome::kConverted:
      break;
  }
}

}  // namespace

void register_graph_methods(CGraphClass& cls) {
  // One shared default dict, created here and never modified.
  py::dict no_attributes;
  cls.def("get_graph_info", &get_graph_info, doc::kGetGraphInfo)
      .def("get_node_info", &get_node_info, py::arg("id"), doc::kGetNodeInfo)
      .def("get_link_info", &get_link_info, py::arg("start_node"), py::arg("end_node"), doc::kGetLinkInfo)
      .def("add_edge", &add_edge, py::arg("start_node"), py::arg("end_node"), py::arg("attribute_dict") = no_attributes,
           doc::kAddEdge)
      .def("add_edges", &add_edges, py::arg("edges"), doc::kAddEdges)
      .def("remove_edge", &remove_edge, py::arg("start"), py::arg("end"), doc::kRemoveEdge)
      .def("remove_edges", &remove_edges, py::arg("edges"), doc::kRemoveEdges)
      .def("set_centroid", &set_centroid, py::arg("node"), doc::kSetCentroid)
      .def(
          "set_centroids",
          [](CGraph& graph, const std::vector<NodeId>& nodes) {
            for (NodeId node : nodes) set_centroid(graph, node);
          },
          py::arg("nodes"), doc::kSetCentroids);
}

}  // namespace routelace::bind
