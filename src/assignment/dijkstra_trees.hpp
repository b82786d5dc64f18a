// The tree engine of small networks: a Dijkstra search per origin over the
// link table (grow_tree), under the class's cost per link, which is already
// one flat array in the order the search reads the links.
#pragma once

#include <memory>

#include "assignment/problem.hpp"
#include "assignment/tree_engine.hpp"

namespace routelace::assignment {

std::unique_ptr<TreeEngine> make_dijkstra_trees(const Problem& problem);

}  // namespace routelace::assignment
