// The contraction hierarchy as named arrays (see common/state_sections.hpp),
// for pickling: one column per field of the arc records, so that the state
// has no padding and no native layout. Loading checks the whole state (see
// validate_hierarchy) before a hierarchy is built from it.
#pragma once

#include "common/state_sections.hpp"
#include "hierarchy/hierarchy_data.hpp"

namespace routelace {

// Appends the hierarchy's sections to out.
void save_hierarchy_state(const HierarchyData& data, StateWriter& out);

// The hierarchy held by the sections of in; every section is taken, and
// anything wrong throws StateError naming the first fault.
HierarchyData load_hierarchy_state(StateReader& in);

}  // namespace routelace
