// The error a search raises when it meets a link of negative weight:
// shortest paths are undefined there, and a negative cycle would never end.
#pragma once

#include <stdexcept>
#include <string>

#include "engine/graph_algorithms.hpp"

namespace routelace {

// Its own type so that callers which swallow other search errors (the spur
// searches of Yen's algorithm) can let this one through.
class NegativeWeightError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

[[noreturn]] void throw_negative_weight(const CGraph& graph, const WeightView& adjacency, NodeIndex tail,
                                        NodeIndex head, double weight);
// The same error for a search over an adjacency of its own (the cost matrix).
[[noreturn]] void throw_negative_weight(const CGraph& graph, const std::string& weight_name, NodeIndex tail,
                                        NodeIndex head, double weight);

}  // namespace routelace
