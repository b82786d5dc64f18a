// Nearest facilities on the hierarchy engine by a backward PHAST (Delling et
// al. 2011, run on the reversed graph): a search from every facility up the
// hierarchy against the arcs' direction, then one sweep over the nodes from
// the highest rank down, in which each node takes the best of its label and
// its upward arcs' heads. Each label carries the facility it leads to. Zones
// stand outside the hierarchy: a zone facility seeds the tails of its links
// in, and a zone node leaves by its own links out.
#include <vector>

#include "engine/search_queue.hpp"
#include "network/network_hierarchy.hpp"

namespace routelace::network {

NearestFacility NetworkHierarchy::nearest(std::span<const NodeIndex> facilities, Interrupt& interrupt) const {
  const HierarchyData& data = hierarchy_->data();
  const LinkTable& table = network_->links;
  const auto node_count = static_cast<std::size_t>(table.node_count);
  const std::size_t rank_count = data.rank_total();
  std::vector<double> dist(rank_count, kInfinity);
  std::vector<std::int32_t> label(rank_count, -1);
  SearchQueue queue;
  NearestFacility out;
  out.cost.assign(node_count, kInfinity);
  out.facility.assign(node_count, -1);
  std::vector<std::int32_t> zone_facility(node_count, -1);  // per zone: its first position among facilities
  // Seeds in list order with strict improvement: a facility listed twice
  // keeps its first position, as in the network's search.
  auto seed = [&](std::size_t graph_index, double cost, std::int32_t facility) {
    const std::int32_t at = data.position[graph_index];
    if (at < 0 || !(cost < dist[static_cast<std::size_t>(at)])) return;
    dist[static_cast<std::size_t>(at)] = cost;
    label[static_cast<std::size_t>(at)] = facility;
    queue.push(cost, at);
  };
  for (std::size_t f = 0; f < facilities.size(); ++f) {
    const auto v = static_cast<std::size_t>(facilities[f]);
    const auto facility = static_cast<std::int32_t>(f);
    if (!table.is_zone(facilities[f])) {
      seed(v, 0.0, facility);
      continue;
    }
    if (zone_facility[v] < 0) zone_facility[v] = facility;
    for (std::uint32_t k = data.centroid_in_offsets[v]; k < data.centroid_in_offsets[v + 1]; ++k)
      seed(static_cast<std::size_t>(data.centroid_in_arcs[k].node), data.centroid_in_arcs[k].weight, facility);
  }
  CheckpointCountdown countdown(&interrupt);
  // Backward up the hierarchy: the downward list of p holds the arcs q -> p
  // from higher-ranked q.
  while (!queue.empty()) {
    countdown.tick();
    const auto [cost, at] = queue.pop();
    const auto p = static_cast<std::size_t>(at);
    if (cost > dist[p]) continue;
    for (std::uint32_t k = data.down_offsets[p]; k < data.down_offsets[p + 1]; ++k) {
      const HierarchyArc& arc = data.down_arcs[k];
      const double next = cost + arc.weight;
      if (next < dist[arc.node]) {
        dist[arc.node] = next;
        label[arc.node] = label[p];
        queue.push(next, static_cast<NodeIndex>(arc.node));
      }
    }
  }
  // Highest rank first: every upward arc's head is final when its tail is swept.
  for (std::size_t p = 0; p < rank_count; ++p) {
    countdown.tick();
    for (std::uint32_t k = data.up_offsets[p]; k < data.up_offsets[p + 1]; ++k) {
      const HierarchyArc& arc = data.up_arcs[k];
      const double through = dist[arc.node] + arc.weight;
      if (through < dist[p]) {
        dist[p] = through;
        label[p] = label[arc.node];
      }
    }
  }
  for (std::size_t v = 0; v < node_count; ++v) {
    const std::int32_t at = data.position[v];
    if (at >= 0) {
      out.cost[v] = dist[static_cast<std::size_t>(at)];
      out.facility[v] = label[static_cast<std::size_t>(at)];
      continue;
    }
    // A zone: a facility itself, or its own links out, to an ordinary node
    // or straight to a zone facility.
    if (zone_facility[v] >= 0) {
      out.cost[v] = 0.0;
      out.facility[v] = zone_facility[v];
      continue;
    }
    for (std::uint32_t k = data.centroid_out_offsets[v]; k < data.centroid_out_offsets[v + 1]; ++k) {
      const CentroidArc& arc = data.centroid_out_arcs[k];
      const auto head = static_cast<std::size_t>(arc.node);
      const std::int32_t head_at = data.position[head];
      double through = kInfinity;
      std::int32_t facility = -1;
      if (head_at >= 0) {
        through = arc.weight + dist[static_cast<std::size_t>(head_at)];
        facility = label[static_cast<std::size_t>(head_at)];
      } else if (zone_facility[head] >= 0) {
        through = arc.weight;
        facility = zone_facility[head];
      }
      if (through < out.cost[v]) {
        out.cost[v] = through;
        out.facility[v] = facility;
      }
    }
  }
  return out;
}

}  // namespace routelace::network
