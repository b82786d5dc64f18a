// The metric-independent elimination order: nested dissection by inertial
// flow (Schild and Sommer). A piece of the network is projected onto four
// directions; for each, the first and last quarter along it become source and
// sink of a unit-capacity maximum flow, and the smallest cut of the four gives
// a separator. Separators rank above both sides, recursively, so that the
// contracted topology stays small. Without node coordinates the projections
// use pseudo-coordinates: hop distances from two far-apart nodes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/interrupt.hpp"

namespace routelace::cch {

// An undirected simple graph in CSR form over dense nodes (no self-loops, no
// repeated neighbours, every edge listed from both ends).
struct UndirectedGraph {
  std::vector<std::int64_t> begin;  // node_count + 1
  std::vector<std::int32_t> neighbour;
  std::int32_t node_count() const { return static_cast<std::int32_t>(begin.size()) - 1; }
};

// From directed links; nodes flagged in `excluded` (may be empty) and
// self-loops are left out.
UndirectedGraph undirected_graph(std::int32_t node_count, std::span<const std::int32_t> tail,
                                 std::span<const std::int32_t> head, std::span<const std::uint8_t> excluded);

// Hop distances from two far-apart nodes of each component, as x and y.
void pseudo_coordinates(const UndirectedGraph& graph, std::vector<double>& x, std::vector<double>& y);

// order[k] is the node eliminated k-th; nodes flagged in `excluded` are left
// out, so order holds the others only. Independent pieces are cut on
// num_thread threads; the order does not depend on num_thread.
std::vector<std::int32_t> dissection_order(const UndirectedGraph& graph, std::span<const double> x,
                                           std::span<const double> y, std::span<const std::uint8_t> excluded,
                                           std::int64_t num_thread, Interrupt* interrupt);

}  // namespace routelace::cch
