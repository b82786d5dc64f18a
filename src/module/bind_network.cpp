// routelace._core.NetworkCore: the native snapshot of a routelace.Network,
// built from the dense columns that the Python class prepares (node indices,
// weights by row, zone flags, coordinates), and its read-only attributes.
// Everything the caller hands in is copied and checked as a whole before a
// snapshot exists; the link table is then built without the interpreter
// lock, since it touches nothing but those copies.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "module/bindings.hpp"
#include "module/network_bindings.hpp"
#include "module/released_call.hpp"
#include "network/id_index.hpp"

namespace routelace::bind {

// Converts Python arrays into checked columns, builds an immutable snapshot from them and serves
// its contents back as arrays. make_network gathers the converted arrays into a view of spans, has
// the view validated and only then builds. The snapshot stores links in its own order, with row
// and row_link translating to and from the caller's rows, so the by-row accessors rearrange data
// before returning it. node_indices, real_values and weight_column lie outside the unnamed
// namespace so that other bindings can share them; the first two return owned copies, which stay
// usable once the interpreter lock is released.
std::vector<NodeIndex> node_indices(const py::handle& values, std::int32_t node_count, const char* what) {
  IndexArray array = py::cast<IndexArray>(values);
  if (array.ndim() != 1) throw py::value_error(std::string(what) + " must be one-dimensional");
  std::vector<NodeIndex> out(array.data(), array.data() + array.size());
  for (std::size_t i = 0; i < out.size(); ++i)
    if (out[i] < 0 || out[i] >= node_count)
      throw py::value_error(std::string(what) + " " + std::to_string(out[i]) + " at position " + std::to_string(i) +
                            " is not a node index");
  return out;
}

// Only the number of dimensions is checked. NaN, infinities and negative numbers pass through, and
// so does an empty array, so a caller with stricter needs has to test the values itself.
std::vector<double> real_values(const py::handle& values, const char* what) {
  RealArray array = py::cast<RealArray>(values);
  if (array.ndim() != 1) throw py::value_error(std::string(what) + " must be one-dimensional");
  return std::vector<double>(array.data(), array.data() + array.size());
}

// The returned span owns nothing, so the caller must keep the network alive while using it. An
// unknown name becomes a KeyError, which lets callers use this purely as a check that the weight
// exists.
std::span<const double> weight_column(const network::NetworkSnapshot& network, const std::string& name) {
  auto column = network.weight(name);
  if (column) return *column;
  std::string known;
  // Builds the list for the message: with weights length and time it reads 'length', 'time', and
  // with no weights the brackets stay empty.
  for (const std::string& have : network.weight_names) known += (known.empty() ? "'" : ", '") + have + "'";
  throw py::key_error("'" + name + "' is not a weight of the network; it has [" + known + "]");
}

namespace {

// Makes the same range check as node_indices but returns the array itself instead of a vector,
// since make_network reads it in place. With a node_count of 0 any endpoint is refused, while an
// empty array passes.
IndexArray endpoint_array(const py::handle& values, std::int32_t node_count, const char* what) {
  IndexArray array = py::cast<IndexArray>(values);
  if (array.ndim() != 1) throw py::value_error(std::string(what) + " must be one-dimensional");
  const std::int32_t* data = array.data();
  for (py::ssize_t i = 0; i < array.size(); ++i)
    if (data[i] < 0 || data[i] >= node_count)
      throw py::value_error(std::string(what) + " of row " + std::to_string(i) + " is not a node index");
  return array;
}

// Converts to the requested array type and insists on one dimension. The length is not compared
// with the number of nodes here.
template <class Array>
Array real_or_flags(const py::handle& values, const char* what) {
  Array array = py::cast<Array>(values);
  if (array.ndim() != 1) throw py::value_error(std::string(what) + " must be one-dimensional");
  return array;
}

// Returned by value because the array object holds the reference that keeps a converted copy
// alive; the spans taken from it later depend on that.
RealArray real_array(const py::handle& values, const char* what) {
  RealArray array = py::cast<RealArray>(values);
  if (array.ndim() != 1) throw py::value_error(std::string(what) + " must be one-dimensional");
  return array;
}

// A view without ownership: the array must outlive the span, so never pass a temporary whose
// result is kept.
template <class T>
std::span<const T> span_of(const py::array_t<T, py::array::c_style | py::array::forcecast>& array) {
  return {array.data(), static_cast<std::size_t>(array.size())};
}

// Runs in three stages: convert every argument, point a view at the converted arrays, then
// validate and build. An argument of None leaves the matching span of the view at its default.
NetworkHandle make_network(std::int64_t node_count, const py::handle& tail, const py::handle& head,
                           const py::dict& weights, const py::object& zone, const py::object& x, const py::object& y) {
  // The bound only serves the endpoint checks, which need an int32: -5 becomes 0 and 3000000000
  // becomes 2147483647. The view below receives the unclamped node_count, so validation sees what
  // the caller really passed.
  const auto index_bound = static_cast<std::int32_t>(std::clamp<std::int64_t>(node_count, 0, INT32_MAX));
  // The callers' arrays are read in place (forcecast copies only what is not
  // already contiguous of the right type), so the lock stays held until the
  // snapshot owns its copies: no Python code can change them meanwhile.
  const IndexArray tails = endpoint_array(tail, index_bound, "tail");
  const IndexArray heads = endpoint_array(head, index_bound, "head");
  using FlagArray = py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>;
  std::optional<FlagArray> flags;
  if (!zone.is_none()) flags = real_or_flags<FlagArray>(zone, "zone");
  std::vector<std::string> names;
  std::vector<RealArray> columns;
  // Name and column are appended together, so position i in both vectors is the same weight.
  // Python dicts iterate in insertion order, which fixes the order of the weights.
  for (auto [key, value] : weights) {
    names.push_back(key.cast<std::string>());
    columns.push_back(real_array(value, "a weight"));
  }
  std::optional<RealArray> xs, ys;
  if (!x.is_none()) xs = real_array(x, "x");
  if (!y.is_none()) ys = real_array(y, "y");
  // The spans placed in this view point into tails, heads, flags, columns, xs and ys. Those locals
  // must stay alive and unchanged until build_network has returned.
  network::NetworkColumnsView view;
  view.node_count = node_count;
  view.tail = span_of(tails);
  view.head = span_of(heads);
  if (flags) view.zone = span_of(*flags);
  view.weight_names = names;
  for (const RealArray& column : columns) view.weights.push_back(span_of(column));
  if (xs) view.x = span_of(*xs);
  if (ys) view.y = span_of(*ys);
  // Has to come before build_network: so far dimensions and endpoint ranges have been checked, but
  // no column's length has been compared with another's.
  network::validate_columns(view);
  return NetworkHandle{network::build_network(view)};
}

// Brings the tail or head column from link order back to the caller's row order, as a new vector.
std::vector<NodeIndex> endpoint_by_row(const network::NetworkSnapshot& snapshot, bool tail) {
  const network::LinkTable& links = snapshot.links;
  std::vector<NodeIndex> out(links.link_count());
  // Scatters instead of gathering: each link writes to the slot of its row. With row = 2, 0, 1 and
  // tail = 5, 6, 7 the result is 6, 7, 5. Since row is a permutation, every slot is written
  // exactly once.
  for (std::size_t link = 0; link < out.size(); ++link)
    out[static_cast<std::size_t>(links.row[link])] = tail ? links.tail[link] : links.head[link];
  return out;
}

using IdArray = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// The same kind of borrowed view as span_of, for 64-bit IDs and with the dimension check included.
// The array passed in has to outlive the result.
std::span<const std::int64_t> id_span(const IdArray& values, const char* what) {
  if (values.ndim() != 1) throw py::value_error(std::string(what) + " must be one-dimensional");
  return {values.data(), static_cast<std::size_t>(values.size())};
}

// Accepts arbitrary int64 IDs, unlike the rest of the file, which expects dense indices; its tail
// and head results have the form the NetworkCore constructor takes.
py::tuple index_endpoints(const py::handle& source, const py::handle& target, const py::object& node_ids) {
  const IdArray sources = py::cast<IdArray>(source), targets = py::cast<IdArray>(target);
  // Declared outside the if because node_span points into this array; a local inside the block
  // would be released before index_endpoints reads it.
  std::optional<IdArray> nodes;
  std::optional<std::span<const std::int64_t>> node_span;
  if (!node_ids.is_none()) {
    nodes = py::cast<IdArray>(node_ids);
    node_span = id_span(*nodes, "node_ids");
  }
  // The lock stays held: the callers' arrays are read in place.
  network::IndexedEndpoints found =
      network::index_endpoints(id_span(sources, "source"), id_span(targets, "target"), node_span);
  return py::make_tuple(to_numpy(found.node_ids), to_numpy(found.tail), to_numpy(found.head));
}

}  // namespace

// Registers the free function and the class. The methods returning per-link data come in two
// kinds, so check which order one uses: link_rows is in link order, while row_links and the
// methods ending in by_row follow the caller's rows.
void register_network_core(py::module_& core) {
  core.def("index_endpoints", &index_endpoints, py::arg("source"), py::arg("target"), py::arg("node_ids") = py::none(),
           "Dense node indices of int64 link endpoints: (node_ids, tail, head), the nodes being node_ids or, "
           "when None, those of the links in order of first appearance. ValueError names the first repeated "
           "node ID or the first row with an unknown endpoint.");
  NetworkClass cls(core, "NetworkCore", "The immutable native snapshot behind a routelace.Network.");
  cls.def(py::init(&make_network), py::arg("node_count"), py::arg("tail"), py::arg("head"), py::arg("weights"),
          py::arg("zone") = py::none(), py::arg("x") = py::none(), py::arg("y") = py::none(),
          "Builds the snapshot from links by row (tail[r] -> head[r] as node indices), weights by row "
          "(name -> float64 array), optional per-node zone flags and coordinates. Raises ValueError "
          "naming the first bad row.")
      .def_property_readonly(
          "node_count", [](const NetworkHandle& h) { return snapshot_of(h)->links.node_count; }, "The number of nodes.")
      .def_property_readonly(
          "link_count", [](const NetworkHandle& h) { return snapshot_of(h)->links.link_count(); },
          "The number of links.")
      .def_property_readonly(
          "weight_names", [](const NetworkHandle& h) { return snapshot_of(h)->weight_names; },
          "The names of the weights, in the order given.")
      .def_property_readonly(
          "has_coordinates", [](const NetworkHandle& h) { return snapshot_of(h)->has_coordinates(); },
          "Whether the nodes have coordinates.")
      .def(
          "link_rows", [](const NetworkHandle& h) { return to_numpy(snapshot_of(h)->links.row); },
          "The caller's row of every link, in link order.")
      .def(
          "row_links", [](const NetworkHandle& h) { return to_numpy(snapshot_of(h)->links.row_link); },
          "The link of every caller row.")
      .def(
          "tail_by_row", [](const NetworkHandle& h) { return to_numpy(endpoint_by_row(*snapshot_of(h), true)); },
          "The tail node index of every caller row.")
      .def(
          "head_by_row", [](const NetworkHandle& h) { return to_numpy(endpoint_by_row(*snapshot_of(h), false)); },
          "The head node index of every caller row.")
      .def(
          "weight_by_row",
          [](const NetworkHandle& h, const std::string& name) {
            const network::NetworkSnapshot& snapshot = *snapshot_of(h);
            // The lookup comes first, so an unknown name raises KeyError before any array is made.
            // Weights are stored in link order, hence the reordering.
            return to_numpy(network::to_row_order(snapshot.links, weight_column(snapshot, name)));
          },
          py::arg("name"), "The weight column of that name in caller row order.")
      .def(
          "zone_flags", [](const NetworkHandle& h) { return to_numpy(snapshot_of(h)->links.zone); },
          "1 for every zone node, 0 otherwise, in node order.")
      .def(
          "coordinate",
          [](const NetworkHandle& h, int axis) {
            const network::NetworkSnapshot& snapshot = *snapshot_of(h);
            // Refuses any other axis explicitly; without this test the conditional below would
            // answer every non-zero axis with y.
            if (axis != 0 && axis != 1) throw py::value_error("axis must be 0 (x) or 1 (y)");
            return to_numpy(axis == 0 ? snapshot.x : snapshot.y);
          },
          py::arg("axis"), "The node coordinates along axis 0 (x) or 1 (y), empty when there are none.")
      .def(
          "retained_bytes",
          [](const NetworkHandle& h) {
            const network::NetworkSnapshot& s = *snapshot_of(h);
            const network::LinkTable& t = s.links;
            // These five arrays are grouped because their elements are all counted as 4 bytes
            // wide.
            const std::size_t per_link =
                t.tail.size() + t.head.size() + t.row.size() + t.row_link.size() + t.in_link.size();
            // The widths are written as numbers, so they must follow any change of element type.
            // With two offset arrays of 4 entries, 3 zone flags, 4 links and 3 nodes with
            // coordinates this gives 64 + 3 + 80 + 48 = 195 bytes, and one weight adds 32. Weight
            // names and spare vector capacity are not counted.
            std::size_t bytes = (t.out_begin.size() + t.in_begin.size()) * 8 + t.zone.size() + per_link * 4 +
                                (s.x.size() + s.y.size()) * 8;
            for (const auto& column : s.weights) bytes += column.size() * 8;
            return bytes;
          },
          "Bytes held by the snapshot's arrays.");
  // Both calls receive the same class object and so extend NetworkCore itself with definitions
  // kept elsewhere.
  register_network_queries(cls);
  register_network_state(cls);
}

}  // namespace routelace::bind
