/*
 * Builds {node ID: cost} dicts from a finished search or from a cost list. The search path reuses
 * the graph's ready-made key objects and their hashes, while the list path creates each key.
 */
#include "module/cost_dict.hpp"

#include "module/node_id_objects.hpp"

namespace routelace::bind {

namespace {

void insert_cost(PyObject* dict, NodeId node_id, double cost) {
  py::object key = py::reinterpret_steal<py::object>(PyLong_FromLong(node_id));
  if (!key) throw py::error_already_set();
  py::object value = py::reinterpret_steal<py::object>(PyFloat_FromDouble(cost));
  if (!value) throw py::error_already_set();
  if (PyDict_SetItem(dict, key.ptr(), value.ptr()) != 0) throw py::error_already_set();
}

}  // namespace

py::dict reported_cost_dict(const CGraph& graph, const search_workspace& ws, double cut_off) {
  // Sized for every labelled node up front, so the dict never grows while
  // a one-to-all result is filled in.
  py::dict costs = presized_dict(static_cast<Py_ssize_t>(ws.touched.size()));
  // keys[i] and graph.node_at(i) must stand for the same node: an entry filed under another key's
  // hash could not be looked up.
  PyObject* const* keys = node_id_objects(graph);
  for_each_reported(ws, cut_off, [&](NodeIndex i, double cost) {
    py::object value = py::reinterpret_steal<py::object>(PyFloat_FromDouble(cost));
    if (!value) throw py::error_already_set();
    dict_set_known_hash(costs.ptr(), keys[i], value.ptr(), node_id_hash(graph.node_at(i)));
  });
  return costs;
}

// A node ID listed twice keeps its first position in the dict but takes the last cost.
py::dict cost_list_dict(const CostList& costs) {
  py::dict result;
  for (const auto& [node_id, cost] : costs) insert_cost(result.ptr(), node_id, cost);
  return result;
}

}  // namespace routelace::bind
