// Pickling of routelace._core.NetworkCore. The state is a dict led by its
// format version; every other entry is one contiguous little-endian array as
// bytes: the link columns in the caller's row order, as the snapshot was built
// from. Loading checks the whole state (versions, entries, lengths, indices,
// weights) exactly as construction checks a caller's columns, then rebuilds
// the link table.
#include <string>
#include <utility>

#include "common/state_sections.hpp"
#include "module/bindings.hpp"
#include "module/network_bindings.hpp"
#include "module/released_call.hpp"

namespace routelace::bind {

namespace {

constexpr long kFormatVersion = 1;
constexpr const char* kVersionKey = "format_version";

std::string weight_key(std::size_t w) { return "weight_" + std::to_string(w); }

py::dict network_state(const NetworkHandle& self) {
  network::NetworkColumns columns = network::columns_of(*snapshot_of(self));
  StateWriter writer;
  writer.put("node_count", std::vector<std::int64_t>{columns.node_count});
  writer.put("tail", columns.tail);
  writer.put("head", columns.head);
  writer.put("zone", columns.zone);
  std::vector<char> names;
  for (const std::string& name : columns.weight_names) {
    names.insert(names.end(), name.begin(), name.end());
    names.push_back('\0');
  }
  writer.put("weight_names", names);
  for (std::size_t w = 0; w < columns.weights.size(); ++w) writer.put(weight_key(w), columns.weights[w]);
  writer.put("x", columns.x);
  writer.put("y", columns.y);
  py::dict state;
  state[kVersionKey] = kFormatVersion;
  for (const StateSection& section : writer.sections())
    state[py::str(section.name)] =
        py::bytes(reinterpret_cast<const char*>(section.bytes.data()), static_cast<py::ssize_t>(section.bytes.size()));
  return state;
}

NetworkHandle network_from_state(const py::dict& state) {
  if (!state.contains(kVersionKey)) throw py::value_error("the state has no format_version");
  py::object version = state[kVersionKey];
  if (!py::isinstance<py::int_>(version) || py::isinstance<py::bool_>(version) ||
      version.cast<py::int_>().not_equal(py::int_(kFormatVersion)))
    throw py::value_error("unsupported NetworkCore state format_version " + std::string(py::repr(version)));
  // The bytes objects stay alive in `held` while the reader's spans point into them.
  std::vector<py::bytes> held;
  StateReader reader;
  for (auto [key, value] : state) {
    if (!py::isinstance<py::str>(key)) throw py::type_error("state keys must be str");
    std::string name = key.cast<std::string>();
    if (name == kVersionKey) continue;
    if (!py::isinstance<py::bytes>(value)) throw py::type_error("state entry '" + name + "' must be bytes");
    held.push_back(py::reinterpret_borrow<py::bytes>(value));
    std::string_view bytes = held.back();
    reader.add(name, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  }
  network::NetworkColumns columns;
  std::vector<std::int64_t> count = reader.take<std::int64_t>("node_count");
  expect_length("node_count", count.size(), 1);
  columns.node_count = count[0];
  columns.tail = reader.take<NodeIndex>("tail");
  columns.head = reader.take<NodeIndex>("head");
  columns.zone = reader.take<std::uint8_t>("zone");
  std::vector<char> names = reader.take<char>("weight_names");
  if (!names.empty() && names.back() != '\0') throw StateError("state entry 'weight_names' is not terminated");
  for (std::size_t begin = 0; begin < names.size();) {
    std::size_t end = begin;
    while (names[end] != '\0') ++end;
    columns.weight_names.emplace_back(names.data() + begin, end - begin);
    columns.weights.push_back(reader.take<double>(weight_key(columns.weights.size())));
    begin = end + 1;
  }
  columns.x = reader.take<double>("x");
  columns.y = reader.take<double>("y");
  reader.expect_all_taken();
  const network::NetworkColumnsView view = columns.view();
  network::validate_columns(view);
  return without_gil([&](Interrupt&) { return NetworkHandle{network::build_network(view)}; });
}

}  // namespace

void register_network_state(NetworkClass& cls) { cls.def(py::pickle(&network_state, &network_from_state)); }

}  // namespace routelace::bind
