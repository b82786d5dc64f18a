// Shared by the two binding files of the customizable hierarchy.
#pragma once

#include "module/cch_handles.hpp"
#include "module/reduce_by_state.hpp"

namespace routelace::bind {

// The point queries and the labelled queries of CustomizedHierarchy.
void register_point_queries(py::class_<CustomizedHandle>& cls);
void register_labelled_queries(py::class_<CustomizedHandle>& cls);

}  // namespace routelace::bind
