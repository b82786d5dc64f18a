/*
 * Turns hierarchy handles into picklable tuples and back. Saving writes the topology arrays, and
 * for a customized handle its metric, into named sections that pack wraps with a version, a kind
 * and the label objects. Loading goes the other way: unpack checks the outer tuple and gives a
 * reader over its bytes, then take_topology checks lengths and link ends before it rebuilds the
 * topology without the GIL. The fields tuple has to outlive the reader, and expect_all_taken comes
 * after the last take. Both loaders run inside refusing, which gives their errors a common prefix.
 */
#include "module/cch_state.hpp"

#include <limits>
#include <string>

#include "common/state_sections.hpp"
#include "module/cch_names.hpp"
#include "module/released_call.hpp"

namespace routelace::bind {

namespace {

// Compared for equality on load, so a state with another number is refused, not migrated. A
// changed section name, element type or meaning needs a new number.
constexpr int kFormatVersion = 1;
constexpr std::size_t kStateFields = 5;

// Wraps a scalar as a section of length 1, the length take_topology demands before it reads
// element 0.
template <class T>
std::vector<T> one(T value) {
  return std::vector<T>{value};
}

// Both kinds of state carry these sections, so take_topology can read either. Names and element
// types must match its take calls.
void put_topology(StateWriter& writer, const cch::Topology& topology, const CchNames& names) {
  writer.put("node_count", one<std::int32_t>(topology.node_count));
  writer.put("from_graph", one<std::uint8_t>(names.from_graph ? 1 : 0));
  writer.put("zone", topology.zone);
  writer.put("order", topology.node_of_rank);
  writer.put("link_tail", topology.link_tail);
  writer.put("link_head", topology.link_head);
  writer.put("node_ids", names.node_ids);
}

py::tuple pack(const char* kind, StateWriter& writer, const CchNames& names) {
  py::dict sections;
  for (StateSection& section : writer.sections())
    sections[py::str(section.name)] =
        py::bytes(reinterpret_cast<const char*>(section.bytes.data()), section.bytes.size());
  return py::make_tuple(kFormatVersion, kind, sections, names.node_labels, names.link_labels);
}

// The sections of a state of this kind, kept alive by `fields`.
StateReader unpack(const py::object& state, const char* kind, py::tuple& fields) {
  // PyTuple_GET_SIZE does no type check of its own, so PyTuple_Check has to come first.
  if (!PyTuple_Check(state.ptr()) || PyTuple_GET_SIZE(state.ptr()) != static_cast<Py_ssize_t>(kStateFields))
    throw StateError("the state is not a tuple of 5 fields");
  // The spans added below point into bytes objects reached through this tuple; the new reference
  // goes to the caller's variable so that they outlive this function.
  fields = py::reinterpret_borrow<py::tuple>(state);
  // The exact type test keeps True from passing as version 1, and comparing Python ints lets a
  // number of any size be refused without overflow.
  if (!PyLong_CheckExact(fields[0].ptr()) || fields[0].cast<py::int_>().not_equal(py::int_(kFormatVersion)))
    throw StateError("unsupported format version");
  if (!PyUnicode_Check(fields[1].ptr()) || fields[1].cast<std::string>() != kind)
    throw StateError(std::string("the state is not that of a ") + kind);
  if (!PyDict_Check(fields[2].ptr())) throw StateError("the sections are not a dict");
  StateReader reader;
  for (auto [key, value] : py::reinterpret_borrow<py::dict>(fields[2])) {
    if (!PyUnicode_Check(key.ptr()) || !PyBytes_Check(value.ptr())) throw StateError("a section is not str -> bytes");
    char* buffer = nullptr;
    Py_ssize_t length = 0;
    if (PyBytes_AsStringAndSize(value.ptr(), &buffer, &length) != 0) throw py::error_already_set();
    reader.add(key.cast<std::string>(), std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer),
                                                                      static_cast<std::size_t>(length)));
  }
  return reader;
}

struct LoadedTopology {
  std::shared_ptr<const cch::Topology> topology;
  std::shared_ptr<const CchNames> names;
};

LoadedTopology take_topology(StateReader& reader, const py::tuple& fields) {
  auto node_count = reader.take<std::int32_t>("node_count");
  auto from_graph = reader.take<std::uint8_t>("from_graph");
  expect_length("node_count", node_count.size(), 1);
  expect_length("from_graph", from_graph.size(), 1);
  // Tested before the casts to size_t below, where -1 would become a huge length.
  if (node_count[0] < 0) throw StateError("state entry 'node_count' is negative");
  auto zone = reader.take<std::uint8_t>("zone");
  auto order = reader.take<std::int32_t>("order");
  auto tail = reader.take<std::int32_t>("link_tail");
  auto head = reader.take<std::int32_t>("link_head");
  auto names = std::make_shared<CchNames>();
  names->node_ids = reader.take<std::int64_t>("node_ids");
  names->from_graph = from_graph[0] != 0;
  expect_length("zone", zone.size(), static_cast<std::size_t>(node_count[0]));
  expect_length("link_head", head.size(), tail.size());
  // A network may come without integer IDs and rely on its labels. A graph needs one ID per node,
  // so an empty array fits it only when node_count is 0.
  if (!names->node_ids.empty() || names->from_graph)
    expect_length("node_ids", names->node_ids.size(), static_cast<std::size_t>(node_count[0]));
  if (names->from_graph)
    for (std::int64_t id : names->node_ids)
      if (id < std::numeric_limits<NodeId>::min() || id > std::numeric_limits<NodeId>::max())
        throw StateError("state entry 'node_ids' holds an ID out of the graph's range");
  // Both ends are checked before build_topology gets the arrays: with node_count 3, ends 0 to 2
  // pass and 3 is refused.
  for (std::size_t l = 0; l < tail.size(); ++l)
    if (tail[l] < 0 || tail[l] >= node_count[0] || head[l] < 0 || head[l] >= node_count[0])
      throw StateError("state link " + std::to_string(l) + " has an end out of range");
  names->node_labels = fields[3];
  names->link_labels = fields[4];
  // With from_graph true the comparison holds exactly when node labels are present; networks are
  // handled by the next test.
  if (names->from_graph != names->node_labels.is_none() && names->from_graph)
    throw StateError("a graph's state carries network labels");
  if (!names->from_graph) {
    // None is tested before py::len, which would raise a TypeError for it.
    if (names->node_labels.is_none() || names->link_labels.is_none() ||
        py::len(names->node_labels) != static_cast<std::size_t>(node_count[0]) ||
        py::len(names->link_labels) != tail.size())
      throw StateError("the network labels do not fit the state");
  }
  try {
    index_names(*names);
  } catch (const py::value_error& error) {
    throw StateError(error.what());
  }
  cch::TopologyInput input{node_count[0], tail, head, {}, {}, zone};
  LoadedTopology loaded;
  // order is moved into the build and must not be read afterwards.
  loaded.topology = without_gil([&](Interrupt& interrupt) {
    return std::make_shared<const cch::Topology>(cch::build_topology(input, std::move(order), &interrupt));
  });
  loaded.names = std::move(names);
  return loaded;
}

// Only invalid_argument is translated; Python errors and other exceptions pass through unchanged.
template <class Body>
auto refusing(Body&& body) {
  try {
    return body();
  } catch (const std::invalid_argument& error) {
    throw py::value_error(std::string("pickled customizable hierarchy: ") + error.what());
  }
}

}  // namespace

py::tuple customizable_state(const CustomizableHandle& handle) {
  StateWriter writer;
  put_topology(writer, *handle.topology, *handle.names);
  return pack("topology", writer, *handle.names);
}

CustomizableHandle customizable_from_state(const py::object& state) {
  return refusing([&] {
    py::tuple fields;
    StateReader reader = unpack(state, "topology", fields);
    LoadedTopology loaded = take_topology(reader, fields);
    reader.expect_all_taken();
    CustomizableHandle handle;
    handle.topology = loaded.topology;
    handle.names = loaded.names;
    handle.source.graph = py::none();
    return handle;
  });
}

py::tuple customized_state(const CustomizedHandle& handle) {
  StateWriter writer;
  put_topology(writer, *handle.topology, *handle.names);
  // Held until pack returns, so the weights and the weight name belong to the same customization
  // even if another thread wants to replace them.
  std::shared_lock<std::shared_mutex> guard(handle.state->lock);
  const cch::Metric& metric = handle.state->metric;
  writer.put("link_weight", metric.link_weight);
  writer.put("input_link", metric.input_link);
  writer.put("weight", metric.weight);
  writer.put("weight_name", std::vector<char>(handle.state->weight_name.begin(), handle.state->weight_name.end()));
  return pack("customized", writer, *handle.names);
}

CustomizedHandle customized_from_state(const py::object& state) {
  return refusing([&] {
    py::tuple fields;
    StateReader reader = unpack(state, "customized", fields);
    auto metric_state = std::make_shared<CustomizedState>();
    cch::Metric& metric = metric_state->metric;
    metric.link_weight = reader.take<double>("link_weight");
    metric.input_link = reader.take<std::int32_t>("input_link");
    metric.weight = reader.take<double>("weight");
    std::vector<char> name = reader.take<char>("weight_name");
    metric_state->weight_name.assign(name.begin(), name.end());
    // Decoded only to test the bytes; the str is dropped. A failed decode leaves a Python error
    // set, which is cleared before the C++ exception is thrown.
    auto decoded = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "strict"));
    if (!decoded) {
      PyErr_Clear();
      throw StateError("state entry 'weight_name' is not UTF-8");
    }
    LoadedTopology loaded = take_topology(reader, fields);
    reader.expect_all_taken();
    // The metric can only be judged against the rebuilt topology, so this waits for take_topology
    // and runs before a handle exists.
    cch::validate_metric(*loaded.topology, metric);
    CustomizedHandle handle;
    handle.topology = loaded.topology;
    handle.names = loaded.names;
    handle.state = std::move(metric_state);
    return handle;
  });
}

}  // namespace routelace::bind
