// Pickling and copying of the four graph classes. A graph reduces to
// copyreg.__newobj__(cls) and a state that __setstate__ turns back into the
// native store. The state is a dict led by its format version; every other
// entry is one contiguous array as bytes (out-of-band buffers under protocol
// 5). __reduce_ex__ is defined for every protocol on purpose: the default
// path for protocols 0 and 1 would build the object through a base type that
// pybind11 cannot allocate, which aborts the interpreter.
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/state_sections.hpp"
#include "graph/graph_state.hpp"
#include "mapmatch/cache_state.hpp"
#include "module/bindings.hpp"

namespace routelace::bind {

namespace {

constexpr long kFormatVersion = 1;
constexpr const char* kVersionKey = "format_version";
// Entries at least this long travel out of band under protocol 5; for
// smaller ones a separate buffer costs more than it saves.
constexpr std::size_t kOutOfBandBytes = 4096;

std::string type_name(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

// A state key as UTF-8; a str that has none (lone surrogates) raises
// UnicodeEncodeError, a ValueError.
std::string key_text(py::handle key) {
  if (!PyUnicode_Check(key.ptr())) throw py::type_error("graph state keys must be str, not " + type_name(key));
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(key.ptr(), &size);
  if (!text) throw py::error_already_set();
  return {text, static_cast<std::size_t>(size)};
}

template <class Graph>
void save_sections(const Graph& graph, StateWriter& out) {
  save_graph_state(graph, out);
}
void save_sections(const GraphLanecast& graph, StateWriter& out) {
  save_graph_state(graph, out);
  save_cache_state(graph.caches, out);
}

template <class Graph>
void load_sections(StateReader& in, Graph& graph) {
  load_graph_state(in, graph);
}
void load_sections(StateReader& in, GraphLanecast& graph) {
  load_graph_state(in, graph);
  graph.caches = load_cache_state(in, graph.node_count());
}

template <class Graph>
py::dict graph_state(const Graph& graph, int protocol) {
  GraphUse in_use(graph);
  StateWriter writer;
  try {
    save_sections(graph, writer);
  } catch (const StateError& error) {
    throw py::value_error(std::string("cannot pickle this graph: ") + error.what());
  }
  py::object out_of_band = protocol >= 5 ? py::module_::import("pickle").attr("PickleBuffer") : py::object();
  py::dict state;
  state[kVersionKey] = kFormatVersion;
  for (StateSection& section : writer.sections()) {
    std::size_t size = section.bytes.size();
    py::bytes data(reinterpret_cast<const char*>(section.bytes.data()), static_cast<py::ssize_t>(size));
    std::vector<std::uint8_t>().swap(section.bytes);
    state[py::str(section.name)] = out_of_band && size >= kOutOfBandBytes ? out_of_band(data) : data;
  }
  return state;
}

// The values of the __slots__ of a Python subclass that are set, by name.
py::dict slot_values(const py::object& self) {
  py::dict values;
  py::list names = py::module_::import("copyreg").attr("_slotnames")(py::type::of(self));
  for (py::handle name : names)
    if (py::hasattr(self, name)) values[name] = self.attr(name);
  return values;
}

// The graph's state, paired with the instance dict when a Python subclass
// has put something there, and then with its set slots when it has any:
// (state, dict or None, slots).
template <class Graph>
py::object full_state(const py::object& self, int protocol) {
  py::object state = graph_state(self.cast<const Graph&>(), protocol);
  py::object instance_dict = py::getattr(self, "__dict__", py::none());
  if (!instance_dict.is_none() && py::len(instance_dict) == 0) instance_dict = py::none();
  py::dict slots = slot_values(self);
  if (py::len(slots) > 0) return py::make_tuple(state, instance_dict, slots);
  if (!instance_dict.is_none()) return py::make_tuple(state, instance_dict);
  return state;
}

template <class Graph>
py::tuple reduce(const py::object& self, int protocol) {
  py::object newobj = py::module_::import("copyreg").attr("__newobj__");
  return py::make_tuple(newobj, py::make_tuple(py::type::of(self)), full_state<Graph>(self, protocol));
}

// Buffer views of the state's entries, released when it goes.
class HeldBuffers {
 public:
  HeldBuffers() = default;
  HeldBuffers(const HeldBuffers&) = delete;
  HeldBuffers& operator=(const HeldBuffers&) = delete;
  ~HeldBuffers() {
    for (Py_buffer& view : views_) PyBuffer_Release(&view);
  }
  // Sized up front: the views must not move once filled.
  void reserve(std::size_t count) { views_.reserve(count); }

  std::span<const std::uint8_t> hold(const std::string& key, py::handle value) {
    Py_buffer& view = views_.emplace_back();
    if (PyObject_GetBuffer(value.ptr(), &view, PyBUF_SIMPLE) != 0) {
      views_.pop_back();
      PyErr_Clear();
      throw py::type_error("graph state entry '" + key + "' must be a contiguous bytes-like object, not " +
                           type_name(value));
    }
    return {static_cast<const std::uint8_t*>(view.buf), static_cast<std::size_t>(view.len)};
  }

 private:
  std::vector<Py_buffer> views_;
};

void check_version(const py::list& items) {
  for (py::handle item : items) {
    py::handle key = PyTuple_GET_ITEM(item.ptr(), 0);
    if (!PyUnicode_Check(key.ptr()) || PyUnicode_CompareWithASCIIString(key.ptr(), kVersionKey) != 0) continue;
    py::handle version = PyTuple_GET_ITEM(item.ptr(), 1);
    if (!PyLong_CheckExact(version.ptr()))
      throw py::type_error(std::string("graph state '") + kVersionKey + "' must be an int, not " + type_name(version));
    int overflow = 0;
    long long number = PyLong_AsLongLongAndOverflow(version.ptr(), &overflow);
    if (overflow != 0 || number != kFormatVersion)
      throw py::value_error("unsupported graph state format version " + py::str(version).cast<std::string>() +
                            "; this routelace reads version " + std::to_string(kFormatVersion));
    return;
  }
  throw py::value_error(std::string("graph state has no '") + kVersionKey + "' entry");
}

template <class Graph>
void load_state(const py::handle& state, Graph& graph) {
  if (!PyDict_Check(state.ptr())) throw py::type_error("graph state must be a dict, not " + type_name(state));
  // A snapshot of the items, holding them: making a buffer view may run
  // Python code that changes the dict.
  py::list items = py::reinterpret_steal<py::list>(PyDict_Items(state.ptr()));
  if (!items) throw py::error_already_set();
  check_version(items);
  StateReader reader;
  HeldBuffers held;
  held.reserve(items.size());
  for (py::handle item : items) {
    std::string name = key_text(PyTuple_GET_ITEM(item.ptr(), 0));
    if (name == kVersionKey) continue;
    reader.add(name, held.hold(name, PyTuple_GET_ITEM(item.ptr(), 1)));
  }
  try {
    load_sections(reader, graph);
    reader.expect_all_taken();
  } catch (const StateError& error) {
    throw py::value_error(std::string("invalid graph state: ") + error.what());
  }
}

// A dict entry of a state tuple (None stands for an empty one).
py::dict state_dict(const py::tuple& state, Py_ssize_t at, const char* what) {
  py::object entry = state[at];
  if (entry.is_none()) return py::dict();
  if (!PyDict_Check(entry.ptr()))
    throw py::type_error(std::string("the ") + what + " of a graph state must be a dict, not " + type_name(entry));
  return py::reinterpret_borrow<py::dict>(entry);
}

// __setstate__: builds the graph of an instance made without __init__ (as
// copyreg.__newobj__ makes it). Everything is checked before the instance
// changes: the state, a live graph (it would keep its own state), an
// instance dict for a class without one; the Python attributes are set
// before the native graph, so that a failure leaves the instance unbuilt.
template <class Graph, class Class>
void set_state(const py::object& self, const py::object& state) {
  if (!py::isinstance<Graph>(self))
    throw py::type_error(std::string("__setstate__ needs a graph, not ") + type_name(self));
  auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
  py::detail::value_and_holder holder = instance->get_value_and_holder(py::detail::get_type_info(typeid(Graph)));
  if (holder.holder_constructed())
    throw py::type_error(
        "__setstate__ builds a graph made without __init__, as unpickling does; "
        "this graph is already built (pickle.loads makes a new one)");
  py::object graph_part = state;
  py::dict instance_dict, slots;
  if (PyTuple_Check(state.ptr())) {
    auto parts = py::reinterpret_borrow<py::tuple>(state);
    if (parts.size() != 2 && parts.size() != 3)
      throw py::value_error("a graph state tuple holds (graph state, instance dict[, slots])");
    graph_part = parts[0];
    instance_dict = state_dict(parts, 1, "instance dict");
    if (parts.size() == 3) slots = state_dict(parts, 2, "slots");
  }
  if (py::len(instance_dict) > 0 && !py::hasattr(self, "__dict__"))
    throw py::type_error(std::string("a graph state with an instance dict cannot be loaded into ") +
                         Py_TYPE(self.ptr())->tp_name + ", which has no __dict__");
  auto graph = std::make_unique<Graph>();
  load_state(graph_part, *graph);
  if (py::len(instance_dict) > 0) self.attr("__dict__").attr("update")(instance_dict);
  for (auto [name, value] : slots) py::setattr(self, name, value);
  py::detail::initimpl::construct<Class>(holder, std::move(graph), false);
}

constexpr const char* kReduceDoc =
    "Pickle support: returns (copyreg.__newobj__, (type(self),), state), state being a dict of the\n"
    "graph's arrays led by its format version. Every protocol works; under protocol 5 large arrays\n"
    "are pickle.PickleBuffer objects, so they can travel out of band.";

template <class Graph, class Class>
void register_pickle_for(Class& cls) {
  cls.def(
      "__reduce_ex__", [](const py::object& self, int protocol) { return reduce<Graph>(self, protocol); },
      py::arg("protocol"), kReduceDoc);
  cls.def("__reduce__", [](const py::object& self) { return reduce<Graph>(self, 2); });
  cls.def("__getstate__", [](const py::object& self) { return full_state<Graph>(self, 4); });
  // Bound under another name: pybind11 treats any function named
  // __setstate__ as a constructor and silently skips it on a built instance,
  // which must raise instead.
  cls.attr("__setstate__") = py::cpp_function(&set_state<Graph, Class>, py::is_method(cls), py::name("set_state"),
                                              "Unpickling: builds the graph of an instance made without __init__.");
}

}  // namespace

void register_pickle(CGraphClass& cls) { register_pickle_for<CGraph>(cls); }
void register_pickle(AlgorithmsClass& cls) { register_pickle_for<GraphAlgorithms>(cls); }
void register_pickle(InterfaceClass& cls) { register_pickle_for<GraphAlgorithmInterface>(cls); }
void register_pickle(LanecastClass& cls) { register_pickle_for<GraphLanecast>(cls); }

}  // namespace routelace::bind
