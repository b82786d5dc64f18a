// The point-to-point query behind shortest_path_cost/_path/_all: one
// bidirectional search with nothing blocked and no cost bound.
#pragma once

#include <string>

#include "common/interrupt.hpp"
#include "engine/graph_algorithms.hpp"

namespace routelace {

struct cost_path_pair {
  double cost;
  NodeList path;
};

// Raises std::runtime_error "source node not in graph" / "target node not in
// graph" for nodes that are not keys of the ordinary link map (source tested
// first), and "not find path" when no path exists. With an interrupt, the
// search throws Interrupted once a stop is requested.
cost_path_pair shortest_path_search(const GraphAlgorithms& graph, NodeId source, NodeId target,
                                    const std::string& weight_name, Interrupt* interrupt = nullptr);

}  // namespace routelace
