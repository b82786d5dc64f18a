// Contraction of a graph snapshot into a hierarchy (Geisberger et al. 2008):
// nodes are contracted in order of an edge-difference priority, and a
// shortcut u -> w replaces u -> v -> w only where a witness search finds no
// path from u to w avoiding v that is as short. Centroids stay out of the
// contraction; their links are kept beside the hierarchy for the queries.
#pragma once

#include <cstdint>

#include "common/interrupt.hpp"
#include "hierarchy/hierarchy_data.hpp"
#include "hierarchy/snapshot.hpp"

namespace routelace {

// Builds the hierarchy of `snapshot` on `num_thread` threads (below 1 counts
// as 1). Nodes are contracted in rounds of independent sets (no two adjacent),
// each node a local priority minimum among its neighbours, so the witness
// searches of one round run side by side; the hierarchy is the same for every
// thread count. Touches nothing but its arguments: safe without the
// interpreter lock.
// With an interrupt, the calling thread reaches its checkpoint between
// chunks of work and the workers stop once it asks them to; Interrupted is
// thrown then.
HierarchyData contract_snapshot(GraphSnapshot snapshot, std::int64_t num_thread);
HierarchyData contract_snapshot(GraphSnapshot snapshot, std::int64_t num_thread, Interrupt& interrupt);

}  // namespace routelace
