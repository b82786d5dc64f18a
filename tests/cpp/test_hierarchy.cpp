// The hierarchy layer: a contracted graph answers as the Dijkstra kernels do,
// point to point, one to all and as a matrix.
#include <limits>
#include <vector>

#include "check.hpp"
#include "engine/dijkstra.hpp"
#include "engine/weight_select.hpp"
#include "hierarchy/contraction.hpp"
#include "hierarchy/contraction_hierarchy.hpp"
#include "hierarchy/snapshot.hpp"
#include "small_graphs.hpp"

namespace {

using namespace routelace;

const double kInf = std::numeric_limits<double>::infinity();

// Three kinds of query on one hierarchy are held against the same Dijkstra row. They are compared
// with a tolerance, since a hierarchy may add up the same weights in another order.
void the_hierarchy_agrees_with_dijkstra() {
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    GraphAlgorithms graph;
    check::draw_random(graph, 80, 240, seed);
    ContractionHierarchy hierarchy(contract_snapshot(take_snapshot(graph, "w"), 2));
    WeightView view = select_index_adjacency(graph, "w");
    search_workspace ws;
    // Nodes come in index order and are all in the graph, so no query here meets an unknown ID.
    NodeList nodes = graph.index_to_node();
    std::vector<double> cells(nodes.size() * nodes.size());
    hierarchy.cost_matrix(nodes, nodes, kInf, 2, cells);
    std::vector<double> one_to_all(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      CostList row = dijkstra_costs(graph, view, {nodes[i]}, kNoTarget, kInf, ws);
      CostMap costs(row.begin(), row.end());
      // The buffer has one slot per node, addressed by node index, and is reused for each start; a
      // slot left unwritten would keep the previous start's cost.
      hierarchy.single_source_cost(nodes[i], one_to_all);
      for (std::size_t j = 0; j < nodes.size(); ++j) {
        auto found = costs.find(nodes[j]);
        // Dijkstra omits unreached nodes where the hierarchy reports infinity. The equality test
        // inside near() lets two infinities match, as their difference is NaN.
        double expected = found == costs.end() ? kInf : found->second;
        CHECK(check::near(hierarchy.shortest_path_cost(nodes[i], nodes[j]), expected));
        CHECK(check::near(cells[i * nodes.size() + j], expected));
        CHECK(check::near(one_to_all[static_cast<std::size_t>(*graph.index_of(nodes[j]))], expected));
      }
    }
  }
}

void an_unknown_node_is_refused() {
  GraphAlgorithms graph;
  check::draw_line_with_bypass(graph);
  ContractionHierarchy hierarchy(contract_snapshot(take_snapshot(graph, "w"), 1));
  // An ID outside the graph throws here, whereas the Dijkstra kernels skip an unknown start.
  CHECK_THROWS(std::invalid_argument, hierarchy.shortest_path_cost(1, 77));
  // The route must name the nodes passed on the way, 1 and 2 included, even where contraction has
  // joined links into a shortcut. Its cost is 2 + 1 + 1 = 4.
  auto [cost, route] = hierarchy.shortest_path(4, 3);
  CHECK(cost == 4.0);
  CHECK(route == NodeList{4, 1, 2, 3});
}

}  // namespace

int main() {
  the_hierarchy_agrees_with_dijkstra();
  an_unknown_node_is_refused();
  return check::report("hierarchy");
}
