// Dijkstra over a LinkTable: one search loop for every network query, forward
// along the links leaving a node or backward along the links entering it.
// Zones are trip ends: a zone is labelled like any node but expanded only
// when it is a seed of the search. Parallel links need no special case: the
// cheapest one improves the label first and the others cannot.
// The workspace is stamped per search, so a search costs what it reaches and
// not the size of the network.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "common/interrupt.hpp"
#include "engine/search_queue.hpp"
#include "network/link_table.hpp"

namespace routelace::network {

// The per-thread state of searches over one table. Allocated once per worker
// and call; labels are valid only where stamp equals the current round.
class LinkSearchWorkspace {
 public:
  explicit LinkSearchWorkspace(std::size_t node_count, std::size_t sum_count = 0)
      : cost_(node_count),
        parent_(node_count),
        stamp_(node_count, 0),
        sums_(node_count * sum_count),
        sum_count_(sum_count) {}

  // Starts a new search: every label reads as unreached.
  void begin() {
    queue_.clear();
    reached_.clear();
    if (++round_ == 0) {
      std::fill(stamp_.begin(), stamp_.end(), 0);
      round_ = 1;
    }
  }
  double cost(NodeIndex v) const { return is_labelled(v) ? cost_[index(v)] : kInfinity; }
  bool is_labelled(NodeIndex v) const { return stamp_[index(v)] == round_; }
  // The link the label of v came by; -1 for a seed. v must be labelled.
  LinkIndex parent(NodeIndex v) const { return parent_[index(v)]; }
  // The sums of v's label (sum_count values); v must be labelled.
  const double* sums(NodeIndex v) const { return sums_.data() + index(v) * sum_count_; }
  double* sums(NodeIndex v) { return sums_.data() + index(v) * sum_count_; }
  std::size_t sum_count() const { return sum_count_; }
  // Every node labelled in this search, in labelling order.
  std::span<const NodeIndex> reached() const { return reached_; }

  void label(NodeIndex v, double cost, LinkIndex parent) {
    const std::size_t i = index(v);
    if (stamp_[i] != round_) {
      stamp_[i] = round_;
      reached_.push_back(v);
    }
    cost_[i] = cost;
    parent_[i] = parent;
  }
  SearchQueue& queue() { return queue_; }

 private:
  static std::size_t index(NodeIndex v) { return static_cast<std::size_t>(v); }

  std::vector<double> cost_;
  std::vector<LinkIndex> parent_;
  std::vector<std::uint32_t> stamp_;
  std::vector<double> sums_;
  std::size_t sum_count_;
  std::vector<NodeIndex> reached_;
  std::uint32_t round_ = 0;
  SearchQueue queue_;
};

enum class Direction { kForward, kBackward };

// What ends a search early. A node whose cost exceeds cut_off is never
// labelled (cut_off is inclusive). With a stop node the search ends when it
// is settled; with stop flags (one per node, target_count of them set) when
// all flagged nodes are settled. banned_node / banned_link (one flag per
// node / link, or empty) keep nodes and links out of the search entirely.
struct SearchBounds {
  double cut_off = kInfinity;
  NodeIndex stop_node = -1;
  std::span<const std::uint8_t> stop_flags;
  std::size_t target_count = 0;
  std::span<const std::uint8_t> banned_node;
  std::span<const std::uint8_t> banned_link;
};

// Runs the search from the seeds already labelled and queued in ws (after
// ws.begin()). on_improve(to, from, link) runs whenever `to` gets a better
// label through `link` from `from`, after the label is set, so that callers
// carry sums or origin labels along the tree.
template <Direction kDirection, class OnImprove>
void run_link_search(const LinkTable& table, std::span<const double> weight, LinkSearchWorkspace& ws,
                     const SearchBounds& bounds, Interrupt* interrupt, OnImprove on_improve) {
  SearchQueue& queue = ws.queue();
  CheckpointCountdown countdown(interrupt);
  std::size_t targets_left = bounds.target_count;
  const bool has_bans = !bounds.banned_link.empty() || !bounds.banned_node.empty();
  while (!queue.empty()) {
    countdown.tick();
    auto [cost, node] = queue.pop();
    // Lazy deletion: an entry costlier than the node's label is stale. A
    // label improves strictly, so its final cost is queued exactly once.
    if (cost > ws.cost(node)) continue;
    if (node == bounds.stop_node) return;
    if (!bounds.stop_flags.empty() && bounds.stop_flags[static_cast<std::size_t>(node)] && --targets_left == 0) return;
    // Only seeds keep the parent -1 (cost 0 cannot improve), so this lets a
    // zone out only when the search started there.
    if (table.is_zone(node) && ws.parent(node) >= 0) continue;
    const auto v = static_cast<std::size_t>(node);
    const std::int64_t first = kDirection == Direction::kForward ? table.out_begin[v] : table.in_begin[v];
    const std::int64_t last = kDirection == Direction::kForward ? table.out_begin[v + 1] : table.in_begin[v + 1];
    for (std::int64_t k = first; k < last; ++k) {
      const LinkIndex link =
          kDirection == Direction::kForward ? static_cast<LinkIndex>(k) : table.in_link[static_cast<std::size_t>(k)];
      const auto l = static_cast<std::size_t>(link);
      const NodeIndex next = kDirection == Direction::kForward ? table.head[l] : table.tail[l];
      if (has_bans && ((!bounds.banned_link.empty() && bounds.banned_link[l]) ||
                       (!bounds.banned_node.empty() && bounds.banned_node[static_cast<std::size_t>(next)])))
        continue;
      const double next_cost = cost + weight[l];
      // Strictly better only: the label set first wins between equal costs.
      if (next_cost < ws.cost(next) && next_cost <= bounds.cut_off) {
        ws.label(next, next_cost, link);
        on_improve(next, node, link);
        queue.push(next_cost, next);
      }
    }
  }
}

// Labels and queues the seeds at cost 0 (after ws.begin()).
inline void seed_search(LinkSearchWorkspace& ws, std::span<const NodeIndex> seeds) {
  for (NodeIndex seed : seeds) {
    if (ws.is_labelled(seed)) continue;
    ws.label(seed, 0.0, -1);
    if (ws.sum_count() != 0) std::fill(ws.sums(seed), ws.sums(seed) + ws.sum_count(), 0.0);
    ws.queue().push(0.0, seed);
  }
}

}  // namespace routelace::network
