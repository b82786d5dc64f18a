// The int objects of a graph's node IDs, by dense index, kept between calls
// so that every cost dict of the graph shares them instead of allocating an
// int per entry. Nodes keep their index for the life of a graph, so a cached
// int never goes stale: an edit that adds nodes only extends the cache. A
// graph's cache is released when the graph is freed.
#pragma once

#include "module/opaque.hpp"

#include "graph/cgraph.hpp"
#include "module/dict_fill.hpp"

namespace routelace::bind {

namespace py = pybind11;

// Borrowed references: entry i is the int of the node with dense index i,
// valid until the graph is freed (callers hold the graph meanwhile).
PyObject* const* node_id_objects(const CGraph& graph);

// The dict hash of an int holding node_id, as Python computes it for ints of
// this size.
inline Py_hash_t node_id_hash(NodeId node_id) { return node_id == -1 ? -2 : static_cast<Py_hash_t>(node_id); }

}  // namespace routelace::bind
