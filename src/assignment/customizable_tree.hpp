// The tree engine on the customizable hierarchy. The topology is built once
// from the link table (link i of the hierarchy is link i of the table); each
// prepare() customizes it with the costs; each tree is a sweep for the
// costs of all nodes, then a breadth-first walk from the origin over the
// links whose head costs what their tail plus the link costs (to within
// 1e-12 relative: the sweep sums a route's links in another order). The walk
// takes each node's first such link in the order it meets them, so the tree
// is deterministic, acyclic even among zero-cost links, and its walk order is
// a topological order for loading. Should rounding ever leave a reachable
// node unmet, that origin's tree is grown by Dijkstra instead.
#pragma once

#include <memory>
#include <span>

#include "assignment/tree_engine.hpp"

namespace routelace::assignment {

std::unique_ptr<TreeEngine> make_customizable_engine(const LinkTable& table, std::span<const double> x,
                                                     std::span<const double> y, std::size_t workers,
                                                     Interrupt& interrupt);

}  // namespace routelace::assignment
