// The tree engine of small networks: Dijkstra searches over the assignment's
// own copy of the links, each node's links into non-zones first and into
// zones after (zones end trips, so they are set but never queued), with the
// class's costs gathered into that copy once per reweight.
//
// Where memory allows it keeps every origin's last tree and starts the next
// load from it: costs are recomputed along the old tree, one pass over the
// links lowers what the new costs shorten, and a Dijkstra search from the
// lowered nodes settles the rest. Late in an equilibration few trees change,
// so most loads cost a pass over the links instead of a heap per node.
#pragma once

#include <cstddef>
#include <memory>

#include "assignment/problem.hpp"
#include "assignment/tree_engine.hpp"

namespace routelace::assignment {

// Above this many bytes of kept trees (8 per node per origin and class),
// every tree is grown afresh.
inline constexpr std::size_t kKeptTreeBudget = std::size_t{256} << 20;

// keep_trees false grows every tree afresh (a single load gains nothing).
std::unique_ptr<TreeEngine> make_dijkstra_trees(const Problem& problem, bool keep_trees,
                                                std::size_t budget_bytes = kKeptTreeBudget);

}  // namespace routelace::assignment
