#include "hierarchy/endpoints.hpp"

#include <algorithm>
#include <functional>
#include <queue>

#include "hierarchy/upward_search.hpp"

namespace routelace {

double StartSet::chain_cost(std::int32_t node) const {
  const ChainLabel* found = label(node);
  return found ? found->cost : kInfinity;
}

StartSet make_start_set(const HierarchyData& data, std::int32_t start, const std::vector<std::uint8_t>* expandable) {
  StartSet set;
  set.start = start;
  if (start < 0) return set;
  set.chain.push_back({start, 0.0, -1});
  set.chain_at.emplace(start, 0);
  if (!data.is_centroid(start)) {
    set.seeds.emplace_back(static_cast<std::uint32_t>(data.position[start]), 0.0);
    return set;
  }
  // Ordinary nodes never link into a centroid, so centroids are reached only
  // over centroid links from centroids that may be left: a search over those
  // links alone labels them exactly, and the ordinary nodes it reaches are
  // the seeds of the hierarchy search.
  using Entry = std::pair<double, std::int32_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  queue.emplace(0.0, start);
  while (!queue.empty()) {
    auto [cost, node] = queue.top();
    queue.pop();
    const ChainLabel* here = set.label(node);
    if (cost > here->cost || !data.is_centroid(node)) continue;
    if (node != start && !(expandable && (*expandable)[node])) continue;
    for (std::uint32_t k = data.centroid_out_offsets[node]; k < data.centroid_out_offsets[node + 1]; ++k) {
      const CentroidArc& arc = data.centroid_out_arcs[k];
      double next = cost + arc.weight;
      if (!(next < kInfinity)) continue;
      auto [at, added] = set.chain_at.emplace(arc.node, static_cast<std::uint32_t>(set.chain.size()));
      if (added) {
        set.chain.push_back({arc.node, next, node});
      } else {
        ChainLabel& there = set.chain[at->second];
        if (!(next < there.cost)) continue;
        there.cost = next;
        there.parent = node;
      }
      queue.emplace(next, arc.node);
    }
  }
  for (const ChainLabel& entry : set.chain)
    if (!data.is_centroid(entry.node))
      set.seeds.emplace_back(static_cast<std::uint32_t>(data.position[entry.node]), entry.cost);
  return set;
}

EndTerms make_end_terms(const HierarchyData& data, std::int32_t end) {
  EndTerms terms;
  terms.end = end;
  if (end < 0 || !data.is_centroid(end)) return terms;
  terms.centroid = true;
  for (std::uint32_t k = data.centroid_in_offsets[end]; k < data.centroid_in_offsets[end + 1]; ++k) {
    const CentroidArc& arc = data.centroid_in_arcs[k];
    // The end stands for its tails in the cost matrix's target set and is
    // then taken out of it, so a link from the end to itself never counts.
    if (arc.node != end) terms.tails.push_back({arc.node, arc.weight});
  }
  return terms;
}

std::vector<std::int32_t> chain_route(const StartSet& start, std::int32_t node) {
  std::vector<std::int32_t> route;
  for (const ChainLabel* at = start.label(node); at; at = at->parent < 0 ? nullptr : start.label(at->parent))
    route.push_back(at->node);
  std::reverse(route.begin(), route.end());
  return route;
}

}  // namespace routelace
