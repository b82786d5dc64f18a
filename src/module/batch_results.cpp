#include "module/batch_results.hpp"

#include "module/cost_dict.hpp"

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

CostDictList cost_dict_list(const std::vector<CostList>& costs) {
  CostDictList result(costs.size());
  for (std::size_t i = 0; i < costs.size(); ++i)
    PyList_SET_ITEM(result.ptr(), static_cast<Py_ssize_t>(i), cost_list_dict(costs[i]).release().ptr());
  return result;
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
