// The index-based Dijkstra kernels. All share one search loop over the
// selected index adjacency: start nodes without an index are skipped; a
// target stops the search when it is popped (nodes then still in the queue
// are reported with their best cost so far); cut_off is inclusive. Results
// cover the labelled nodes with a cost not above cut_off, in index order.
// A link of negative weight met by a search raises std::invalid_argument.
// With an interrupt, a search reaches a checkpoint every few thousand heap
// pops and throws Interrupted there once a stop is requested.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "common/interrupt.hpp"
#include "common/types.hpp"
#include "engine/graph_algorithms.hpp"
#include "engine/search_workspace.hpp"

namespace routelace {

// (node ID, cost) pairs in increasing order of node index.
using CostList = std::vector<std::pair<NodeId, Cost>>;

// What a search records besides costs: predecessors cost one more store per
// improved label, so searches that report costs only leave ws.pred alone.
enum class Tracking { kCostsOnly, kPaths };

// Runs the shared search loop into ws. With Tracking::kPaths, paths are read
// back from ws.pred.
void run_dijkstra(const CGraph& graph, const WeightView& adjacency, const NodeList& starts, Target target,
                  double cut_off, search_workspace& ws, Tracking tracking = Tracking::kPaths,
                  Interrupt* interrupt = nullptr);

// The same search, costs only and no target, with dist (one entry per node,
// all +infinity on entry) as its cost array: on return dist holds every
// label, the ones beyond cut_off included. Only ws's queue is used; its cost
// arrays are left as they were.
void run_dijkstra_into(const CGraph& graph, const WeightView& adjacency, const NodeList& starts, double cut_off,
                       std::span<double> dist, search_workspace& ws, Interrupt* interrupt = nullptr);

// Sorts node indices below `bound` in increasing order, in time linear in
// their number (radix passes), so that ordering a bounded search's nodes
// costs what the search reached.
void sort_node_indices(std::vector<NodeIndex>& indices, std::size_t bound);

// Calls fn(node_index, cost) for every reported node, in index order.
template <class Fn>
void for_each_reported(const search_workspace& ws, double cut_off, Fn&& fn);

// Costs only. No early return when the target is a start node.
CostList dijkstra_costs(const CGraph& graph, const WeightView& adjacency, const NodeList& starts, Target target,
                        double cut_off, search_workspace& ws, Interrupt* interrupt = nullptr);
// Paths only. Returns {target: [target]} at once when target is a start node.
PathMap dijkstra_paths(const CGraph& graph, const WeightView& adjacency, const NodeList& starts, Target target,
                       double cut_off, search_workspace& ws, Interrupt* interrupt = nullptr);
// Costs and paths. Returns cost {target: 0.0}, paths {target: [target]} at
// once when target is a start node.
dis_and_path dijkstra_all(const CGraph& graph, const WeightView& adjacency, const NodeList& starts, Target target,
                          double cut_off, search_workspace& ws, Interrupt* interrupt = nullptr);

// The Python-level target convention: -1 names node -1 when the graph has it,
// and otherwise means no target.
Target python_target(const CGraph& graph, NodeId target);

template <class Fn>
void for_each_reported(const search_workspace& ws, double cut_off, Fn&& fn) {
  // Scanning every index is cheapest when the search labelled most of the
  // graph; sorting the reported part of the touched list wins for small
  // bounded searches.
  std::size_t node_total = ws.dist.size() - 1;
  if (ws.touched.size() * 8 > node_total) {
    for (std::size_t i = 0; i < node_total; ++i) {
      double cost = ws.dist[i];
      if (cost != kInfinity && cost <= cut_off) fn(static_cast<NodeIndex>(i), cost);
    }
    return;
  }
  std::vector<NodeIndex> order;
  order.reserve(ws.touched.size());
  for (NodeIndex i : ws.touched)
    if (ws.dist[i] != kInfinity && ws.dist[i] <= cut_off) order.push_back(i);
  sort_node_indices(order, node_total);
  for (NodeIndex i : order) fn(i, ws.dist[i]);
}

}  // namespace routelace
