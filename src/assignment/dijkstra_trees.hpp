// The tree engine of small networks: a Dijkstra search per origin over the
// link table (grow_tree), under the class's cost per link, which is already
// one flat array in the order the search reads the links.
//
// Where memory allows it keeps each origin's order of settled nodes, and the
// next load first tries one pass of relaxations in that order, without a
// heap: under the slowly changing times of an equilibration the old order
// nearly always fits the new tree, which the pass detects exactly (see
// follow_order), and only where it does not is the tree grown afresh.
#pragma once

#include <cstddef>
#include <memory>

#include "assignment/problem.hpp"
#include "assignment/tree_engine.hpp"

namespace routelace::assignment {

// Above this many bytes of kept orders (4 per node per origin and class),
// every tree is grown afresh.
inline constexpr std::size_t kKeptOrderBudget = std::size_t{256} << 20;

// keep_orders false grows every tree afresh (a single load gains nothing).
std::unique_ptr<TreeEngine> make_dijkstra_trees(const Problem& problem, bool keep_orders,
                                                std::size_t budget_bytes = kKeptOrderBudget);

}  // namespace routelace::assignment
