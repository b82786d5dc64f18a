// Building the hierarchy's graph snapshot from the link table, and the
// queries that translate between its node IDs (the dense indices) and rows.
#include "network/network_hierarchy.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <stdexcept>

#include "batch/batch_scheme.hpp"
#include "hierarchy/contraction.hpp"

namespace routelace::network {

namespace {

// The graph store keeps one link per (tail, head), so the snapshot does too:
// the cheapest of the parallel links, which is the one every search uses.
GraphSnapshot hierarchy_snapshot(const LinkTable& table, std::span<const double> weight,
                                 const std::string& weight_name) {
  GraphSnapshot snapshot;
  snapshot.weight_name = weight_name;
  const auto node_count = static_cast<std::size_t>(table.node_count);
  snapshot.node_ids.resize(node_count);
  for (std::size_t v = 0; v < node_count; ++v) snapshot.node_ids[v] = static_cast<NodeId>(v);
  snapshot.centroid = table.zone;
  std::vector<std::int64_t> kept_at(node_count, -1);  // per head: the tail's kept link, this tail only
  std::vector<SnapshotLink> kept;
  for (std::size_t u = 0; u < node_count; ++u) {
    const std::size_t first = kept.size();
    for (std::int64_t link = table.out_begin[u]; link < table.out_begin[u + 1]; ++link) {
      const auto l = static_cast<std::size_t>(link);
      if (!std::isfinite(weight[l])) continue;
      const auto head = static_cast<std::size_t>(table.head[l]);
      std::int64_t& at = kept_at[head];
      if (at >= static_cast<std::int64_t>(first)) {
        SnapshotLink& earlier = kept[static_cast<std::size_t>(at)];
        earlier.weight = std::min(earlier.weight, weight[l]);
        continue;
      }
      at = static_cast<std::int64_t>(kept.size());
      kept.push_back({static_cast<std::int32_t>(u), static_cast<std::int32_t>(head), weight[l]});
    }
  }
  for (const SnapshotLink& link : kept) {
    const bool zone_tail = table.is_zone(link.tail), zone_head = table.is_zone(link.head);
    if (zone_tail) snapshot.centroid_out.push_back(link);
    if (zone_head) snapshot.centroid_in.push_back(link);
    if (!zone_tail && !zone_head) snapshot.ordinary.push_back(link);
  }
  return snapshot;
}

}  // namespace

NetworkHierarchy::NetworkHierarchy(std::shared_ptr<const NetworkSnapshot> network, const std::string& weight_name,
                                   std::int64_t num_thread)
    : network_(std::move(network)), weight_name_(weight_name) {
  auto column = network_->weight(weight_name);
  if (!column) throw std::invalid_argument("no weight named '" + weight_name + "'");
  weight_ = *column;
  hierarchy_ = std::make_unique<const ContractionHierarchy>(
      contract_snapshot(hierarchy_snapshot(network_->links, weight_, weight_name), num_thread));
}

std::int32_t NetworkHierarchy::cheapest_row(NodeIndex tail, NodeIndex head) const {
  const LinkTable& table = network_->links;
  const auto u = static_cast<std::size_t>(tail);
  std::int64_t best = -1;
  for (std::int64_t link = table.out_begin[u]; link < table.out_begin[u + 1]; ++link) {
    const auto l = static_cast<std::size_t>(link);
    if (table.head[l] == head && (best < 0 || weight_[l] < weight_[static_cast<std::size_t>(best)])) best = link;
  }
  assert(best >= 0 && "an unpacked route follows links of the network");
  return table.row[static_cast<std::size_t>(best)];
}

std::pair<double, std::vector<std::int32_t>> NetworkHierarchy::route(NodeIndex origin, NodeIndex destination) const {
  auto [cost, nodes] = hierarchy_->shortest_path(origin, destination);
  std::vector<std::int32_t> rows;
  rows.reserve(nodes.empty() ? 0 : nodes.size() - 1);
  for (std::size_t k = 1; k < nodes.size(); ++k) rows.push_back(cheapest_row(nodes[k - 1], nodes[k]));
  return {cost, std::move(rows)};
}

RouteSet NetworkHierarchy::routes(std::span<const NodeIndex> origins, std::span<const NodeIndex> destinations,
                                  bool with_links, std::int64_t num_thread, Interrupt& interrupt) const {
  assert(origins.size() == destinations.size() && "pairs of equal length");
  RouteSet out;
  out.costs.assign(origins.size(), kUnreached);
  std::vector<std::vector<std::int32_t>> rows(with_links ? origins.size() : 0);
  run_batch(
      origins.size(), worker_count(num_thread), interrupt, [] { return 0; },
      [&](std::size_t i, int) {
        if (!with_links) {
          out.costs[i] = hierarchy_->shortest_path_cost(origins[i], destinations[i]);
          return;
        }
        auto [cost, route_rows] = route(origins[i], destinations[i]);
        out.costs[i] = cost;
        rows[i] = std::move(route_rows);
      });
  out.offsets.assign(origins.size() + 1, 0);
  for (std::size_t i = 0; i < rows.size(); ++i)
    out.offsets[i + 1] = out.offsets[i] + static_cast<std::int64_t>(rows[i].size());
  for (const auto& route : rows) out.rows.insert(out.rows.end(), route.begin(), route.end());
  return out;
}

void NetworkHierarchy::cost_table(std::span<const NodeIndex> origins, std::span<const NodeIndex> destinations,
                                  std::int64_t num_thread, Interrupt& interrupt, std::span<double> cells) const {
  assert(cells.size() == origins.size() * destinations.size() && "cells sized by the caller");
  // Blocks of origins, so that Ctrl-C is heard between them; each block is
  // one bucket many-to-many against every destination.
  constexpr std::size_t kBlock = 32;
  const NodeList ends(destinations.begin(), destinations.end());
  const std::size_t blocks = (origins.size() + kBlock - 1) / kBlock;
  run_batch(blocks, worker_count(num_thread), interrupt, [] { return 0; }, [&](std::size_t b, int) {
    const std::size_t first = b * kBlock, count = std::min(kBlock, origins.size() - first);
    const NodeList starts(origins.begin() + static_cast<std::ptrdiff_t>(first),
                          origins.begin() + static_cast<std::ptrdiff_t>(first + count));
    std::span<double> block = cells.subspan(first * ends.size(), count * ends.size());
    hierarchy_->cost_matrix(starts, ends, kUnreached, 1, block);
    // The hierarchy's matrix marks an unreachable zone end -1.0, as the
    // graph's cost matrix does; here every unreachable cell costs +infinity.
    for (double& cell : block)
      if (cell < 0.0) cell = kUnreached;
  });
}

}  // namespace routelace::network
