// Shared by the two binding files of the customizable hierarchy.
#pragma once

#include "module/cch_handles.hpp"

namespace routelace::bind {

// Every pickle protocol, 0 and 1 included, goes through __getstate__ and
// __setstate__ (copyreg's protocol 0/1 path cannot create these types).
template <class Class>
void add_reduce(Class& cls) {
  cls.def(
      "__reduce__",
      [](const py::object& self) {
        py::object newobj = py::module_::import("copyreg").attr("__newobj__");
        return py::make_tuple(newobj, py::make_tuple(py::type::of(self)), self.attr("__getstate__")());
      },
      "Pickles through __getstate__ and __setstate__ with every protocol.");
}

// The point queries and the labelled queries of CustomizedHierarchy.
void register_point_queries(py::class_<CustomizedHandle>& cls);
void register_labelled_queries(py::class_<CustomizedHandle>& cls);

}  // namespace routelace::bind
