/*
 * Prepares links and weights for the customizable hierarchy from a network, a graph or a Python
 * array. Links and weights are matched by position alone, so each source has a link builder and a
 * weight reader that must produce the same order. Weights from a name or an array then pass one
 * check for negative and NaN values, which reports the offending link by the caller's own name for
 * it.
 */
#include "module/cch_inputs.hpp"

#include <pybind11/numpy.h>

#include <cmath>
#include <string>

#include "module/cch_names.hpp"

namespace routelace::bind {

namespace {

using RealArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A network's link by its ID; a graph's by its ends, as the graph names links.
[[noreturn]] void refuse_weight(const CchNames& names, const cch::Topology& topology, std::int32_t link,
                                double weight) {
  std::string label;
  if (names.from_graph) {
    label = std::to_string(names.node_ids[topology.link_tail[link]]) + " -> " +
            std::to_string(names.node_ids[topology.link_head[link]]);
  } else {
    // tolist turns the numpy scalar into a plain Python object, so the message shows 7 rather than
    // numpy's own repr of it.
    label = py::repr(link_names(names, {link}).attr("tolist")()[py::int_(0)]);
  }
  throw py::value_error("weight of link " + label + " is " + (std::isnan(weight) ? "NaN" : "negative") +
                        ": a hierarchy needs non-negative weights");
}

void check_weights(const CchNames& names, const cch::Topology& topology, const std::vector<double>& weights,
                   const std::vector<std::int32_t>* links) {
  std::int64_t bad = cch::first_bad_weight(weights);
  // The bad position is itself the link when all links are weighed, and an index into `links` for
  // an update. With links {7, 3} and a bad second weight, bad is 1 and the message names link 3.
  if (bad >= 0) refuse_weight(names, topology, links ? (*links)[bad] : static_cast<std::int32_t>(bad), weights[bad]);
}

std::vector<double> real_values(py::handle weights, std::size_t expected, const char* what) {
  // A bare number becomes an array of one, so an update of a single link can pass its weight as a
  // scalar.
  RealArray array(py::module_::import("numpy").attr("atleast_1d")(weights));
  if (array.ndim() != 1 || static_cast<std::size_t>(array.size()) != expected)
    throw py::value_error(std::string(what) + " must hold one float per link (" + std::to_string(expected) + ")");
  return std::vector<double>(array.data(), array.data() + expected);
}

}  // namespace

CchLinks network_links(const network::NetworkSnapshot& snapshot) {
  const network::LinkTable& table = snapshot.links;
  CchLinks links;
  links.node_count = table.node_count;
  links.tail.resize(table.link_count());
  links.head.resize(table.link_count());
  for (std::size_t r = 0; r < table.link_count(); ++r) {
    // The table stores links in its own order and row_link[r] finds the link of row r. If row_link
    // starts with 2, the first tail is table.tail[2].
    links.tail[r] = table.tail[table.row_link[r]];
    links.head[r] = table.head[table.row_link[r]];
  }
  links.x = snapshot.x;
  links.y = snapshot.y;
  links.zone = table.zone;
  return links;
}

// If node 0 has two outgoing links and node 1 has one, they take positions 0, 1 and 2. The
// coordinates x and y stay empty.
CchLinks graph_links(const CGraph& graph) {
  CchLinks links;
  links.node_count = graph.node_count();
  links.zone.resize(links.node_count);
  for (NodeIndex v = 0; v < links.node_count; ++v) {
    links.zone[v] = graph.is_centroid_index(v) ? 1 : 0;
    for (std::uint32_t id : graph.outgoing_links(v)) {
      const LinkRecord& link = graph.link(id);
      links.tail.push_back(link.tail);
      links.head.push_back(link.head);
    }
  }
  return links;
}

// Must walk nodes and links exactly as graph_links does, or weights would land on other links. The
// attribute name is resolved once, before the loop; without an ID for it, every link weighs 1.0.
std::vector<double> graph_weights(const CGraph& graph, const std::string& name) {
  std::vector<double> weights;
  auto name_id = graph.attribute_id(name);
  for (NodeIndex v = 0; v < graph.node_count(); ++v)
    for (std::uint32_t id : graph.outgoing_links(v))
      weights.push_back(name_id ? graph.find_attribute(graph.link(id), *name_id).value_or(1.0) : 1.0);
  return weights;
}

std::vector<double> customization_weights(const CustomizableHandle& handle, py::handle weights) {
  const std::size_t link_count = handle.topology->link_count();
  std::vector<double> values;
  if (PyUnicode_Check(weights.ptr())) {
    std::string name = weights.cast<std::string>();
    if (handle.source.network) {
      auto column = handle.source.network->weight(name);
      if (!column) throw py::value_error("the network has no weight '" + name + "'");
      // Reorders the column to match the row order of network_links.
      values = network::to_row_order(handle.source.network->links, *column);
    } else if (!handle.source.graph.is_none() && !handle.source.graph().is_none()) {
      // The graph is held by weak reference, so calling it gives None once the graph is gone, and
      // control then falls to the error below. The version test matters because an edit can shift
      // link positions, which would pair weights with the wrong links of the topology.
      const CGraph& graph = handle.source.graph().cast<const CGraph&>();
      if (graph.edit_version() != handle.source.graph_version)
        throw py::value_error("the graph has changed since this topology was prepared");
      values = graph_weights(graph, name);
    } else {
      throw py::value_error("weight names need the network or graph the topology came from; pass an array");
    }
  } else {
    values = real_values(weights, link_count, "weights");
  }
  // Without a link list, a position in `values` is the link itself.
  check_weights(*handle.names, *handle.topology, values, nullptr);
  return values;
}

std::vector<double> update_weights(const CchNames& names, const cch::Topology& topology, py::handle weights,
                                   const std::vector<std::int32_t>& links) {
  std::vector<double> values = real_values(weights, links.size(), "weights");
  // Passing `links` lets an error name the updated link instead of its place in the update.
  check_weights(names, topology, values, &links);
  return values;
}

}  // namespace routelace::bind
