// The engine layer: weight selection and the Dijkstra kernels, checked on a
// drawn graph and against Bellman-Ford relaxation on random ones.
#include <limits>
#include <vector>

#include "check.hpp"
#include "engine/dijkstra.hpp"
#include "engine/weight_select.hpp"
#include "small_graphs.hpp"

namespace {

using namespace routelace;

const double kInf = std::numeric_limits<double>::infinity();

CostMap as_map(const CostList& costs) { return CostMap(costs.begin(), costs.end()); }

void costs_paths_and_cut_off_on_the_drawn_graph() {
  GraphAlgorithms graph;
  check::draw_line_with_bypass(graph);
  // The view is selected once the graph is complete, and one workspace serves the searches below,
  // so anything a search left behind would show up in the next result.
  WeightView view = select_index_adjacency(graph, "w");
  search_workspace ws;
  // From 4, node 1 costs 2 and node 2 costs 3; node 3 costs 4 through 2, against 2 + 5 = 7 over
  // the bypass. Node 9 is unreached and has no entry at all, not an infinite one.
  CHECK(as_map(dijkstra_costs(graph, view, {4}, kNoTarget, kInf, ws)) == CostMap{{4, 0}, {1, 2}, {2, 3}, {3, 4}});
  // cut_off is inclusive
  CHECK(as_map(dijkstra_costs(graph, view, {4}, kNoTarget, 3.0, ws)) == CostMap{{4, 0}, {1, 2}, {2, 3}});
  // The route through 2 costs 2 and beats the direct link at 5, although the direct one has fewer
  // links.
  PathMap paths = dijkstra_paths(graph, view, {1}, Target{3}, kInf, ws);
  CHECK(paths[3] == NodeList{1, 2, 3});
  // A start node without an index is skipped.
  CHECK(dijkstra_costs(graph, view, {77}, kNoTarget, kInf, ws).empty());
}

// Relaxes every link until nothing changes: the costs any search must give.
CostMap relaxed_costs(const CGraph& graph, NodeId start) {
  std::vector<double> cost(static_cast<std::size_t>(graph.node_count()), kInf);
  // The start must be in the graph, since the optional index is dereferenced unchecked; callers
  // test has_node first.
  cost[static_cast<std::size_t>(*graph.index_of(start))] = 0.0;
  for (bool changed = true; changed;) {
    changed = false;
    graph.for_each_link([&](const LinkRecord& link) {
      // Each link must carry "w". From an unreached tail the sum stays infinite, so the strict
      // comparison below never lowers a head from it.
      double through = cost[static_cast<std::size_t>(link.tail)] + *graph.find_attribute(link, "w");
      if (through < cost[static_cast<std::size_t>(link.head)]) {
        cost[static_cast<std::size_t>(link.head)] = through;
        changed = true;
      }
    });
  }
  // Unreached nodes are left out, because the search results compared with this map omit them too.
  CostMap reached;
  for (NodeIndex i = 0; i < graph.node_count(); ++i)
    if (cost[static_cast<std::size_t>(i)] < kInf) reached[graph.node_at(i)] = cost[static_cast<std::size_t>(i)];
  return reached;
}

// Exact equality is fair here: the drawn weights are whole numbers from 1 to 9, so sums taken in
// any order are the same doubles.
void dijkstra_agrees_with_relaxation() {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    GraphAlgorithms graph;
    check::draw_random(graph, 30, 90, seed);
    WeightView view = select_index_adjacency(graph, "w");
    search_workspace ws;
    for (NodeId start : {0, 7, 29})
      if (graph.has_node(start))
        CHECK(as_map(dijkstra_costs(graph, view, {start}, kNoTarget, kInf, ws)) == relaxed_costs(graph, start));
  }
}

void a_negative_weight_is_refused() {
  GraphAlgorithms graph;
  graph.add_edge_impl(1, 2, AttributeMap{{"w", -1.0}});
  search_workspace ws;
  // Selection sits inside the checked statement, so the test passes whether the weight is refused
  // while the view is selected or during the search.
  CHECK_THROWS(std::invalid_argument,
               dijkstra_costs(graph, select_index_adjacency(graph, "w"), {1}, kNoTarget, kInf, ws));
}

}  // namespace

int main() {
  costs_paths_and_cut_off_on_the_drawn_graph();
  dijkstra_agrees_with_relaxation();
  a_negative_weight_is_refused();
  return check::report("engine");
}
