/*
 * Fills a cost table row by row, running one bounded Dijkstra search per start and reading the
 * cost of each end from the workspace's per-node array. Between searches that array holds
 * +infinity everywhere, so an end the search did not label reads as unreachable.
 */
#include "matching/local_search.hpp"

#include <algorithm>
#include <functional>
#include <limits>

#include "matching/matcher_core.hpp"

namespace routelace::matching {

namespace {

// Labels every node within `bound` of `start` in ws.cost.
void bounded_search(const MatcherCore& core, NodeId start, double bound, LocalSearchWorkspace& ws) {
  const MatcherLinks& links = core.links();
  // The standard heap functions keep the largest element in front; comparing with greater brings
  // the cheapest entry there instead.
  auto later = std::greater<>();
  ws.heap.clear();
  ws.cost[static_cast<std::size_t>(start)] = 0.0;
  ws.touched.push_back(start);
  ws.heap.emplace_back(0.0, start);
  while (!ws.heap.empty()) {
    std::pop_heap(ws.heap.begin(), ws.heap.end(), later);
    const auto [cost, node] = ws.heap.back();
    ws.heap.pop_back();
    // A node may be pushed several times; only its cheapest entry counts.
    if (cost > ws.cost[static_cast<std::size_t>(node)]) continue;
    const auto first = links.out_begin[static_cast<std::size_t>(node)];
    const auto last = links.out_begin[static_cast<std::size_t>(node) + 1];
    for (auto l = first; l < last; ++l) {
      const auto at = static_cast<std::size_t>(l);
      if (!core.matchable(at)) continue;
      const double next = cost + links.cost[at];
      const auto head = static_cast<std::size_t>(links.head[at]);
      // A route costing exactly the bound is kept; an equal-cost alternative is not pushed again.
      if (next > bound || next >= ws.cost[head]) continue;
      // Infinity means this search has not labelled the node yet, so each node enters touched once
      // however often its cost drops.
      if (ws.cost[head] == kInfinity) ws.touched.push_back(links.head[at]);
      ws.cost[head] = next;
      ws.heap.emplace_back(next, links.head[at]);
      std::push_heap(ws.heap.begin(), ws.heap.end(), later);
    }
  }
}

}  // namespace

void local_costs(const MatcherCore& core, std::span<const NodeId> starts, std::span<const NodeId> ends, double bound,
                 LocalSearchWorkspace& ws, std::span<double> cells) {
  const auto nodes = static_cast<std::size_t>(core.links().node_count);
  if (ws.cost.size() != nodes) ws.cost.assign(nodes, kInfinity);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    bounded_search(core, starts[i], bound, ws);
    for (std::size_t j = 0; j < ends.size(); ++j)
      cells[i * ends.size() + j] = ws.cost[static_cast<std::size_t>(ends[j])];
    // Resetting only the labelled nodes restores the all-infinity state without sweeping the whole
    // graph for every start.
    for (std::int32_t node : ws.touched) ws.cost[static_cast<std::size_t>(node)] = kInfinity;
    ws.touched.clear();
  }
}

}  // namespace routelace::matching
