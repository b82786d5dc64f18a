// Weight selection: a weight name picks the views of the slot with exactly
// that name; any other name (the empty default included) picks the fallbacks.
// Selections run on the calling thread before any search starts; the views
// stay valid and unchanged for the whole query.
#pragma once

#include <string>

#include "engine/graph_algorithms.hpp"

namespace routelace {

// Index view of the named weight, or unit weights over the ordinary links.
WeightView select_index_adjacency(const GraphAlgorithms& graph, const std::string& weight_name);
// Forward (successor) view of the named weight, or the attribute-or-1.0 fallback.
WeightView select_out_adjacency(const GraphAlgorithms& graph, const std::string& weight_name);
// Reverse (predecessor) view of the named weight, or the attribute-or-1.0 fallback.
WeightView select_in_adjacency(const GraphAlgorithms& graph, const std::string& weight_name);

}  // namespace routelace
