// routelace._core.NetworkCore: the native snapshot of a routelace.Network,
// built from the dense columns that the Python class prepares (node indices,
// weights by row, zone flags, coordinates). Everything the caller hands in is
// checked here, at the edge, and copied; the snapshot is then built without
// the interpreter lock, since it touches nothing but its own copies.
#include <pybind11/numpy.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "module/bindings.hpp"
#include "module/network_handle.hpp"

namespace routelace::bind {

namespace {

using IndexArray = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;
using RealArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

std::vector<NodeIndex> checked_endpoints(const IndexArray& values, std::int64_t node_count, const char* what) {
  if (values.ndim() != 1) throw py::value_error(std::string(what) + " must be one-dimensional");
  const std::int32_t* data = values.data();
  std::vector<NodeIndex> out(data, data + values.size());
  for (std::size_t r = 0; r < out.size(); ++r) {
    if (out[r] < 0 || out[r] >= node_count) {
      throw py::value_error(std::string(what) + " of row " + std::to_string(r) + " is not a node index");
    }
  }
  return out;
}

std::vector<double> checked_weight(const std::string& name, const RealArray& values, std::size_t link_count) {
  if (values.ndim() != 1 || static_cast<std::size_t>(values.size()) != link_count) {
    throw py::value_error("weight '" + name + "' must hold one value per link");
  }
  const double* data = values.data();
  std::vector<double> out(data, data + link_count);
  for (std::size_t r = 0; r < link_count; ++r) {
    if (std::isnan(out[r]) || out[r] < 0.0) {
      throw py::value_error("weight '" + name + "' of row " + std::to_string(r) + " is " +
                            (std::isnan(out[r]) ? "NaN" : "negative"));
    }
  }
  return out;
}

std::vector<double> checked_coordinate(const py::object& values, std::size_t node_count, const char* what) {
  if (values.is_none()) return {};
  RealArray array = values.cast<RealArray>();
  if (array.ndim() != 1 || static_cast<std::size_t>(array.size()) != node_count) {
    throw py::value_error(std::string(what) + " must hold one value per node");
  }
  return std::vector<double>(array.data(), array.data() + node_count);
}

NetworkHandle make_network(std::int64_t node_count, const IndexArray& tail, const IndexArray& head,
                           const py::dict& weights, const py::object& zone, const py::object& x,
                           const py::object& y) {
  if (node_count < 0 || node_count > std::numeric_limits<std::int32_t>::max()) {
    throw py::value_error("node_count out of range");
  }
  std::vector<NodeIndex> tails = checked_endpoints(tail, node_count, "tail");
  std::vector<NodeIndex> heads = checked_endpoints(head, node_count, "head");
  if (tails.size() != heads.size()) throw py::value_error("tail and head differ in length");
  if (tails.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw py::value_error("too many links");
  }
  std::vector<std::uint8_t> zones;
  if (!zone.is_none()) {
    auto flags = zone.cast<py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>>();
    if (flags.ndim() != 1 || flags.size() != node_count) throw py::value_error("zone must hold one flag per node");
    zones.assign(flags.data(), flags.data() + node_count);
  }
  std::vector<std::string> names;
  std::vector<std::vector<double>> by_row;
  for (auto [key, value] : weights) {
    names.push_back(key.cast<std::string>());
    by_row.push_back(checked_weight(names.back(), value.cast<RealArray>(), tails.size()));
  }
  std::vector<double> xs = checked_coordinate(x, static_cast<std::size_t>(node_count), "x");
  std::vector<double> ys = checked_coordinate(y, static_cast<std::size_t>(node_count), "y");
  if (xs.empty() != ys.empty()) throw py::value_error("x and y go together");

  py::gil_scoped_release release;  // only the copies above are read from here on
  auto snapshot = std::make_shared<network::NetworkSnapshot>();
  snapshot->links = network::build_link_table(static_cast<std::int32_t>(node_count), tails, heads, zones);
  snapshot->weight_names = std::move(names);
  for (const auto& column : by_row) snapshot->weights.push_back(network::to_link_order(snapshot->links, column));
  snapshot->x = std::move(xs);
  snapshot->y = std::move(ys);
  return NetworkHandle{std::move(snapshot)};
}

template <class T>
py::array_t<T> copy_out(const std::vector<T>& values) {
  py::array_t<T> out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

std::vector<NodeIndex> endpoint_by_row(const network::NetworkSnapshot& snapshot, bool tail) {
  const network::LinkTable& links = snapshot.links;
  std::vector<NodeIndex> out(links.link_count());
  for (std::size_t link = 0; link < out.size(); ++link) {
    out[static_cast<std::size_t>(links.row[link])] = tail ? links.tail[link] : links.head[link];
  }
  return out;
}

}  // namespace

void register_network_core(py::module_& core) {
  py::class_<NetworkHandle>(core, "NetworkCore", "The immutable native snapshot behind a routelace.Network.")
      .def(py::init(&make_network), py::arg("node_count"), py::arg("tail"), py::arg("head"), py::arg("weights"),
           py::arg("zone") = py::none(), py::arg("x") = py::none(), py::arg("y") = py::none(),
           "Builds the snapshot from links by row (tail[r] -> head[r] as node indices), weights by row "
           "(name -> float64 array), optional per-node zone flags and coordinates. Raises ValueError "
           "naming the first bad row.")
      .def_property_readonly("node_count", [](const NetworkHandle& h) { return snapshot_of(h)->links.node_count; })
      .def_property_readonly("link_count", [](const NetworkHandle& h) { return snapshot_of(h)->links.link_count(); })
      .def_property_readonly("weight_names", [](const NetworkHandle& h) { return snapshot_of(h)->weight_names; })
      .def_property_readonly("has_coordinates",
                             [](const NetworkHandle& h) { return snapshot_of(h)->has_coordinates(); })
      .def(
          "link_rows", [](const NetworkHandle& h) { return copy_out(snapshot_of(h)->links.row); },
          "The caller's row of every link, in link order.")
      .def(
          "row_links", [](const NetworkHandle& h) { return copy_out(snapshot_of(h)->links.row_link); },
          "The link of every caller row.")
      .def(
          "tail_by_row", [](const NetworkHandle& h) { return copy_out(endpoint_by_row(*snapshot_of(h), true)); },
          "The tail node index of every caller row.")
      .def(
          "head_by_row", [](const NetworkHandle& h) { return copy_out(endpoint_by_row(*snapshot_of(h), false)); },
          "The head node index of every caller row.")
      .def(
          "weight_by_row",
          [](const NetworkHandle& h, const std::string& name) {
            const network::NetworkSnapshot& snapshot = *snapshot_of(h);
            auto column = snapshot.weight(name);
            if (!column) throw py::key_error(name);
            return copy_out(network::to_row_order(snapshot.links, *column));
          },
          py::arg("name"), "The weight column of that name in caller row order.")
      .def(
          "zone_flags", [](const NetworkHandle& h) { return copy_out(snapshot_of(h)->links.zone); },
          "1 for every zone node, 0 otherwise, in node order.")
      .def(
          "coordinate",
          [](const NetworkHandle& h, int axis) {
            const network::NetworkSnapshot& snapshot = *snapshot_of(h);
            if (axis != 0 && axis != 1) throw py::value_error("axis must be 0 (x) or 1 (y)");
            return copy_out(axis == 0 ? snapshot.x : snapshot.y);
          },
          py::arg("axis"), "The node coordinates along axis 0 (x) or 1 (y), empty when there are none.");
}

}  // namespace routelace::bind
