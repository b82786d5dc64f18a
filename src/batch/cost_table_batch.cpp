/*
 * Runs one Dijkstra search per start and hands each its own slice of the caller's buffer to fill.
 */
#include "batch/cost_table_batch.hpp"

#include "batch/batch_scheme.hpp"

namespace routelace {

void batch_cost_rows(const GraphAlgorithms& graph, const WeightView& adjacency, const NodeList& starts, double cut_off,
                     std::size_t workers, std::span<double> rows, Interrupt& interrupt) {
  const auto width = static_cast<std::size_t>(graph.node_count());
  run_batch(
      starts.size(), workers, interrupt, [&] { return graph.lease_workspace(); },
      [&](std::size_t i, WorkspacePool::Lease& lease) {
        // With a width of 4, start 2 owns entries 8 to 11; slices never overlap, so workers need
        // no lock.
        dijkstra_cost_row(graph, adjacency, NodeList{starts[i]}, cut_off, lease->search, rows.subspan(i * width, width),
                          &interrupt);
      });
}

}  // namespace routelace
