// Pickled state of the customizable hierarchy: a format version, a kind, the
// named little-endian sections (the links, the zones, the order, the node
// IDs; for a customized hierarchy also its metric) and the network's labels.
// Loading validates everything and rebuilds the topology from the order (a
// linear pass), never a new order or a new customization.
#pragma once

#include "module/cch_handles.hpp"

namespace routelace::bind {

py::tuple customizable_state(const CustomizableHandle& handle);
CustomizableHandle customizable_from_state(const py::object& state);
py::tuple customized_state(const CustomizedHandle& handle);
CustomizedHandle customized_from_state(const py::object& state);

}  // namespace routelace::bind
