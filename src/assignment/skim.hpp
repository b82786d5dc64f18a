// Skims along a solution's shortest paths: for every pair of the given
// origins and destinations, the generalized cost of its shortest path under
// the given link costs and the sums of other link attributes along that path.
#pragma once

#include <span>
#include <vector>

#include "assignment/problem.hpp"
#include "common/interrupt.hpp"

namespace routelace::assignment {

// Returns 1 + attributes.size() matrices, each origins x destinations in
// row-major order: the path cost under link_cost first, then each
// attribute's sum along that path. Unreachable pairs hold +inf. One tree per
// origin, on `workers` threads.
std::vector<std::vector<double>> skim_paths(const Problem& problem, std::span<const double> link_cost,
                                            const std::vector<std::span<const double>>& attributes,
                                            std::span<const NodeIndex> origins, std::span<const NodeIndex> destinations,
                                            std::size_t workers, Interrupt& interrupt);

}  // namespace routelace::assignment
