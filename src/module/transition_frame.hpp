// The transition table handed to Python: a dict of six numpy columns, or a
// pandas DataFrame built from it in one call.
#pragma once

#include "mapmatch/transition.hpp"
#include "module/opaque.hpp"

namespace routelace::bind {

namespace py = pybind11;

// {"f", "t", "fl", "tl": int32 arrays, "gap", "rt": float64 arrays}, keys in
// that order, every array a copy of its column.
py::dict transition_arrays(const TransitionColumns& columns);

// pandas_module.DataFrame({"f", "t", "fl", "tl": int32 arrays, "gap", "rt":
// float64 arrays}), keys in that order, every array a copy of its column.
py::object transition_frame(const py::object& pandas_module, const TransitionColumns& columns);

}  // namespace routelace::bind
