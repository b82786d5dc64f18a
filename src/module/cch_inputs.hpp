// The adapters that feed the customizable hierarchy: a network snapshot or a
// graph becomes plain link arrays (by the caller's link order), and a weight
// name or an array becomes one float64 weight per link, checked.
#pragma once

#include <cstdint>
#include <vector>

#include "graph/cgraph.hpp"
#include "module/cch_handles.hpp"

namespace routelace::bind {

struct CchLinks {
  std::int32_t node_count = 0;
  std::vector<std::int32_t> tail, head;
  std::vector<double> x, y;
  std::vector<std::uint8_t> zone;
  cch::TopologyInput input() const { return {node_count, tail, head, x, y, zone}; }
};

// A network's links in the order they were given (its rows).
CchLinks network_links(const network::NetworkSnapshot& snapshot);
// A graph's links by tail index, each tail's links in storage order; zones
// are its centroids. Must run with the interpreter lock held.
CchLinks graph_links(const CGraph& graph);
// The weight of every link of the graph (in graph_links order): the
// attribute `name`, 1.0 where a link lacks it.
std::vector<double> graph_weights(const CGraph& graph, const std::string& name);

// The weights that customize(weights) means: a weight name of the network or
// graph the topology came from, or a float64 array with one value per link.
// ValueError for an unknown name, a wrong length, or a negative or NaN value
// (naming the link).
std::vector<double> customization_weights(const CustomizableHandle& handle, py::handle weights);
// Weights of an update, one per link given, checked the same way.
std::vector<double> update_weights(const CchNames& names, const cch::Topology& topology, py::handle weights,
                                   const std::vector<std::int32_t>& links);

}  // namespace routelace::bind
