#include "module/allocation.hpp"

#include <exception>
#include <stdexcept>
#include <typeinfo>

#include "common/capacity_error.hpp"

namespace routelace::bind {

void register_allocation_errors() {
  py::register_local_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const CapacityError&) {
      throw;  // a limit of the graph's own: ValueError, as pybind11 shows std::length_error
    } catch (const std::length_error& failed) {
      PyErr_SetString(PyExc_MemoryError, failed.what());
    } catch (const std::runtime_error& failed) {
      // pybind11 reports a NULL from CPython's constructors as a plain
      // runtime_error, leaving the MemoryError that caused it pending.
      if (typeid(failed) != typeid(std::runtime_error) || !PyErr_ExceptionMatches(PyExc_MemoryError)) throw;
    }
  });
}

py::list new_list(std::size_t size) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(size));
  if (!list) throw py::error_already_set();
  return py::reinterpret_steal<py::list>(list);
}

}  // namespace routelace::bind
