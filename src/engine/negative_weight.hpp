// The error a search raises when it meets a link of negative weight:
// shortest paths are undefined there, and a negative cycle would never end.
#pragma once

#include <string>

#include "engine/graph_algorithms.hpp"

namespace routelace {

[[noreturn]] void throw_negative_weight(const CGraph& graph, const WeightView& adjacency,
                                        NodeIndex tail, NodeIndex head, double weight);
// The same error for a search over an adjacency of its own (the cost matrix).
[[noreturn]] void throw_negative_weight(const CGraph& graph, const std::string& weight_name,
                                        NodeIndex tail, NodeIndex head, double weight);

}  // namespace routelace
