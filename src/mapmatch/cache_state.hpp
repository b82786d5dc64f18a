// The two result caches of the map-matching graph as named arrays (see
// common/state_sections.hpp), for pickling alongside the graph store.
#pragma once

#include <cstdint>

#include "common/state_sections.hpp"
#include "mapmatch/result_cache.hpp"

namespace routelace {

// Appends both caches' sections to out, every entry exactly as it stands.
void save_cache_state(const LanecastCaches& caches, StateWriter& out);

// Reads both caches from in, for a graph of graph_nodes nodes (dense trees
// are indexed by node index). Every entry is checked (lengths against each
// other, no origin and no node of an entry twice, predecessors in range and
// free of cycles, override heads increasing); anything wrong throws
// StateError.
LanecastCaches load_cache_state(StateReader& in, std::int32_t graph_nodes);

}  // namespace routelace
