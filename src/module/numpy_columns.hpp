// The rules of reading a column handed in as a numpy array (or anything
// numpy can view as one), shared by the bulk loaders and the candidate
// table: one dimension, integer columns kept at their width and range-checked
// to 32 bits when read, other dtypes through numpy's safe cast. Every error
// names the column by the label its caller gives ("column 'w'", ...).
#pragma once

#include <pybind11/numpy.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "module/opaque.hpp"

namespace routelace::bind::columns {

namespace py = pybind11;

std::string dtype_text(const py::array& array);
bool native_order(const py::array& array);
py::array as_dtype(const py::array& array, const char* dtype);
bool safely_castable(const py::module_& numpy, const py::array& array, const char* dtype);

// numpy.asarray(values): TypeError unless it is an array, ValueError unless
// it has one dimension.
py::array one_dimensional(const py::module_& numpy, py::handle values, const std::string& label);

// Integer dtypes keep their width, byte-swapped ones brought to native
// order; others go through numpy's safe cast to int32, or TypeError.
py::array integer_column(const py::module_& numpy, const py::array& array, const std::string& label);

inline const char* element(const py::array& array, std::size_t i) {
  return static_cast<const char*>(array.data()) + static_cast<std::ptrdiff_t>(i) * array.strides(0);
}

template <class T, class Store>
void read_ids_as(const py::array& array, const std::string& label, Store& store) {
  const auto count = static_cast<std::size_t>(array.shape(0));
  for (std::size_t i = 0; i < count; ++i) {
    T value;
    std::memcpy(&value, element(array, i), sizeof value);
    if (!std::in_range<std::int32_t>(value))
      throw std::overflow_error(label + " holds " + std::to_string(value) + ", which does not fit in 32 bits");
    store(i, static_cast<std::int32_t>(value));
  }
}

template <class Signed, class Unsigned, class Store>
void read_ids_of_width(const py::array& array, const std::string& label, Store& store) {
  if (array.dtype().kind() == 'i')
    read_ids_as<Signed>(array, label, store);
  else
    read_ids_as<Unsigned>(array, label, store);
}

// Calls store(i, id) for every element of a column integer_column returned,
// each value range-checked to 32 bits (OverflowError naming it).
template <class Store>
void read_ids(const py::array& array, const std::string& label, Store&& store) {
  switch (array.itemsize()) {
    case 1:
      return read_ids_of_width<std::int8_t, std::uint8_t>(array, label, store);
    case 2:
      return read_ids_of_width<std::int16_t, std::uint16_t>(array, label, store);
    case 4:
      return read_ids_of_width<std::int32_t, std::uint32_t>(array, label, store);
    case 8:
      return read_ids_of_width<std::int64_t, std::uint64_t>(array, label, store);
    default:
      throw py::type_error(label + " has an unsupported integer dtype " + dtype_text(array));
  }
}

}  // namespace routelace::bind::columns
