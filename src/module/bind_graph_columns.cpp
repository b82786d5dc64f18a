// The numpy and pandas forms of CGraph's editing and inspection: bulk
// insertion from columns, and the links and node IDs as columns.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "graph/link_export.hpp"
#include "module/bindings.hpp"
#include "module/convert.hpp"
#include "module/help/graph_help.hpp"
#include "module/link_columns.hpp"

namespace routelace::bind {

namespace {

using NamedColumns = std::vector<std::pair<std::string, py::object>>;

// Adds (name, column) unless an earlier column has that name: the first of
// two names that convert to the same text wins, as in add_edge.
void add_named(NamedColumns& columns, std::string name, py::object column) {
  for (const auto& [seen, unused] : columns)
    if (seen == name) return;
  columns.emplace_back(std::move(name), std::move(column));
}

void load_columns(CGraph& graph, const LinkColumns& columns) {
  if (columns.wide_ids())
    graph.add_links(columns.wide_starts(), columns.wide_ends(), columns.attributes());
  else
    graph.add_links(columns.starts(), columns.ends(), columns.attributes());
}

void add_edges_from_arrays(CGraph& graph, const py::object& start, const py::object& end,
                           const py::object& attributes) {
  NamedColumns named;
  if (!attributes.is_none()) {
    py::dict dict =
        PyDict_Check(attributes.ptr()) ? py::reinterpret_borrow<py::dict>(attributes) : py::dict(attributes);
    // The items are held: converting a value may run Python code that
    // changes the dict.
    for (const py::handle item : py::list(dict.attr("items")())) {
      auto pair = py::reinterpret_borrow<py::tuple>(item);
      add_named(named, attribute_name(pair[0]), pair[1]);
    }
  }
  load_columns(graph, LinkColumns(start, "start", end, "end", std::move(named)));
}

bool numeric_column(const py::object& column) {
  py::object dtype = column.attr("dtype");
  if (!py::isinstance<py::dtype>(dtype)) return nullable_numbers(column);
  char kind = py::reinterpret_borrow<py::dtype>(dtype).kind();
  return kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f';
}

void add_edges_from_frame(CGraph& graph, const py::object& frame, const py::object& start, const py::object& end,
                          const py::object& attributes) {
  py::object starts = frame[start];
  py::object ends = frame[end];
  NamedColumns named;
  if (attributes.is_none()) {
    for (const py::handle label : frame.attr("columns")) {
      if (label.equal(start) || label.equal(end)) continue;
      py::object column = frame[label];
      if (numeric_column(column)) add_named(named, attribute_name(label), column);
    }
  } else {
    // One name on its own is one column, not a sequence of letters.
    py::list labels = py::isinstance<py::str>(attributes) ? py::list(py::make_tuple(attributes)) : py::list(attributes);
    for (const py::handle label : labels) add_named(named, attribute_name(label), frame[label]);
  }
  load_columns(graph, LinkColumns(starts, py::str(start), ends, py::str(end), std::move(named)));
}

// The attribute columns keyed by name, after the ID columns: a name equal to
// an ID column's label would replace the IDs, so it is refused.
py::dict frame_columns(const py::object& start, const py::object& end) {
  if (start.equal(end)) throw py::value_error("edges_frame needs two different labels for start and end");
  py::dict columns;
  columns[start] = py::none();
  columns[end] = py::none();
  return columns;
}

py::object edges_frame(const CGraph& graph, const py::object& start, const py::object& end) {
  GraphUse in_use(graph);
  py::dict columns = frame_columns(start, end);
  auto link_total = static_cast<py::ssize_t>(graph.link_count());
  py::array_t<std::int64_t> starts(link_total);
  py::array_t<std::int64_t> ends(link_total);
  std::vector<ExportedAttribute> attributes =
      export_link_columns(graph, {starts.mutable_data(), static_cast<std::size_t>(link_total)},
                          {ends.mutable_data(), static_cast<std::size_t>(link_total)});
  columns[start] = starts;
  columns[end] = ends;
  for (const ExportedAttribute& attribute : attributes) {
    const std::string& text = graph.attribute_names()[attribute.name_id];
    py::str name(text);
    if (columns.contains(name))
      throw py::value_error("the attribute '" + text +
                            "' has the label of an ID column; pass other labels as start and end");
    py::array_t<double> values(link_total, attribute.values.data());
    // An attribute that some link holds as NaN gets pandas' nullable column,
    // NA where a link lacks it, so that loading the frame back keeps the NaN.
    if (attribute.holds_nan) {
      py::array_t<bool> absent(link_total);
      std::copy(attribute.absent.begin(), attribute.absent.end(), absent.mutable_data());
      columns[name] = py::module_::import("pandas").attr("arrays").attr("FloatingArray")(values, absent);
    } else {
      columns[name] = values;
    }
  }
  return py::module_::import("pandas").attr("DataFrame")(columns);
}

py::array_t<std::int64_t> node_ids(const CGraph& graph) {
  GraphUse in_use(graph);
  const std::vector<NodeId>& ids = graph.index_to_node();
  py::array_t<std::int64_t> result(static_cast<py::ssize_t>(ids.size()));
  std::copy(ids.begin(), ids.end(), result.mutable_data());
  return result;
}

}  // namespace

void register_array_methods(CGraphClass& cls) {
  cls.def("add_edges_from_arrays", &add_edges_from_arrays, py::arg("start"), py::arg("end"), py::arg("attributes"),
          doc::kAddEdgesFromArrays);
  cls.def("add_edges_from_frame", &add_edges_from_frame, py::arg("frame"), py::arg("start") = "from",
          py::arg("end") = "to", py::arg("attributes") = py::none(), doc::kAddEdgesFromFrame);
  cls.def("edges_frame", &edges_frame, py::arg("start") = "from", py::arg("end") = "to", doc::kEdgesFrame);
  cls.def("node_ids", &node_ids, doc::kNodeIds);
}

}  // namespace routelace::bind
