#include "module/batch_results.hpp"

namespace routelace::bind {

namespace {

py::list node_list(const NodeList& path) {
  py::list result(path.size());
  for (std::size_t k = 0; k < path.size(); ++k) {
    PyObject* item = PyLong_FromLong(path[k]);
    if (!item) py::pybind11_fail("Could not allocate int object!");
    PyList_SET_ITEM(result.ptr(), static_cast<Py_ssize_t>(k), item);
  }
  return result;
}

void set_pair(py::dict& dict, NodeId start, NodeId end, const NodeList& path) {
  py::tuple key = py::make_tuple(start, end);
  if (PyDict_SetItem(dict.ptr(), key.ptr(), node_list(path).ptr()) != 0) throw py::error_already_set();
}

}  // namespace

CostDictListBuilder::CostDictListBuilder(std::size_t count) : list_(count) {}

void CostDictListBuilder::set(std::size_t i, const CostList& costs) {
  py::object dict = py::reinterpret_steal<py::object>(_PyDict_NewPresized(static_cast<Py_ssize_t>(costs.size())));
  if (!dict) py::pybind11_fail("Could not allocate dict object!");
  // Searches that reach the same nodes list them in the same (index) order,
  // so the int key made for position k of one dict is shared by every later
  // dict holding the same node there: a batch of one-to-all results makes one
  // int per node instead of one per entry.
  if (keys_.size() < costs.size()) keys_.resize(costs.size());
  for (std::size_t k = 0; k < costs.size(); ++k) {
    auto [node_id, cost] = costs[k];
    auto& [key_id, key] = keys_[k];
    if (!key || key_id != node_id) {
      key = py::reinterpret_steal<py::object>(PyLong_FromLong(node_id));
      if (!key) py::pybind11_fail("Could not allocate int object!");
      key_id = node_id;
    }
    py::object value = py::reinterpret_steal<py::object>(PyFloat_FromDouble(cost));
    if (!value) py::pybind11_fail("Could not allocate float object!");
    if (PyDict_SetItem(dict.ptr(), key.ptr(), value.ptr()) != 0) throw py::error_already_set();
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
