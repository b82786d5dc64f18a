// Included first by every binding file: the one container that crosses into
// Python as a bound object rather than a copy. Node lists and cost maps stay
// plain Python lists and dicts.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "common/types.hpp"

PYBIND11_MAKE_OPAQUE(routelace::PathMap)
