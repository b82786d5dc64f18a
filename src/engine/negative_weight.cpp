/*
 * Builds the message of the negative-weight error and throws it. The WeightView overload only
 * passes on its weight name; the other turns both dense indices back into node IDs, so that the
 * message names the link by its IDs.
 */
#include "engine/negative_weight.hpp"

#include <sstream>
#include <stdexcept>

namespace routelace {

void throw_negative_weight(const CGraph& graph, const WeightView& adjacency, NodeIndex tail, NodeIndex head,
                           double weight) {
  throw_negative_weight(graph, adjacency.weight_name, tail, head, weight);
}

void throw_negative_weight(const CGraph& graph, const std::string& weight_name, NodeIndex tail, NodeIndex head,
                           double weight) {
  std::ostringstream message;
  message << "negative weight " << weight << " of '" << weight_name << "' on link " << graph.node_at(tail) << " -> "
          << graph.node_at(head) << ": shortest paths need non-negative weights";
  throw NegativeWeightError(message.str());
}

}  // namespace routelace
