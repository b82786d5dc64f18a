// The pickled state of routelace.ContractionHierarchy, in the graph's
// persistence format: a dict led by its format version, every other entry
// one named little-endian array as bytes (hierarchy/hierarchy_state.hpp says
// which). Version 1 was a positional tuple of native-order bytes; it is
// refused with a message that says to rebuild.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/state_sections.hpp"
#include "hierarchy/hierarchy_state.hpp"
#include "module/hierarchy_handle.hpp"

namespace routelace::bind {

namespace {

constexpr long kFormatVersion = 2;
constexpr const char* kVersionKey = "format_version";

std::string type_name(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

[[noreturn]] void refuse(const std::string& what) { throw py::value_error("invalid hierarchy state: " + what); }

void check_version(py::handle state) {
  if (PyTuple_Check(state.ptr()))
    refuse("a tuple is the format of routelace before format_version 2; build the hierarchy again");
  if (!PyDict_Check(state.ptr())) throw py::type_error("hierarchy state must be a dict, not " + type_name(state));
  PyObject* version = PyDict_GetItemString(state.ptr(), kVersionKey);  // borrowed; no Python code runs
  if (!version) refuse(std::string("it has no '") + kVersionKey + "' entry");
  if (!PyLong_CheckExact(version))
    throw py::type_error(std::string("hierarchy state '") + kVersionKey + "' must be an int, not " +
                         type_name(version));
  int overflow = 0;
  long long number = PyLong_AsLongLongAndOverflow(version, &overflow);
  if (overflow != 0 || number != kFormatVersion)
    refuse("unsupported format version " + py::str(version).cast<std::string>() + "; this routelace reads version " +
           std::to_string(kFormatVersion));
}

// Copies of the entries' bytes: the reader then owns what it reads, whatever
// Python code the conversions run.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> copy_entries(py::handle state) {
  py::list items = py::reinterpret_steal<py::list>(PyDict_Items(state.ptr()));
  if (!items) throw py::error_already_set();
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries;
  for (py::handle item : items) {
    py::handle key = PyTuple_GET_ITEM(item.ptr(), 0);
    py::handle value = PyTuple_GET_ITEM(item.ptr(), 1);
    if (!PyUnicode_Check(key.ptr())) throw py::type_error("hierarchy state keys must be str, not " + type_name(key));
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(key.ptr(), &size);
    if (!text) throw py::error_already_set();
    std::string name(text, static_cast<std::size_t>(size));
    if (name == kVersionKey) continue;
    if (!PyBytes_Check(value.ptr()))
      throw py::type_error("hierarchy state entry '" + name + "' must be bytes, not " + type_name(value));
    const auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(value.ptr()));
    entries.emplace_back(std::move(name), std::vector<std::uint8_t>(data, data + PyBytes_GET_SIZE(value.ptr())));
  }
  return entries;
}

}  // namespace

py::dict hierarchy_state(const HierarchyData& data) {
  StateWriter writer;
  save_hierarchy_state(data, writer);
  py::dict state;
  state[kVersionKey] = kFormatVersion;
  for (StateSection& section : writer.sections())
    state[py::str(section.name)] = py::bytes(reinterpret_cast<const char*>(section.bytes.data()), section.bytes.size());
  return state;
}

HierarchyHandle restore_hierarchy(const py::object& state) {
  check_version(state);
  auto entries = copy_entries(state);
  HierarchyData data;
  try {
    StateReader reader;
    for (const auto& [name, bytes] : entries) reader.add(name, bytes);
    data = load_hierarchy_state(reader);
  } catch (const StateError& error) {
    refuse(error.what());
  }
  HierarchyHandle handle;
  handle.core = std::make_shared<const ContractionHierarchy>(std::move(data));
  handle.graph = py::none();
  return handle;
}

}  // namespace routelace::bind
