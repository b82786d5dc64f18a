// Failed allocations reach Python as MemoryError, whichever layer saw them:
// a C++ container that cannot grow, a CPython constructor that returned
// NULL, or a numpy conversion that could not allocate its copy.
#pragma once

#include <pybind11/numpy.h>

#include "module/opaque.hpp"

namespace routelace::bind {

namespace py = pybind11;

// The module's own exception translator: std::length_error from the
// standard library (a container asked for more than it can ever hold, as
// reserve() does for a sequence whose __len__ is huge) raises MemoryError,
// while CapacityError, a limit of the graph's own, stays ValueError; and a pybind11 failure raised
// while CPython's MemoryError is pending keeps that MemoryError. Local to
// this module: other pybind11 modules in the process keep their own.
void register_allocation_errors();

// A list of size slots (to be filled with PyList_SET_ITEM); MemoryError when
// it cannot be allocated.
py::list new_list(std::size_t size);

// Array::ensure(value), except that a MemoryError is raised rather than read
// as "not convertible": the null array then always means a refused value.
template <class Array>
Array array_or_null(py::handle value) {
  try {
    return Array(py::reinterpret_borrow<py::object>(value));
  } catch (py::error_already_set& failed) {
    if (failed.matches(PyExc_MemoryError)) throw;
    return py::reinterpret_steal<Array>(py::handle());
  }
}

}  // namespace routelace::bind
