// The batch layer: the cost matrix's cells (equal IDs, unreachable, beyond
// cut_off, unknown, another method) and its agreement across thread counts.
#include <limits>
#include <vector>

#include "batch/cost_matrix.hpp"
#include "check.hpp"
#include "engine/dijkstra.hpp"
#include "engine/weight_select.hpp"
#include "small_graphs.hpp"

namespace {

using namespace routelace;

const double kInf = std::numeric_limits<double>::infinity();

std::vector<double> matrix(const GraphAlgorithms& graph, const NodeList& starts, const NodeList& ends,
                           const std::string& method, double cut_off, std::int64_t threads) {
  std::vector<double> cells(starts.size() * ends.size(), 0.5);
  Interrupt never;
  cost_matrix(graph, starts, ends, method, cut_off, "w", threads, cells, never);
  return cells;
}

void the_cells_of_the_drawn_graph() {
  GraphAlgorithms graph;
  check::draw_line_with_bypass(graph);
  // ends: reachable, unreachable, unknown, equal to the start
  CHECK(matrix(graph, {4}, {3, 9, 77, 4}, "Dijkstra", kInf, 1) == std::vector<double>{4.0, kInf, -1.0, 0.0});
  CHECK(matrix(graph, {4}, {3, 9, 2}, "Dijkstra", 3.0, 1) == std::vector<double>{-1.0, -1.0, 3.0});
  // Deliberate: any other method searches nothing.
  CHECK(matrix(graph, {4, 1}, {1, 1}, "BFS", kInf, 1) == std::vector<double>{-1.0, -1.0, 0.0, 0.0});
}

void threads_do_not_change_the_matrix() {
  GraphAlgorithms graph;
  check::draw_random(graph, 60, 200, 5);
  NodeList nodes;
  for (NodeId k = 0; k < 60; k += 2) nodes.push_back(k);
  std::vector<double> one = matrix(graph, nodes, nodes, "Dijkstra", kInf, 1);
  CHECK(matrix(graph, nodes, nodes, "Dijkstra", kInf, 3) == one);
  search_workspace ws;
  WeightView view = select_index_adjacency(graph, "w");
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!graph.has_node(nodes[i])) continue;
    CostList row = dijkstra_costs(graph, view, {nodes[i]}, kNoTarget, kInf, ws);
    CostMap costs(row.begin(), row.end());
    for (std::size_t j = 0; j < nodes.size(); ++j) {
      if (!graph.has_node(nodes[j])) continue;
      auto found = costs.find(nodes[j]);
      CHECK(one[i * nodes.size() + j] == (found == costs.end() ? kInf : found->second));
    }
  }
}

}  // namespace

int main() {
  the_cells_of_the_drawn_graph();
  threads_do_not_change_the_matrix();
  return check::report("batch");
}
