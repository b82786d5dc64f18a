/*
 * Spreads one-to-all cost searches over the batch scheme, cutting the dense matrix into disjoint
 * slices of node_count entries so that task i writes its row in place without locking.
 */
#include "batch/cost_rows.hpp"

#include "batch/batch_scheme.hpp"

namespace routelace {

void batch_cost_rows(const CGraph& graph, const WeightView& adjacency, const NodeList& starts, double cut_off,
                     std::size_t workers, std::span<double> rows) {
  const auto width = static_cast<std::size_t>(graph.node_count());
  run_batch(
      starts.size(), workers, [] { return search_workspace{}; },
      [&](std::size_t i, search_workspace& ws) {
        dijkstra_cost_row(graph, adjacency, NodeList{starts[i]}, cut_off, ws, rows.subspan(i * width, width));
      });
}

}  // namespace routelace
