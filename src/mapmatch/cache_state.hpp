// The two result caches of the map-matching graph as named arrays (see
// common/state_sections.hpp), for pickling alongside the graph store.
#pragma once

#include "common/state_sections.hpp"
#include "mapmatch/result_cache.hpp"

namespace routelace {

// Appends both caches' sections to out, every entry exactly as it stands.
void save_cache_state(const LanecastCaches& caches, StateWriter& out);

// Reads both caches from in. Every section is checked first (lengths
// against each other, no origin and no node of an entry twice); anything
// wrong throws StateError.
LanecastCaches load_cache_state(StateReader& in);

}  // namespace routelace
