#include "engine/cost_row.hpp"

#include <cassert>

namespace routelace {

void dijkstra_cost_row(const CGraph& graph, const WeightView& adjacency, const NodeList& starts,
                       double cut_off, search_workspace& ws, std::span<double> row) {
  assert(row.size() == static_cast<std::size_t>(graph.node_count()) && "one entry per node");
  run_dijkstra(graph, adjacency, starts, kNoTarget, cut_off, ws, Tracking::kCostsOnly);
  const double* dist = ws.dist.data();
  // The same test as for_each_reported: a NaN cut_off reports nothing.
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = dist[i] <= cut_off ? dist[i] : kInfinity;
}

}  // namespace routelace
