// The numpy and pandas forms of CGraph's editing and inspection: bulk
// insertion from columns, and the links and node IDs as columns.
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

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

// The "Float64" column of attribute name_id: NA where a link lacks it.
py::object nullable_column(const CGraph& graph, std::uint32_t name_id, const py::array_t<double>& values) {
  py::array_t<bool> absent(values.size());
  bool* out = absent.mutable_data();
  std::size_t row = 0;
  graph.for_each_link([&](const LinkRecord& link) {
    bool carries = false;
    for (std::size_t i = 0; i < graph.attribute_count(link) && !carries; ++i)
      carries = graph.attribute_name_id(link, i) == name_id;
    out[row++] = !carries;
  });
  return py::module_::import("pandas").attr("arrays").attr("FloatingArray")(values, absent);
}

py::object edges_frame(const CGraph& graph, const py::object& start, const py::object& end) {
  GraphUse in_use(graph);
  py::dict columns = frame_columns(start, end);
  const std::vector<std::string>& names = graph.attribute_names();
  auto link_total = static_cast<std::size_t>(graph.link_count());
  py::array_t<std::int64_t> starts(static_cast<py::ssize_t>(link_total));
  py::array_t<std::int64_t> ends(static_cast<py::ssize_t>(link_total));
  std::vector<std::vector<double>> values(names.size());
  std::vector<bool> carried(names.size(), false);
  // An attribute that some link holds as NaN gets pandas' nullable column,
  // NA where a link lacks it, so that loading the frame back keeps the NaN.
  std::vector<bool> holds_nan(names.size(), false);
  std::int64_t* start_out = starts.mutable_data();
  std::int64_t* end_out = ends.mutable_data();
  std::size_t row = 0;
  graph.for_each_link([&](const LinkRecord& link) {
    start_out[row] = graph.node_at(link.tail);
    end_out[row] = graph.node_at(link.head);
    for (std::size_t i = 0; i < graph.attribute_count(link); ++i) {
      std::uint32_t name_id = graph.attribute_name_id(link, i);
      if (!carried[name_id]) {
        values[name_id].assign(link_total, std::numeric_limits<double>::quiet_NaN());
        carried[name_id] = true;
      }
      double value = graph.attribute_value(link, i);
      values[name_id][row] = value;
      if (std::isnan(value)) holds_nan[name_id] = true;
    }
    ++row;
  });
  columns[start] = starts;
  columns[end] = ends;
  for (std::size_t name_id = 0; name_id < names.size(); ++name_id) {
    if (!carried[name_id]) continue;
    py::str name(names[name_id]);
    if (columns.contains(name))
      throw py::value_error("the attribute '" + names[name_id] +
                            "' has the label of an ID column; pass other labels as start and end");
    py::array_t<double> column(static_cast<py::ssize_t>(link_total), values[name_id].data());
    columns[name] = holds_nan[name_id] ? nullable_column(graph, name_id, column) : py::object(column);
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
