#include "module/node_id_objects.hpp"

#include <unordered_map>
#include <vector>

namespace routelace::bind {

namespace {

struct CachedIds {
  std::vector<PyObject*> objects;  // owned references
  py::object watcher;              // weak reference to the graph's Python object

  CachedIds() = default;
  CachedIds(const CachedIds&) = delete;
  CachedIds& operator=(const CachedIds&) = delete;
  ~CachedIds() {
    for (PyObject* object : objects) Py_DECREF(object);
  }
};

// One registry for the module, and safe as such: it is touched only with the
// interpreter lock held (the binding layer's cost-dict builders, never a
// worker), each entry belongs to one live graph and holds only immutable int
// objects, and an entry goes when its graph's Python object goes (the weak
// reference below), so a graph never sees another's IDs. Never destroyed:
// entries left at interpreter exit must not be released after the
// interpreter is gone.
std::unordered_map<const CGraph*, CachedIds>& registry() {
  static auto* graphs = new std::unordered_map<const CGraph*, CachedIds>();
  return *graphs;
}

CachedIds& entry_of(const CGraph& graph) {
  auto found = registry().find(&graph);
  if (found != registry().end()) return found->second;
  // The weak reference's callback runs when the graph's Python object is
  // being freed, before its store is destroyed, so no other graph can have
  // this address while the entry exists.
  py::object owner = py::cast(&graph, py::return_value_policy::reference);
  const CGraph* key = &graph;
  py::object watcher = py::weakref(owner, py::cpp_function([key](py::handle) { registry().erase(key); }));
  CachedIds& entry = registry()[key];
  entry.watcher = std::move(watcher);
  return entry;
}

}  // namespace

PyObject* const* node_id_objects(const CGraph& graph) {
  CachedIds& entry = entry_of(graph);
  const std::vector<NodeId>& ids = graph.index_to_node();
  if (entry.objects.size() < ids.size()) {
    entry.objects.reserve(ids.size());
    for (std::size_t i = entry.objects.size(); i < ids.size(); ++i) {
      PyObject* object = PyLong_FromLong(ids[i]);
      if (!object) throw py::error_already_set();
      entry.objects.push_back(object);
    }
  }
  return entry.objects.data();
}

}  // namespace routelace::bind
