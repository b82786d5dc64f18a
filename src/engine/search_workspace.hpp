// The per-search state of the index-based Dijkstra kernels: cost and
// predecessor arrays by dense index, the lazy-deletion heap, and the list of
// labelled nodes so that a worker can reuse one workspace across searches
// and reset only what the last search touched.
#pragma once

#include <algorithm>
#include <limits>
#include <vector>

#include "common/types.hpp"
#include "engine/search_queue.hpp"

namespace routelace {

struct search_workspace {
  std::vector<double> dist;
  std::vector<NodeIndex> pred;  // -1: a start node, or not labelled
  std::vector<NodeIndex> touched;
  SearchQueue queue;

  // Sizes for a graph of node_count nodes and clears the last search.
  void prepare(std::size_t node_count) {
    if (dist.size() != node_count + 1) {
      dist.assign(node_count + 1, kInfinity);
      pred.assign(node_count + 1, -1);
      touched.clear();
      // Every node is labelled at most once from +infinity: no regrowth.
      touched.reserve(node_count + 1);
    } else if (touched.size() * 8 > node_count) {
      // A search that labelled much of the graph: sweeping the arrays beats
      // scattered resets.
      std::fill(dist.begin(), dist.end(), kInfinity);
      std::fill(pred.begin(), pred.end(), -1);
      touched.clear();
    } else {
      for (NodeIndex i : touched) {
        dist[i] = kInfinity;
        pred[i] = -1;
      }
      touched.clear();
    }
    queue.clear();
  }

  void label(NodeIndex node_index, double cost) {
    if (dist[node_index] == kInfinity) touched.push_back(node_index);
    dist[node_index] = cost;
  }
};

}  // namespace routelace
