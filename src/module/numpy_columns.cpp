/*
 * Prepares Python columns for read_ids, which copies raw bytes into native integers. A column goes
 * through one_dimensional first and then integer_column, which leaves it in native byte order. The
 * label is carried along only to word the errors.
 */
#include "module/numpy_columns.hpp"

namespace routelace::bind::columns {

std::string dtype_text(const py::array& array) { return py::str(array.dtype()).cast<std::string>(); }

bool native_order(const py::array& array) { return array.dtype().attr("isnative").cast<bool>(); }

py::array as_dtype(const py::array& array, const char* dtype) {
  return py::reinterpret_borrow<py::array>(array.attr("astype")(dtype));
}

// Judged by dtype alone, never by the values: an empty list, which numpy makes float64, is refused
// for int32 like any other float64 column.
bool safely_castable(const py::module_& numpy, const py::array& array, const char* dtype) {
  return numpy.attr("can_cast")(array.dtype(), dtype, "safe").cast<bool>();
}

py::array one_dimensional(const py::module_& numpy, py::handle values, const std::string& label) {
  py::object array = numpy.attr("asarray")(values);
  if (!py::isinstance<py::array>(array)) throw py::type_error(label + " is not an array");
  auto result = py::reinterpret_borrow<py::array>(array);
  if (result.ndim() != 1) throw py::value_error(label + " must be one-dimensional");
  return result;
}

py::array integer_column(const py::module_& numpy, const py::array& array, const std::string& label) {
  char kind = array.dtype().kind();
  // An int64 column is not narrowed here; read_ids finds values beyond 32 bits. Booleans have kind
  // 'b' and reach the safe cast below.
  if (kind == 'i' || kind == 'u') {
    if (native_order(array)) return array;
    return py::reinterpret_borrow<py::array>(array.attr("astype")(array.dtype().attr("newbyteorder")("=")));
  }
  if (safely_castable(numpy, array, "int32")) return as_dtype(array, "int32");
  throw py::type_error(label + " must hold integers, not " + dtype_text(array));
}

}  // namespace routelace::bind::columns
