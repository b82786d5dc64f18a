// What a Python routelace.ContractionHierarchy holds, shared by the bindings
// that take one: the immutable hierarchy, and a weak reference to the graph
// it came from with the graph's edit version at that time (for is_current).
#pragma once

#include <cstdint>
#include <memory>

#include "graph/cgraph.hpp"
#include "hierarchy/contraction_hierarchy.hpp"
#include "module/opaque.hpp"

namespace routelace::bind {

namespace py = pybind11;

struct HierarchyHandle {
  std::shared_ptr<const ContractionHierarchy> core;
  py::object graph;  // weakref, or None after unpickling
  std::uint64_t graph_version = 0;
};

// A ContractionHierarchy argument (or `self`). An object made by
// ContractionHierarchy.__new__ alone has no C++ value yet, and pybind11 would
// hand a method uninitialised storage; the caster hands it nullptr instead.
struct HierarchySelf {
  const HierarchyHandle* handle = nullptr;
};

inline const ContractionHierarchy& core_of(HierarchySelf self) {
  if (!self.handle || !self.handle->core) throw py::type_error("ContractionHierarchy object is not initialised");
  return *self.handle->core;
}

// The graph the hierarchy was built from, while it exists (else None).
inline py::object source_graph(const HierarchyHandle& handle) {
  return handle.graph.is_none() ? py::none() : handle.graph();
}

// The pickled state of a hierarchy: a dict led by "format_version", then one
// bytes entry per named array (bind_hierarchy_state.cpp).
py::dict hierarchy_state(const HierarchyData& data);
// A hierarchy from such a state, validated completely first; ValueError or
// TypeError for anything else, an older format included.
HierarchyHandle restore_hierarchy(const py::object& state);

// True while the graph the hierarchy was built from exists and has not been
// edited since.
inline bool is_current(const HierarchyHandle& handle) {
  py::object graph = source_graph(handle);
  return !graph.is_none() && graph.cast<const CGraph&>().edit_version() == handle.graph_version;
}

}  // namespace routelace::bind

namespace pybind11::detail {

template <>
struct type_caster<routelace::bind::HierarchySelf> {
  PYBIND11_TYPE_CASTER(routelace::bind::HierarchySelf, const_name("routelace.ContractionHierarchy"));

  bool load(handle src, bool) {
    using routelace::bind::HierarchyHandle;
    if (!isinstance<HierarchyHandle>(src)) return false;
    auto* inst = reinterpret_cast<instance*>(src.ptr());
    auto v_h = inst->get_value_and_holder(get_type_info(typeid(HierarchyHandle)), false);
    value.handle = (v_h && v_h.holder_constructed()) ? static_cast<HierarchyHandle*>(v_h.value_ptr()) : nullptr;
    return true;
  }
};

}  // namespace pybind11::detail
