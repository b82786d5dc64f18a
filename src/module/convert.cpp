// Conversions through pybind11's own casters, so that accepted values and
// error texts are exactly pybind11's.
#include "module/convert.hpp"

namespace routelace::convert {

void refuse(py::handle value) {
  throw py::cast_error("Unable to cast Python instance of type " +
                       static_cast<std::string>(py::str(py::type::handle_of(value))) +
                       " to C++ type '?' (#define PYBIND11_DETAILED_ERROR_MESSAGES or compile in "
                       "debug mode for details)");
}

template <class T>
static T load(py::handle value) {
  py::detail::make_caster<T> caster;
  if (!caster.load(value, true)) refuse(value);
  return py::detail::cast_op<T&&>(std::move(caster));
}

NodeId to_int(py::handle value) { return load<NodeId>(value); }
double to_real(py::handle value) { return load<double>(value); }
std::string to_text(py::handle value) { return load<std::string>(value); }
NodeList to_node_list(py::handle value) { return load<NodeList>(value); }
GroupList to_group_list(py::handle value) { return load<GroupList>(value); }
bool to_flag(py::handle value) { return load<bool>(value); }
std::unordered_map<std::int32_t, double> to_distance_map(py::handle value) {
  // Through DictArg, which holds each entry while converting it.
  return load<DictArg<std::unordered_map<std::int32_t, double>>>(value).value;
}

// Whether kept text can be handed back as str: the decoder that does so decides.
static bool reads_back_as_str(const std::string& text) {
  PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
  if (!decoded) {
    PyErr_Clear();
    return false;
  }
  Py_DECREF(decoded);
  return true;
}

std::string to_name(py::handle value) {
  std::string text = to_text(value);
  if (!PyUnicode_Check(value.ptr()) && !reads_back_as_str(text)) refuse(value);
  return text;
}

AttributeMap to_attribute_map(py::handle value) {
  if (!PyDict_Check(value.ptr())) refuse(value);
  AttributeMap attributes;
  attributes.reserve(static_cast<std::size_t>(PyDict_Size(value.ptr())));
  PyObject* key = nullptr;
  PyObject* item = nullptr;
  Py_ssize_t pos = 0;
  // Keys and values are borrowed: hold them while converting, since a
  // value's __float__ may change the dict.
  while (PyDict_Next(value.ptr(), &pos, &key, &item)) {
    py::object held_key = py::reinterpret_borrow<py::object>(key);
    py::object held_item = py::reinterpret_borrow<py::object>(item);
    py::detail::make_caster<std::string> name;
    py::detail::make_caster<double> number;
    if (!name.load(held_key, true) || !number.load(held_item, true)) refuse(value);
    std::string text = py::detail::cast_op<std::string&&>(std::move(name));
    if (!PyUnicode_Check(held_key.ptr()) && !reads_back_as_str(text)) refuse(value);
    bool seen = false;
    for (const auto& entry : attributes)
      if (entry.first == text) {
        seen = true;
        break;
      }
    if (!seen) attributes.emplace_back(std::move(text), static_cast<double>(number));
  }
  return attributes;
}

}  // namespace routelace::convert
