// Node and link names of the customizable hierarchy at the Python edge: IDs
// to node indices (-1 for an unknown node) and back, link IDs to link
// positions. Graph IDs keep the graph's conversion rules and errors.
#pragma once

#include <cstdint>
#include <vector>

#include "module/cch_handles.hpp"

namespace routelace::bind {

// Fills the native lookup from integer IDs.
void index_names(CchNames& names);

// The index of one node, or -1.
std::int32_t node_index(const CchNames& names, py::handle id);
// The index of a node that must exist: ValueError naming it otherwise.
std::int32_t known_node_index(const CchNames& names, py::handle id);
// Indices of a sequence or array of nodes, -1 for unknown ones.
std::vector<std::int32_t> node_indices(const CchNames& names, py::handle ids);
// Node IDs of node indices, as a numpy array.
py::object node_names(const CchNames& names, const std::vector<std::int32_t>& indices);
// Link positions of link IDs (a network's) or positions (a graph's), checked
// against link_count: KeyError or ValueError naming the first unknown one.
std::vector<std::int32_t> link_positions(const CchNames& names, py::handle links, std::size_t link_count);
// Link IDs of link positions, as a numpy array.
py::object link_names(const CchNames& names, const std::vector<std::int32_t>& positions);

}  // namespace routelace::bind
