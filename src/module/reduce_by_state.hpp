// __reduce__ for the snapshot classes that pickle by __getstate__ and
// __setstate__: every protocol, 0 and 1 included, goes through that pair,
// since copyreg's protocol 0/1 path cannot create pybind11 types.
#pragma once

#include "module/opaque.hpp"

namespace routelace::bind {

template <class Class>
void add_reduce(Class& cls) {
  cls.def(
      "__reduce__",
      [](const pybind11::object& self) {
        pybind11::object newobj = pybind11::module_::import("copyreg").attr("__newobj__");
        return pybind11::make_tuple(newobj, pybind11::make_tuple(pybind11::type::of(self)),
                                    self.attr("__getstate__")());
      },
      "Pickles through __getstate__ and __setstate__ with every protocol.");
}

}  // namespace routelace::bind
