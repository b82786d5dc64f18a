// The per-origin shortest-path tree that every assignment method grows: a
// Dijkstra search over the link table under one cost per link, which never
// continues through a zone other than the origin (zones are trip ends only).
// It records each node's tree link and a topological order of the tree
// (settle order, zones last): loading demand walks it backwards.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "common/interrupt.hpp"
#include "network/link_table.hpp"

namespace routelace::assignment {

using network::LinkIndex;
using network::LinkTable;

// An indexed 4-ary min-heap of nodes keyed by cost, with decrease-key, so
// that a node stands in it at most once.
class NodeHeap {
 public:
  explicit NodeHeap(std::size_t node_count) : position_(node_count, kAbsent) {}
  bool empty() const { return entries_.empty(); }
  // Inserts v, or lowers its key if it is already queued.
  void push_or_lower(NodeIndex v, double cost);
  NodeIndex pop();

 private:
  static constexpr std::int32_t kAbsent = -1;
  struct Entry {
    double cost;
    NodeIndex node;
  };
  void sift_up(std::size_t hole, Entry moving);
  std::vector<Entry> entries_;
  std::vector<std::int32_t> position_;
};

// One search's state; reused across origins, each search resetting only the
// nodes the previous one reached.
struct TreeWorkspace {
  explicit TreeWorkspace(std::size_t node_count)
      : cost(node_count, kInfinity), tree_link(node_count, -1), heap(node_count) {}
  std::vector<double> cost;
  std::vector<LinkIndex> tree_link;  // -1 at the origin and at unreached nodes
  // Settled nodes in settle order, then the zones reached (leaves): a
  // topological order of the tree.
  std::vector<NodeIndex> order;
  std::vector<NodeIndex> reached_zones;
  NodeHeap heap;
};

// Grows the tree of `origin` under link_cost (non-negative, per link).
// Afterwards cost[v] is the shortest cost (kInfinity when none) and
// tree_link[v] the last link of that path. Reaches countdown.tick() once per
// settled node.
void grow_tree(const LinkTable& table, std::span<const double> link_cost, NodeIndex origin, TreeWorkspace& work,
               CheckpointCountdown& countdown);

}  // namespace routelace::assignment
