// Batch results as Python objects, built on the calling thread from native
// results that no worker touches any more: lists of per-source results, and
// the two path dictionaries keyed by (start, end) tuples.
#pragma once

#include "module/opaque.hpp"

#include <pybind11/typing.h>

#include <optional>

#include "engine/dijkstra.hpp"

namespace routelace::bind {

namespace py = pybind11;

using CostDictList = py::typing::List<py::typing::Dict<int, float>>;
using PathMapList = py::typing::List<PathMap>;
using RecordList = py::typing::List<dis_and_path>;
using PathDict = py::dict;  // (start, end) -> list of node IDs

// The list of cost dicts of a batch, filled slot by slot as the searches
// finish: entry i is the dict {node ID: cost} of the costs set for i, keys in
// their order (node IDs of graph). Every entry must be set before finish().
class CostDictListBuilder {
 public:
  CostDictListBuilder(const CGraph& graph, std::size_t count);
  void set(std::size_t i, const CostList& costs);
  CostDictList finish() { return std::move(list_); }

 private:
  const CGraph& graph_;
  PyObject* const* node_objects_;
  CostDictList list_;
  std::vector<std::pair<NodeId, NodeIndex>> keys_;  // the node at each position
};
// Entry i is a new MapIntToListInt that takes over maps[i].
PathMapList path_map_list(std::vector<PathMap>&& maps);
// Entry i is a new dis_and_path that takes over records[i].
RecordList record_list(std::vector<dis_and_path>&& records);

// {(starts[i], ends[j]): path}, i outer and j inner, the path that maps[i]
// holds for ends[j] or [] when it holds none. A repeated pair keeps the
// position of its first insertion.
PathDict path_pairs_dict(const NodeList& starts, const NodeList& ends, const std::vector<PathMap>& maps);
// {(starts[i], ends[i]): path} for every slot that holds a path.
PathDict pairwise_dict(const NodeList& starts, const NodeList& ends, const std::vector<std::optional<NodeList>>& slots);

}  // namespace routelace::bind
