// The shared search loop and the result assembly of the Dijkstra kernels.
#include "engine/dijkstra.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/negative_weight.hpp"

namespace routelace {

void sort_node_indices(std::vector<NodeIndex>& indices, std::size_t bound) {
  // Below a few hundred keys the counting passes cost more than they save.
  if (indices.size() < 256) {
    std::sort(indices.begin(), indices.end());
    return;
  }
  constexpr unsigned kDigitBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
  std::vector<NodeIndex> sorted(indices.size());
  std::vector<std::uint32_t> starts(kBuckets);
  const auto largest = static_cast<std::uint64_t>(bound > 0 ? bound - 1 : 0);
  for (unsigned shift = 0; (largest >> shift) != 0; shift += kDigitBits) {
    std::fill(starts.begin(), starts.end(), 0);
    for (NodeIndex i : indices) ++starts[(static_cast<std::uint32_t>(i) >> shift) & (kBuckets - 1)];
    std::uint32_t sum = 0;
    for (std::uint32_t& start : starts) sum += std::exchange(start, sum);
    for (NodeIndex i : indices) sorted[starts[(static_cast<std::uint32_t>(i) >> shift) & (kBuckets - 1)]++] = i;
    indices.swap(sorted);
  }
}

Target python_target(const CGraph& graph, NodeId target) {
  if (target == kPythonNoTarget && !graph.has_node(target)) return kNoTarget;
  return target;
}

namespace {

// dist is the cost array of the search (ws.dist, or a caller's row); with
// kTouched, every node labelled from +infinity joins ws.touched so that the
// next search can reset only those.
template <Tracking kTracking, bool kTouched>
void search_loop(const CGraph& graph, const WeightView& adjacency, NodeIndex target_index, double cut_off,
                 double* const dist, search_workspace& ws, Interrupt* interrupt) {
  // Raw pointers: the stores below cannot then make the compiler reload the
  // vectors' data pointers on every relaxation.
  NodeIndex* const pred = ws.pred.data();
  const IndexAdjacency& arcs = adjacency.arcs;
  const std::size_t row_count = arcs.row_count();
  SearchQueue& queue = ws.queue;
  CheckpointCountdown countdown(interrupt);
  while (!queue.empty()) {
    countdown.tick();
    auto [cost, node] = queue.pop();
    // Entries leave in increasing cost: once one is beyond cut_off, so is
    // everything left, and no further label can be set.
    if (cost > cut_off) break;
    // Lazy deletion: an entry costlier than the node's label is stale.
    if (cost > dist[node]) continue;
    if (node == target_index) break;
    if (static_cast<std::size_t>(node) >= row_count) continue;
    for (const Arc& arc : arcs.row(static_cast<std::size_t>(node))) {
      double weight = arc.weight;
      if (weight < 0.0) throw_negative_weight(graph, adjacency, node, arc.node, weight);
      double next = cost + weight;
      // Strictly better only: the label set first wins between equal costs.
      if (next < dist[arc.node]) {
        if constexpr (kTouched)
          if (dist[arc.node] == kInfinity) ws.touched.push_back(arc.node);
        dist[arc.node] = next;
        if constexpr (kTracking == Tracking::kPaths) pred[arc.node] = node;
        queue.push(next, arc.node);
      }
    }
  }
}

}  // namespace

void run_dijkstra(const CGraph& graph, const WeightView& adjacency, const NodeList& starts, Target target,
                  double cut_off, search_workspace& ws, Tracking tracking, Interrupt* interrupt) {
  ws.prepare(static_cast<std::size_t>(graph.node_count()));
  for (NodeId start : starts) {
    auto index = graph.index_of(start);
    if (!index) continue;
    ws.label(*index, 0.0);
    ws.pred[*index] = -1;
    ws.queue.push(0.0, *index);
  }
  NodeIndex target_index = -1;
  if (target) target_index = graph.index_of(*target).value_or(-1);
  if (tracking == Tracking::kPaths)
    search_loop<Tracking::kPaths, true>(graph, adjacency, target_index, cut_off, ws.dist.data(), ws, interrupt);
  else
    search_loop<Tracking::kCostsOnly, true>(graph, adjacency, target_index, cut_off, ws.dist.data(), ws, interrupt);
}

void run_dijkstra_into(const CGraph& graph, const WeightView& adjacency, const NodeList& starts, double cut_off,
                       std::span<double> dist, search_workspace& ws, Interrupt* interrupt) {
  ws.queue.clear();
  for (NodeId start : starts) {
    auto index = graph.index_of(start);
    if (!index) continue;
    dist[static_cast<std::size_t>(*index)] = 0.0;
    ws.queue.push(0.0, *index);
  }
  search_loop<Tracking::kCostsOnly, false>(graph, adjacency, -1, cut_off, dist.data(), ws, interrupt);
}

namespace {

bool target_among_starts(Target target, const NodeList& starts) {
  if (!target) return false;
  for (NodeId start : starts)
    if (start == *target) return true;
  return false;
}

// Builds every reported node's path from the predecessor array. A reported
// node's predecessor was expanded, so it is reported too and its path is
// final; each path is its predecessor's path plus the node.
PathMap assemble_paths(const CGraph& graph, const search_workspace& ws, double cut_off, CostMap* costs) {
  PathMap paths;
  std::vector<NodeIndex> reported;
  for_each_reported(ws, cut_off, [&](NodeIndex i, double) { reported.push_back(i); });
  paths.reserve(reported.size());
  if (costs) costs->reserve(reported.size());
  std::vector<NodeIndex> chain;
  for (NodeIndex i : reported) {
    NodeId node_id = graph.node_at(i);
    if (costs) (*costs)[node_id] = ws.dist[i];
    if (paths.count(node_id)) continue;
    chain.clear();
    NodeIndex walk = i;
    const NodeList* prefix = nullptr;
    while (walk != -1) {
      auto known = paths.find(graph.node_at(walk));
      if (known != paths.end()) {
        prefix = &known->second;
        break;
      }
      chain.push_back(walk);
      walk = ws.pred[walk];
    }
    NodeList path = prefix ? *prefix : NodeList{};
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      path.push_back(graph.node_at(*it));
      paths.emplace(path.back(), path);
    }
  }
  return paths;
}

}  // namespace

CostList dijkstra_costs(const CGraph& graph, const WeightView& adjacency, const NodeList& starts, Target target,
                        double cut_off, search_workspace& ws, Interrupt* interrupt) {
  run_dijkstra(graph, adjacency, starts, target, cut_off, ws, Tracking::kCostsOnly, interrupt);
  CostList costs;
  // Every reported node was labelled: no regrowth while the list fills.
  costs.reserve(ws.touched.size());
  for_each_reported(ws, cut_off, [&](NodeIndex i, double cost) { costs.emplace_back(graph.node_at(i), cost); });
  return costs;
}

PathMap dijkstra_paths(const CGraph& graph, const WeightView& adjacency, const NodeList& starts, Target target,
                       double cut_off, search_workspace& ws, Interrupt* interrupt) {
  if (target_among_starts(target, starts)) return PathMap{{*target, NodeList{*target}}};
  run_dijkstra(graph, adjacency, starts, target, cut_off, ws, Tracking::kPaths, interrupt);
  return assemble_paths(graph, ws, cut_off, nullptr);
}

dis_and_path dijkstra_all(const CGraph& graph, const WeightView& adjacency, const NodeList& starts, Target target,
                          double cut_off, search_workspace& ws, Interrupt* interrupt) {
  dis_and_path result;
  if (target_among_starts(target, starts)) {
    result.cost[*target] = 0.0;
    result.paths[*target] = NodeList{*target};
    return result;
  }
  run_dijkstra(graph, adjacency, starts, target, cut_off, ws, Tracking::kPaths, interrupt);
  result.paths = assemble_paths(graph, ws, cut_off, &result.cost);
  return result;
}

}  // namespace routelace
