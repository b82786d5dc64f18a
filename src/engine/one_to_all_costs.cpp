#include "engine/one_to_all_costs.hpp"

#include <algorithm>
#include <cassert>

namespace routelace {

void dijkstra_cost_row(const CGraph& graph, const WeightView& adjacency, const NodeList& starts, double cut_off,
                       search_workspace& ws, std::span<double> row, Interrupt* interrupt) {
  assert(row.size() == static_cast<std::size_t>(graph.node_count()) && "one entry per node");
  // The row is the search's cost array: no copy afterwards, and no reset of
  // the workspace's arrays.
  std::fill(row.begin(), row.end(), kInfinity);
  run_dijkstra_into(graph, adjacency, starts, cut_off, row, ws, interrupt);
  // Labels beyond cut_off are not reported; the same test as
  // for_each_reported, so a NaN cut_off reports nothing.
  if (!(cut_off >= kInfinity))
    for (double& cost : row) cost = cost <= cut_off ? cost : kInfinity;
}

}  // namespace routelace
