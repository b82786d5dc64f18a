// The Dijkstra kernel of the assignment methods and its heap.
#include "assignment/shortest_tree.hpp"

namespace routelace::assignment {

// Grows one origin's shortest-path tree with a 4-ary heap whose position array finds a queued node
// at once, so its key can be lowered in place. grow_tree pops the cheapest node, appends it to the
// order and relaxes its outgoing links, while zones other than the origin bypass the heap. The
// workspace keeps its arrays between calls, and each call resets the entries named by the previous
// order.
void NodeHeap::sift_up(std::size_t hole, Entry moving) {
  while (hole > 0) {
    // Slot h has children 4h + 1 to 4h + 4, so slots 5 to 8 all lead back to parent 1.
    std::size_t parent = (hole - 1) / 4;
    if (!(moving.cost < entries_[parent].cost)) break;
    entries_[hole] = entries_[parent];
    position_[static_cast<std::size_t>(entries_[hole].node)] = static_cast<std::int32_t>(hole);
    hole = parent;
  }
  entries_[hole] = moving;
  position_[static_cast<std::size_t>(moving.node)] = static_cast<std::int32_t>(hole);
}

void NodeHeap::push_or_lower(NodeIndex v, double cost) {
  std::int32_t at = position_[static_cast<std::size_t>(v)];
  if (at == kAbsent) {
    entries_.push_back({cost, v});
    sift_up(entries_.size() - 1, {cost, v});
  } else {
    // The entry can only move towards the root, so the new cost must not exceed the queued one;
    // grow_tree calls this only after finding a cheaper path.
    sift_up(static_cast<std::size_t>(at), {cost, v});
  }
}

// The heap must not be empty. The last entry refills the root's place, sinking past cheaper
// children.
NodeIndex NodeHeap::pop() {
  const NodeIndex smallest = entries_.front().node;
  position_[static_cast<std::size_t>(smallest)] = kAbsent;
  const Entry moving = entries_.back();
  entries_.pop_back();
  const std::size_t count = entries_.size();
  // The popped node was the only entry, so there is nothing to move into the root.
  if (count == 0) return smallest;
  std::size_t hole = 0;
  for (;;) {
    std::size_t first_child = hole * 4 + 1;
    if (first_child >= count) break;
    std::size_t best = first_child;
    double best_cost = entries_[first_child].cost;
    // Clamps the last group of children: with 7 entries and hole 1, only slots 5 and 6 are
    // compared.
    const std::size_t last_child = first_child + 4 < count ? first_child + 4 : count;
    // Selects without branches: which child is least is unpredictable.
    for (std::size_t child = first_child + 1; child < last_child; ++child) {
      const double cost = entries_[child].cost;
      const bool less = cost < best_cost;
      best = less ? child : best;
      best_cost = less ? cost : best_cost;
    }
    if (!(best_cost < moving.cost)) break;
    entries_[hole] = entries_[best];
    position_[static_cast<std::size_t>(entries_[hole].node)] = static_cast<std::int32_t>(hole);
    hole = best;
  }
  entries_[hole] = moving;
  position_[static_cast<std::size_t>(moving.node)] = static_cast<std::int32_t>(hole);
  return smallest;
}

void grow_tree(const LinkTable& table, std::span<const double> link_cost, NodeIndex origin, TreeWorkspace& work,
               CheckpointCountdown& countdown) {
  for (NodeIndex v : work.order) {
    work.cost[static_cast<std::size_t>(v)] = kInfinity;
    work.tree_link[static_cast<std::size_t>(v)] = -1;
  }
  work.order.clear();
  work.reached_zones.clear();
  const std::int64_t* out_begin = table.out_begin.data();
  const NodeIndex* head = table.head.data();
  const std::uint8_t* zone = table.zone.data();
  const double* cost_of_link = link_cost.data();
  double* cost = work.cost.data();
  LinkIndex* tree_link = work.tree_link.data();
  cost[origin] = 0.0;
  work.heap.push_or_lower(origin, 0.0);
  while (!work.heap.empty()) {
    const NodeIndex v = work.heap.pop();
    countdown.tick();
    work.order.push_back(v);
    const double base = cost[v];
    for (std::int64_t a = out_begin[v]; a < out_begin[v + 1]; ++a) {
      const NodeIndex w = head[a];
      const double candidate = base + cost_of_link[a];
      // With non-negative costs a settled head fails this test, so it is not queued again. A link
      // of infinite cost fails too and leaves its head unreached.
      if (!(candidate < cost[w])) continue;
      // A zone ends trips: it never relaxes links of its own, so it needs no
      // place in the heap, only its best cost, and it joins the order as a
      // leaf after the search.
      if (zone[w] && w != origin) {
        // An infinite cost marks the first reach and keeps a zone from being listed twice, so this
        // test must come before cost[w] is overwritten.
        if (cost[w] == kInfinity) work.reached_zones.push_back(w);
      } else {
        work.heap.push_or_lower(w, candidate);
      }
      cost[w] = candidate;
      tree_link[w] = static_cast<LinkIndex>(a);
    }
  }
  work.order.insert(work.order.end(), work.reached_zones.begin(), work.reached_zones.end());
}

}  // namespace routelace::assignment
