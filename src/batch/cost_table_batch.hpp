// Many one-to-all searches whose costs go into the rows of one dense matrix,
// on the batch scheme: row i belongs to starts[i], whatever the number of
// workers.
#pragma once

#include <span>

#include "engine/graph_algorithms.hpp"
#include "engine/one_to_all_costs.hpp"

namespace routelace {

// rows holds starts.size() rows of node_count entries each; row i receives
// dijkstra_cost_row from {starts[i]}. Workers only write their own rows.
// Stops through `interrupt` as run_batch does.
void batch_cost_rows(const GraphAlgorithms& graph, const WeightView& adjacency, const NodeList& starts, double cut_off,
                     std::size_t workers, std::span<double> rows, Interrupt& interrupt);

}  // namespace routelace
