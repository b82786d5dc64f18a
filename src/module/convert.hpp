// Argument conversion shared by every binding. Each function applies
// pybind11's converting cast for its kind and, when the object is refused,
// throws pybind11's cast error, whose text names the argument's type.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "module/opaque.hpp"

namespace routelace::convert {

namespace py = pybind11;

// int, bool, objects with __index__, or numbers int() accepts; 32-bit range.
NodeId to_int(py::handle value);
// Objects float() accepts.
double to_real(py::handle value);
// str (as UTF-8), bytes or bytearray.
std::string to_text(py::handle value);
// Any sequence but str and bytes, every element an integer.
NodeList to_node_list(py::handle value);
// Any sequence but str and bytes, every element a node list.
GroupList to_group_list(py::handle value);
// True, False, None or any object with a clean truth value.
bool to_flag(py::handle value);
// A dict whose keys convert as integers (floats refused) and values as reals.
std::unordered_map<std::int32_t, double> to_distance_map(py::handle value);
// A dict of text keys and real values; the first of two keys that convert to
// the same text wins. Refusals name the dict's type.
AttributeMap to_attribute_map(py::handle value);

// The error pybind11 raises for a refused conversion of value.
[[noreturn]] void refuse(py::handle value);

}  // namespace routelace::convert
