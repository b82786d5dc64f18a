// One-to-all costs by PHAST (Delling et al. 2011): an upward search from the
// start's seeds, then one sweep over all nodes from the highest rank down,
// in which every node takes the best of its label and its higher-ranked
// neighbours' costs over the downward arcs. Positions are in rank order, so
// the sweep reads the arrays front to back.
#include <algorithm>

#include "engine/min_heap.hpp"
#include "hierarchy/contraction_hierarchy.hpp"

namespace routelace {

void ContractionHierarchy::single_source_cost(NodeId start, std::span<double> costs, Interrupt* interrupt) const {
  CheckpointCountdown countdown(&interrupt_or_never(interrupt));
  std::int32_t start_index = checked_index(start);
  const std::size_t count = data_.rank_total();
  StartSet seeds = make_start_set(data_, start_index, nullptr);

  std::vector<double> dist(count, kInfinity);
  MinHeap<std::uint32_t> heap;
  for (auto [at, cost] : seeds.seeds) {
    if (!(cost < dist[at])) continue;
    dist[at] = cost;
    heap.push(cost, at);
  }
  const std::uint32_t* up_offsets = data_.up_offsets.data();
  const HierarchyArc* up_arcs = data_.up_arcs.data();
  while (!heap.empty()) {
    countdown.tick();
    auto [cost, at, unused] = heap.pop();
    (void)unused;
    if (cost > dist[at]) continue;
    for (std::uint32_t k = up_offsets[at]; k < up_offsets[at + 1]; ++k) {
      double next = cost + up_arcs[k].weight;
      if (next < dist[up_arcs[k].node]) {
        dist[up_arcs[k].node] = next;
        heap.push(next, up_arcs[k].node);
      }
    }
  }

  const std::uint32_t* down_offsets = data_.down_offsets.data();
  const HierarchyArc* down_arcs = data_.down_arcs.data();
  for (std::size_t at = 0; at < count; ++at) {
    countdown.tick();
    double best = dist[at];
    for (std::uint32_t k = down_offsets[at]; k < down_offsets[at + 1]; ++k) {
      double through = dist[down_arcs[k].node] + down_arcs[k].weight;
      best = through < best ? through : best;
    }
    dist[at] = best;
  }

  const std::size_t node_total = data_.node_total();
  for (std::size_t i = 0; i < node_total; ++i) {
    std::int32_t at = data_.position[i];
    if (at >= 0) {
      costs[i] = dist[at];
      continue;
    }
    // A centroid is reached through the tails of the links entering it.
    double best = kInfinity;
    auto end = static_cast<std::int32_t>(i);
    for (std::uint32_t k = data_.centroid_in_offsets[i]; k < data_.centroid_in_offsets[i + 1]; ++k) {
      const CentroidArc& arc = data_.centroid_in_arcs[k];
      if (arc.node == end) continue;
      std::int32_t tail_at = data_.position[arc.node];
      double reach = tail_at >= 0 ? dist[tail_at] : seeds.chain_cost(arc.node);
      best = std::min(best, reach + arc.weight);
    }
    costs[i] = best;
  }
  costs[start_index] = 0.0;
}

}  // namespace routelace
