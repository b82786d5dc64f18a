/*
 * Turns transition columns into numpy arrays, gathers them in a dict, and can pass that dict on to
 * pandas.
 */
#include "module/transition_frame.hpp"

#include <pybind11/numpy.h>

namespace routelace::bind {

namespace {

// With no base object passed, pybind11 allocates and copies, so the array may outlive the vector.
template <class T>
py::array_t<T> column_copy(const std::vector<T>& column) {
  return py::array_t<T>(static_cast<py::ssize_t>(column.size()), column.data());
}

}  // namespace

py::dict transition_arrays(const TransitionColumns& columns) {
  py::dict frame;
  frame["f"] = column_copy(columns.f);
  frame["t"] = column_copy(columns.t);
  frame["fl"] = column_copy(columns.fl);
  frame["tl"] = column_copy(columns.tl);
  frame["gap"] = column_copy(columns.gap);
  frame["rt"] = column_copy(columns.rt);
  return frame;
}

// Taking the module as an argument keeps pandas from being imported here; a Python exception
// surfaces as py::error_already_set.
py::object transition_frame(const py::object& pandas_module, const TransitionColumns& columns) {
  return pandas_module.attr("DataFrame")(transition_arrays(columns));
}

}  // namespace routelace::bind
