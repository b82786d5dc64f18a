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
// Text that is kept and handed back as str later: as to_text, but bytes that
// are not UTF-8 are refused, since they could never be handed back.
std::string to_name(py::handle value);
// Any sequence but str and bytes, every element an integer.
NodeList to_node_list(py::handle value);
// Any sequence but str and bytes, every element a node list.
GroupList to_group_list(py::handle value);
// True, False, None or any object with a clean truth value.
bool to_flag(py::handle value);
// A dict whose keys convert as integers (floats refused) and values as reals.
std::unordered_map<std::int32_t, double> to_distance_map(py::handle value);
// A dict of text keys and real values; the first of two keys that convert to
// the same text wins. A bytes key that is not UTF-8 is refused, since it could
// not be handed back as str. Refusals name the dict's type.
AttributeMap to_attribute_map(py::handle value);

// The error pybind11 raises for a refused conversion of value.
[[noreturn]] void refuse(py::handle value);

// A dict parameter converted into Map by the dispatcher. pybind11's own map
// caster borrows each key and value while it converts them, so a key whose
// __index__ empties the dict would free the value under it; this one holds
// both. Anything but a dict, or an entry that does not convert, is refused
// like any other argument (TypeError from the dispatcher).
template <class Map>
struct DictArg {
  Map value;
};

}  // namespace routelace::convert

namespace pybind11::detail {

template <class Map>
struct type_caster<routelace::convert::DictArg<Map>> {
  using Key = typename Map::key_type;
  using Value = typename Map::mapped_type;
  PYBIND11_TYPE_CASTER(routelace::convert::DictArg<Map>, const_name("dict[") + make_caster<Key>::name +
                                                             const_name(", ") + make_caster<Value>::name +
                                                             const_name("]"));

  bool load(handle src, bool convert) {
    if (!PyDict_Check(src.ptr())) return false;
    Map map;
    PyObject* key = nullptr;
    PyObject* item = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(src.ptr(), &pos, &key, &item)) {
      object held_key = reinterpret_borrow<object>(key);
      object held_item = reinterpret_borrow<object>(item);
      make_caster<Key> key_caster;
      make_caster<Value> value_caster;
      if (!key_caster.load(held_key, convert) || !value_caster.load(held_item, convert)) return false;
      map.emplace(cast_op<Key&&>(std::move(key_caster)), cast_op<Value&&>(std::move(value_caster)));
    }
    value.value = std::move(map);
    return true;
  }
};

}  // namespace pybind11::detail
