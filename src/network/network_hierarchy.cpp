// Building the hierarchy's graph snapshot from the link table, and the
// queries that translate between its node IDs (the dense indices) and rows.
#include "network/network_hierarchy.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <stdexcept>
#include <string>

#include "batch/batch_scheme.hpp"
#include "hierarchy/contraction.hpp"

namespace routelace::network {

namespace {

// One link per (tail, head): the cheapest of parallel links, which is the one
// every search uses (the first in link order among equal ones, as a search's
// strict improvement keeps). Closed (infinite) links are left out.
struct ParallelFree {
  std::vector<SnapshotLink> links;   // by tail
  std::vector<std::int32_t> rows;    // caller row of each
  std::vector<std::uint32_t> begin;  // per tail, node_count + 1
};

ParallelFree cheapest_links(const LinkTable& table, std::span<const double> weight) {
  const auto node_count = static_cast<std::size_t>(table.node_count);
  ParallelFree out;
  out.begin.assign(node_count + 1, 0);
  std::vector<std::int64_t> kept_at(node_count, -1);  // per head: this tail's kept link
  for (std::size_t u = 0; u < node_count; ++u) {
    const std::size_t first = out.links.size();
    for (std::int64_t link = table.out_begin[u]; link < table.out_begin[u + 1]; ++link) {
      const auto l = static_cast<std::size_t>(link);
      if (!std::isfinite(weight[l])) continue;
      const auto head = static_cast<std::size_t>(table.head[l]);
      std::int64_t& at = kept_at[head];
      if (at >= static_cast<std::int64_t>(first)) {
        const auto k = static_cast<std::size_t>(at);
        if (weight[l] < out.links[k].weight) {
          out.links[k].weight = weight[l];
          out.rows[k] = table.row[l];
        }
        continue;
      }
      at = static_cast<std::int64_t>(out.links.size());
      out.links.push_back({static_cast<std::int32_t>(u), static_cast<std::int32_t>(head), weight[l]});
      out.rows.push_back(table.row[l]);
    }
    out.begin[u + 1] = static_cast<std::uint32_t>(out.links.size());
  }
  return out;
}

// The graph store keeps one link per (tail, head), so the snapshot does too.
GraphSnapshot hierarchy_snapshot(const LinkTable& table, const std::vector<SnapshotLink>& kept,
                                 const std::string& weight_name) {
  GraphSnapshot snapshot;
  snapshot.weight_name = weight_name;
  const auto node_count = static_cast<std::size_t>(table.node_count);
  snapshot.node_ids.resize(node_count);
  for (std::size_t v = 0; v < node_count; ++v) snapshot.node_ids[v] = static_cast<NodeId>(v);
  snapshot.centroid = table.zone;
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
                                   std::int64_t num_thread, Interrupt& interrupt)
    : network_(std::move(network)), weight_name_(weight_name) {
  auto column = network_->weight(weight_name);
  if (!column) throw std::invalid_argument("no weight named '" + weight_name + "'");
  weight_ = *column;
  hierarchy_ =
      std::make_unique<const ContractionHierarchy>(contract_snapshot(keep_cheapest_links(), num_thread, interrupt));
}

NetworkHierarchy::NetworkHierarchy(std::shared_ptr<const NetworkSnapshot> network, const std::string& weight_name,
                                   HierarchyData data)
    : network_(std::move(network)), weight_name_(weight_name) {
  auto column = network_->weight(weight_name);
  if (!column) throw std::invalid_argument("no weight named '" + weight_name + "'");
  weight_ = *column;
  keep_cheapest_links();
  check_fits(data);
  hierarchy_ = std::make_unique<const ContractionHierarchy>(std::move(data));
}

GraphSnapshot NetworkHierarchy::keep_cheapest_links() {
  ParallelFree kept = cheapest_links(network_->links, weight_);
  GraphSnapshot snapshot = hierarchy_snapshot(network_->links, kept.links, weight_name_);
  kept_begin_ = std::move(kept.begin);
  kept_.resize(kept.links.size());
  for (std::size_t k = 0; k < kept_.size(); ++k) kept_[k] = {kept.links[k].head, kept.rows[k], kept.links[k].weight};
  return snapshot;
}

std::optional<double> NetworkHierarchy::kept_weight(std::size_t tail, std::uint32_t head) const {
  for (std::uint32_t at = kept_begin_[tail]; at < kept_begin_[tail + 1]; ++at)
    if (static_cast<std::uint32_t>(kept_[at].head) == head) return kept_[at].weight;
  return std::nullopt;
}

void NetworkHierarchy::check_fits(const HierarchyData& data) const {
  const LinkTable& table = network_->links;
  const auto node_count = static_cast<std::size_t>(table.node_count);
  if (data.weight_name != weight_name_) throw std::invalid_argument("the hierarchy is for another weight");
  if (data.node_total() != node_count) throw std::invalid_argument("the hierarchy has another number of nodes");
  for (std::size_t v = 0; v < node_count; ++v) {
    if (data.node_ids[v] != static_cast<NodeId>(v))
      throw std::invalid_argument("the hierarchy's node IDs are not 0 .. n - 1");
    if (data.is_centroid(static_cast<std::int32_t>(v)) != table.is_zone(static_cast<NodeIndex>(v)))
      throw std::invalid_argument("the hierarchy's centroids are not the network's zones");
  }
  auto expect_link = [&](std::size_t tail, std::size_t head, double weight) {
    const std::optional<double> kept = kept_weight(tail, static_cast<std::uint32_t>(head));
    if (!kept || *kept != weight)
      throw std::invalid_argument("the hierarchy's link " + std::to_string(tail) + " -> " + std::to_string(head) +
                                  " is not a link of the network at its weight");
  };
  // Offsets and indices were checked when the state was loaded.
  for (std::size_t p = 0; p < data.rank_total(); ++p) {
    const auto at = static_cast<std::size_t>(data.graph_index[p]);
    for (std::uint32_t k = data.up_offsets[p]; k < data.up_offsets[p + 1]; ++k)
      if (data.up_arcs[k].middle < 0)
        expect_link(at, static_cast<std::size_t>(data.graph_index[data.up_arcs[k].node]), data.up_arcs[k].weight);
    for (std::uint32_t k = data.down_offsets[p]; k < data.down_offsets[p + 1]; ++k)
      if (data.down_arcs[k].middle < 0)
        expect_link(static_cast<std::size_t>(data.graph_index[data.down_arcs[k].node]), at, data.down_arcs[k].weight);
  }
  for (std::size_t v = 0; v < node_count; ++v) {
    for (std::uint32_t k = data.centroid_out_offsets[v]; k < data.centroid_out_offsets[v + 1]; ++k)
      expect_link(v, static_cast<std::size_t>(data.centroid_out_arcs[k].node), data.centroid_out_arcs[k].weight);
    for (std::uint32_t k = data.centroid_in_offsets[v]; k < data.centroid_in_offsets[v + 1]; ++k)
      expect_link(static_cast<std::size_t>(data.centroid_in_arcs[k].node), v, data.centroid_in_arcs[k].weight);
  }
}

std::vector<std::int32_t> NetworkHierarchy::rows_along(const NodeList& nodes) const {
  std::vector<std::int32_t> rows;
  if (nodes.size() < 2) return rows;
  rows.reserve(nodes.size() - 1);
  // Two prefetch passes first: the misses of a long route's scattered nodes
  // then overlap instead of following one another.
  for (NodeId v : nodes) __builtin_prefetch(kept_begin_.data() + v);
  for (std::size_t k = 0; k + 1 < nodes.size(); ++k) __builtin_prefetch(kept_.data() + kept_begin_[nodes[k]]);
  for (std::size_t k = 1; k < nodes.size(); ++k) {
    const auto tail = static_cast<std::size_t>(nodes[k - 1]);
    std::uint32_t at = kept_begin_[tail];
    while (at < kept_begin_[tail + 1] && kept_[at].head != nodes[k]) ++at;
    // Unreachable for a hierarchy built or loaded here (loading checks that
    // every link of the hierarchy is a kept link); a throw, not a wild read.
    if (at == kept_begin_[tail + 1]) throw std::logic_error("a hierarchy route leaves the network's links");
    rows.push_back(kept_[at].row);
  }
  return rows;
}

NetworkHierarchy::OneRoute NetworkHierarchy::route(NodeIndex origin, NodeIndex destination) const {
  auto [cost, nodes] = hierarchy_->shortest_path(origin, destination);
  std::vector<std::int32_t> rows = rows_along(nodes);
  return {cost, std::move(nodes), std::move(rows)};
}

// The matrix and its blocks reach a zone end as the graph's cost matrix does,
// only through tails that are themselves among the table's targets (a rule
// callers of the graph rely on); the network's one meaning of a zone is the
// point query's, so cells of zone ends are answered by point queries.
void NetworkHierarchy::grouped_costs(std::span<const NodeIndex> origins, std::span<const NodeIndex> destinations,
                                     std::int64_t num_thread, Interrupt& interrupt, std::span<double> costs) const {
  const OriginGroups groups = group_by_origin(origins);
  NodeList starts, ends;
  std::vector<std::size_t> pair_of_end;
  std::vector<CostBlock> blocks;
  starts.reserve(groups.size());
  ends.reserve(origins.size());
  pair_of_end.reserve(origins.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::span<const std::size_t> pairs = groups.pairs(g);
    blocks.push_back({starts.size(), 1, ends.size(), pairs.size(), ends.size()});
    starts.push_back(origins[pairs[0]]);
    for (std::size_t i : pairs) {
      ends.push_back(destinations[i]);
      pair_of_end.push_back(i);
    }
  }
  std::vector<double> cells(ends.size());
  hierarchy_->block_costs(starts, ends, blocks, num_thread, cells, &interrupt);
  // As in cost_table: an unreachable zone end reads -1.0 there, +infinity here.
  for (std::size_t e = 0; e < cells.size(); ++e) costs[pair_of_end[e]] = cells[e] < 0.0 ? kInfinity : cells[e];
  std::vector<std::size_t> zone_pairs;
  for (std::size_t i = 0; i < destinations.size(); ++i)
    if (network_->links.is_zone(destinations[i])) zone_pairs.push_back(i);
  run_batch(
      zone_pairs.size(), worker_count(num_thread), interrupt, [] { return 0; },
      [&](std::size_t k, int) {
        const std::size_t i = zone_pairs[k];
        costs[i] = hierarchy_->shortest_path_cost(origins[i], destinations[i]);
      });
}

RouteSet NetworkHierarchy::routes(std::span<const NodeIndex> origins, std::span<const NodeIndex> destinations,
                                  bool with_links, std::int64_t num_thread, Interrupt& interrupt) const {
  assert(origins.size() == destinations.size() && "pairs of equal length");
  RouteSet out;
  out.costs.assign(origins.size(), kInfinity);
  if (!with_links) {
    out.offsets.assign(origins.size() + 1, 0);
    grouped_costs(origins, destinations, num_thread, interrupt, out.costs);
    return out;
  }
  std::vector<std::vector<std::int32_t>> rows(with_links ? origins.size() : 0);
  run_batch(
      origins.size(), worker_count(num_thread), interrupt, [] { return 0; },
      [&](std::size_t i, int) {
        OneRoute found = route(origins[i], destinations[i]);
        out.costs[i] = found.cost;
        rows[i] = std::move(found.rows);
      });
  out.offsets.assign(origins.size() + 1, 0);
  for (std::size_t i = 0; i < rows.size(); ++i)
    out.offsets[i + 1] = out.offsets[i] + static_cast<std::int64_t>(rows[i].size());
  for (const auto& route : rows) out.rows.insert(out.rows.end(), route.begin(), route.end());
  return out;
}

ShortestTree NetworkHierarchy::tree(NodeIndex origin, Interrupt& interrupt) const {
  const LinkTable& table = network_->links;
  const auto node_count = static_cast<std::size_t>(table.node_count);
  ShortestTree tree;
  tree.cost.assign(node_count, kInfinity);
  hierarchy_->single_source_cost(origin, tree.cost, &interrupt);
  tree.predecessor.assign(node_count, kNoPredecessor);
  tree.parent_row.assign(node_count, -1);
  std::vector<double> best(node_count, kInfinity);
  const double* const cost = tree.cost.data();
  CheckpointCountdown countdown(&interrupt);
  for (std::size_t u = 0; u < node_count; ++u) {
    countdown.tick();
    const double from = cost[u];
    // A zone is left only by the origin's own links.
    if (!(from < kInfinity) || (table.zone[u] != 0 && static_cast<NodeIndex>(u) != origin)) continue;
    for (std::int64_t link = table.out_begin[u]; link < table.out_begin[u + 1]; ++link) {
      const auto l = static_cast<std::size_t>(link);
      const auto v = static_cast<std::size_t>(table.head[l]);
      const double through = from + weight_[l];
      // Among equal arrivals the cheaper tail, so that a tail costing less
      // than the node wins whenever one exists.
      const bool better = through < best[v];
      // best[v] finite means v has a predecessor already.
      if (better ||
          (through == best[v] && through < kInfinity && from < cost[static_cast<std::size_t>(tree.predecessor[v])])) {
        best[v] = through;
        tree.predecessor[v] = static_cast<NodeIndex>(u);
        tree.parent_row[v] = table.row[l];
      }
    }
  }
  const auto origin_at = static_cast<std::size_t>(origin);
  tree.predecessor[origin_at] = kNoPredecessor;
  tree.parent_row[origin_at] = -1;
  for (std::size_t v = 0; v < node_count; ++v) {
    const NodeIndex before = tree.predecessor[v];
    if (before != kNoPredecessor && !(cost[static_cast<std::size_t>(before)] < cost[v]))
      return shortest_tree(*network_, weight_, origin, interrupt);
  }
  return tree;
}

void NetworkHierarchy::cost_table(std::span<const NodeIndex> origins, std::span<const NodeIndex> destinations,
                                  std::int64_t num_thread, Interrupt& interrupt, std::span<double> cells) const {
  assert(cells.size() == origins.size() * destinations.size() && "cells sized by the caller");
  const NodeList starts(origins.begin(), origins.end()), ends(destinations.begin(), destinations.end());
  hierarchy_->cost_matrix(starts, ends, kInfinity, num_thread, cells, &interrupt);
  // The hierarchy's matrix marks an unreachable zone end -1.0, as the
  // graph's cost matrix does; here every unreachable cell costs +infinity.
  for (double& cell : cells)
    if (cell < 0.0) cell = kInfinity;
  std::vector<std::size_t> zone_columns;
  for (std::size_t j = 0; j < destinations.size(); ++j)
    if (network_->links.is_zone(destinations[j])) zone_columns.push_back(j);
  if (zone_columns.empty()) return;
  run_batch(
      origins.size(), worker_count(num_thread), interrupt, [] { return 0; },
      [&](std::size_t i, int) {
        for (std::size_t j : zone_columns)
          cells[i * destinations.size() + j] = hierarchy_->shortest_path_cost(origins[i], destinations[j]);
      });
}

}  // namespace routelace::network
