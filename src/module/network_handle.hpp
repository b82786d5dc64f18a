// What a Python routelace._core.NetworkCore holds: the shared, immutable
// network snapshot. Bindings of the classes built on a network (hierarchies,
// matchers, assignments) take a NetworkCore and keep the shared pointer, so a
// snapshot lives as long as anything that reads it.
#pragma once

#include <memory>

#include "module/opaque.hpp"
#include "network/network_snapshot.hpp"

namespace routelace::bind {

struct NetworkHandle {
  std::shared_ptr<const network::NetworkSnapshot> core;
};

// The snapshot of a NetworkCore argument; TypeError when the object was never
// initialised.
inline const std::shared_ptr<const network::NetworkSnapshot>& snapshot_of(const NetworkHandle& handle) {
  if (!handle.core) throw pybind11::type_error("NetworkCore object is not initialised");
  return handle.core;
}

}  // namespace routelace::bind
