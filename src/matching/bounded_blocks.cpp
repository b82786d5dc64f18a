#include "matching/bounded_blocks.hpp"

#include <algorithm>

namespace routelace::matching {

namespace {

bool positions_of(std::span<const std::int32_t> position_of_node, std::span<const NodeId> nodes,
                  std::vector<std::uint32_t>& out) {
  out.clear();
  for (NodeId node : nodes) {
    const std::int32_t position = position_of_node[static_cast<std::size_t>(node)];
    if (position < 0) return false;
    out.push_back(static_cast<std::uint32_t>(position));
  }
  return true;
}

// Settles what `side`'s seed reaches upward within `bound`, calling
// settled(at, cost) for each node settled. As exhaust_upward, with
// stall-on-demand, but a label above the bound is never made: most arcs near
// the bound lead beyond it, and their labels would only fill the heap.
template <class Settled>
void bounded_upward(SearchSide& side, const SideArcs& arcs, double bound, Settled&& settled) {
  double* const dist = side.dist.data();
  while (!side.heap.empty()) {
    const auto entry = side.heap.pop();
    const auto at = static_cast<std::uint32_t>(entry.node);
    const double cost = entry.cost;
    // A node may be pushed several times; only its cheapest entry counts.
    if (cost > dist[at]) continue;
    bool stalled = false;
    for (std::uint32_t k = arcs.stall_offsets[at]; k < arcs.stall_offsets[at + 1] && !stalled; ++k)
      stalled = dist[arcs.stall[k].node] + arcs.stall[k].weight < cost;
    if (stalled) continue;
    settled(at, cost);
    for (std::uint32_t k = arcs.relax_offsets[at]; k < arcs.relax_offsets[at + 1]; ++k) {
      const HierarchyArc& arc = arcs.relax[k];
      const double next = cost + arc.weight;
      if (next > bound || !(next < dist[arc.node])) continue;
      if (dist[arc.node] == kInfinity) side.touched.push_back(arc.node);
      dist[arc.node] = next;
      side.heap.push(next, static_cast<NodeIndex>(arc.node));
    }
  }
}

// Empties the buckets however the table ends: the workspace serves the next
// block.
struct BucketReset {
  BoundedBlockWorkspace& ws;
  ~BucketReset() {
    for (std::uint32_t at : ws.filled) ws.bucket_head[at] = -1;
    ws.filled.clear();
    ws.entries.clear();
  }
};

}  // namespace

bool bounded_block_costs(const HierarchyData& hierarchy, std::span<const std::int32_t> position_of_node,
                         std::span<const NodeId> starts, std::span<const NodeId> ends, double bound,
                         BoundedBlockWorkspace& ws, std::span<double> cells) {
  if (!positions_of(position_of_node, starts, ws.start_at) || !positions_of(position_of_node, ends, ws.end_at))
    return false;
  const std::size_t count = hierarchy.rank_total();
  if (ws.bucket_head.size() != count) ws.bucket_head.assign(count, -1);
  const BucketReset reset{ws};
  // Each end's backward search leaves its costs in buckets at the nodes it
  // settles; a start's forward search then meets them there. A search stops
  // at the bound, and so does a meeting: any part of a route costs no more
  // than the whole.
  const SideArcs backward = backward_arcs(hierarchy);
  for (std::size_t j = 0; j < ws.end_at.size(); ++j) {
    ws.backward.prepare(count);
    ws.backward.seed(ws.end_at[j], 0.0);
    bounded_upward(ws.backward, backward, bound, [&](std::uint32_t at, double cost) {
      if (ws.bucket_head[at] < 0) ws.filled.push_back(at);
      ws.entries.push_back({cost, static_cast<std::uint32_t>(j), ws.bucket_head[at]});
      ws.bucket_head[at] = static_cast<std::int32_t>(ws.entries.size() - 1);
    });
  }
  const SideArcs forward = forward_arcs(hierarchy);
  const std::size_t width = ws.end_at.size();
  std::fill(cells.begin(), cells.end(), kInfinity);
  for (std::size_t i = 0; i < ws.start_at.size(); ++i) {
    double* row = cells.data() + i * width;
    ws.forward.prepare(count);
    ws.forward.seed(ws.start_at[i], 0.0);
    bounded_upward(ws.forward, forward, bound, [&](std::uint32_t at, double cost) {
      for (std::int32_t k = ws.bucket_head[at]; k >= 0; k = ws.entries[static_cast<std::size_t>(k)].next) {
        const BoundedBlockWorkspace::Entry& entry = ws.entries[static_cast<std::size_t>(k)];
        row[entry.column] = std::min(row[entry.column], cost + entry.cost);
      }
    });
    for (std::size_t j = 0; j < width; ++j)
      if (row[j] > bound) row[j] = kInfinity;
  }
  ws.forward.clear();
  ws.backward.clear();
  return true;
}

}  // namespace routelace::matching
