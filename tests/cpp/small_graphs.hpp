// Graphs the layer tests above the graph share: a hand-drawn one with known
// costs and a seeded random one for the cross-checks.
#pragma once

#include <cstdint>
#include <random>

#include "engine/graph_algorithms.hpp"

namespace routelace::check {

//   1 --1--> 2 --1--> 3
//    \_______5_______^     4 --2--> 1      9 (alone)
inline void draw_line_with_bypass(CGraph& graph) {
  graph.add_edge_impl(1, 2, AttributeMap{{"w", 1.0}});
  graph.add_edge_impl(2, 3, AttributeMap{{"w", 1.0}});
  graph.add_edge_impl(1, 3, AttributeMap{{"w", 5.0}});
  graph.add_edge_impl(4, 1, AttributeMap{{"w", 2.0}});
  graph.add_edge_impl(9, 9, AttributeMap{{"w", 1.0}});
}

inline void draw_random(CGraph& graph, int nodes, int links, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> node(0, nodes - 1);
  std::uniform_int_distribution<int> weight(1, 9);
  for (int k = 0; k < links; ++k)
    graph.add_edge_impl(node(random), node(random), AttributeMap{{"w", static_cast<double>(weight(random))}});
}

}  // namespace routelace::check
