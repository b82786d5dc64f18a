// The error a search raises when it meets a link of negative weight:
// shortest paths are undefined there, and a negative cycle would never end.
#pragma once

#include "engine/graph_algorithms.hpp"

namespace routelace {

[[noreturn]] void throw_negative_weight(const CGraph& graph, const WeightView& adjacency,
                                        NodeIndex tail, NodeIndex head, double weight);

}  // namespace routelace
