/*
 * Turns finished native search results into Python lists and dictionaries, using the CPython API
 * directly. The cost builder fills a preallocated list one slot at a time and remembers which
 * graph index each dict position had, so that later dicts skip most lookups. The path maps and
 * records are moved into their Python wrappers, while the two tuple-keyed dictionaries copy each
 * path into a new list. All of this creates Python objects, so the caller must hold the
 * interpreter lock.
 */
#include "module/batch_results.hpp"

#include "module/allocation.hpp"
#include "module/node_id_objects.hpp"

namespace routelace::bind {

namespace {

py::list node_list(const NodeList& path) {
  py::list result = new_list(path.size());
  for (std::size_t k = 0; k < path.size(); ++k) {
    PyObject* item = PyLong_FromLong(path[k]);
    if (!item) throw py::error_already_set();
    // The list takes over the reference to item. If a later integer cannot be created, the
    // exception destroys result, and freeing a list with slots still NULL is allowed.
    PyList_SET_ITEM(result.ptr(), static_cast<Py_ssize_t>(k), item);
  }
  return result;
}

void set_pair(py::dict& dict, NodeId start, NodeId end, const NodeList& path) {
  py::tuple key = py::make_tuple(start, end);
  // Unlike PyList_SET_ITEM, this call takes its own references, so the key and the temporary list
  // are released here as usual.
  if (PyDict_SetItem(dict.ptr(), key.ptr(), node_list(path).ptr()) != 0) throw py::error_already_set();
}

}  // namespace

CostDictListBuilder::CostDictListBuilder(const CGraph& graph, std::size_t count)
    : graph_(graph), node_objects_(node_id_objects(graph)), list_(count) {}

void CostDictListBuilder::set(std::size_t i, const CostList& costs) {
  py::dict dict = presized_dict(static_cast<Py_ssize_t>(costs.size()));
  // Searches that reach the same nodes list them in the same (index) order,
  // so the node found at position k of one dict is usually the node there in
  // the next one; otherwise it is usually the node after the previous
  // entry's. Only a node found neither way costs an index lookup.
  if (keys_.size() < costs.size()) keys_.resize(costs.size(), {0, -1});
  const std::vector<NodeId>& ids = graph_.index_to_node();
  std::size_t next_index = 0;
  for (std::size_t k = 0; k < costs.size(); ++k) {
    auto [node_id, cost] = costs[k];
    auto& [key_id, key_index] = keys_[k];
    if (key_index < 0 || key_id != node_id) {
      // With ids {10, 20, 30} and costs for 10 and 30, node 10 matches next_index 0, then 30
      // differs from ids[1] and is looked up as index 2. A second dict with the same nodes hits
      // keys_ both times.
      key_index = next_index < ids.size() && ids[next_index] == node_id ? static_cast<NodeIndex>(next_index)
                                                                        : *graph_.index_of(node_id);
      key_id = node_id;
    }
    next_index = static_cast<std::size_t>(key_index) + 1;
    PyObject* key = node_objects_[key_index];
    py::object value = py::reinterpret_steal<py::object>(PyFloat_FromDouble(cost));
    if (!value) throw py::error_already_set();
    dict_set_known_hash(dict.ptr(), key, value.ptr(), node_id_hash(node_id));
  }
  PyList_SET_ITEM(list_.ptr(), static_cast<Py_ssize_t>(i), dict.release().ptr());
}

PathMapList path_map_list(std::vector<PathMap>&& maps) {
  PathMapList result(maps.size());
  for (std::size_t i = 0; i < maps.size(); ++i)
    PyList_SET_ITEM(result.ptr(), static_cast<Py_ssize_t>(i), py::cast(std::move(maps[i])).release().ptr());
  return result;
}

RecordList record_list(std::vector<dis_and_path>&& records) {
  RecordList result(records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    PyList_SET_ITEM(result.ptr(), static_cast<Py_ssize_t>(i), py::cast(std::move(records[i])).release().ptr());
  return result;
}

PathDict path_pairs_dict(const NodeList& starts, const NodeList& ends, const std::vector<PathMap>& maps) {
  PathDict result;
  const NodeList no_path;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    for (NodeId end : ends) {
      auto found = maps[i].find(end);
      set_pair(result, starts[i], end, found == maps[i].end() ? no_path : found->second);
    }
  }
  return result;
}

PathDict pairwise_dict(const NodeList& starts, const NodeList& ends,
                       const std::vector<std::optional<NodeList>>& slots) {
  PathDict result;
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (slots[i]) set_pair(result, starts[i], ends[i], *slots[i]);
  return result;
}

}  // namespace routelace::bind
