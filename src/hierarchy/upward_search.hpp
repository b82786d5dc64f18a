// One side of a hierarchy search: labels by position, the parent each label
// came from, and a lazy-deletion heap. A side is reused from query to query
// and resets only what the last query touched. The step functions run an
// upward search (towards higher ranks) forward over the upward arcs or
// backward over the downward arcs, with stall-on-demand. Searches that need
// no route leave the parents unwritten, which saves a scattered store per
// label.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/interrupt.hpp"
#include "common/types.hpp"
#include "engine/search_queue.hpp"
#include "hierarchy/hierarchy_data.hpp"

namespace routelace {

// The interrupt a query was given, or one that never stops (shared: it is
// only ever read).
inline Interrupt& interrupt_or_never(Interrupt* interrupt) {
  static Interrupt never;
  return interrupt ? *interrupt : never;
}

struct SearchSide {
  std::vector<double> dist;
  std::vector<std::int32_t> parent;  // position the label came from, -1 for a seed
  std::vector<std::uint32_t> touched;
  SearchQueue heap;
  bool parents_written = false;  // by a search since the last clear

  void prepare(std::size_t count) {
    if (dist.size() != count) {
      dist.assign(count, kInfinity);
      parent.assign(count, -1);
      touched.clear();
    }
    clear();
  }
  void clear() {
    for (std::uint32_t at : touched) dist[at] = kInfinity;
    if (parents_written)
      for (std::uint32_t at : touched) parent[at] = -1;
    parents_written = false;
    touched.clear();
    heap.clear();
  }
  // Labels `at` with `cost` if that is lower; seeds have no parent.
  void seed(std::uint32_t at, double cost) {
    // A weight of -0.0 passes validation; adding +0.0 makes it +0.0, which
    // the heap's bitwise order needs (every later label is a sum from here).
    cost += 0.0;
    if (!(cost < dist[at])) return;
    if (dist[at] == kInfinity) touched.push_back(at);
    dist[at] = cost;
    parent[at] = -1;
    heap.push(cost, static_cast<NodeIndex>(at));
  }
};

// The arcs a side relaxes and the arcs its stall test reads.
struct SideArcs {
  const std::uint32_t* relax_offsets;
  const HierarchyArc* relax;
  const std::uint32_t* stall_offsets;
  const HierarchyArc* stall;
};

inline SideArcs forward_arcs(const HierarchyData& data) {
  return {data.up_offsets.data(), data.up_arcs.data(), data.down_offsets.data(), data.down_arcs.data()};
}
inline SideArcs backward_arcs(const HierarchyData& data) {
  return {data.down_offsets.data(), data.down_arcs.data(), data.up_offsets.data(), data.up_arcs.data()};
}

// Pops the next entry of `side` and settles it: returns false for a stale
// entry, a node above `bound` (not expanded), or a stalled node (a neighbour
// of higher rank proves its label too high, so nothing through it can be
// shortest). Otherwise relaxes its arcs and returns true with the node and
// its cost. kParents records where each label came from, for unpacking.
template <bool kParents = true>
inline bool settle_next(SearchSide& side, const SideArcs& arcs, double bound, std::uint32_t& at, double& cost) {
  auto entry = side.heap.pop();
  at = static_cast<std::uint32_t>(entry.node);
  cost = entry.cost;
  double* const dist = side.dist.data();
  if (cost > dist[at] || cost > bound) return false;
  const std::uint32_t stall_end = arcs.stall_offsets[at + 1];
  for (std::uint32_t k = arcs.stall_offsets[at]; k < stall_end; ++k) {
    const HierarchyArc& arc = arcs.stall[k];
    if (dist[arc.node] + arc.weight < cost) return false;
  }
  if constexpr (kParents) side.parents_written = true;
  const std::uint32_t relax_end = arcs.relax_offsets[at + 1];
  for (std::uint32_t k = arcs.relax_offsets[at]; k < relax_end; ++k) {
    const HierarchyArc& arc = arcs.relax[k];
    double next = cost + arc.weight;
    if (next < dist[arc.node]) {
      if (dist[arc.node] == kInfinity) side.touched.push_back(arc.node);
      dist[arc.node] = next;
      if constexpr (kParents) side.parent[arc.node] = static_cast<std::int32_t>(at);
      side.heap.push(next, static_cast<NodeIndex>(arc.node));
    }
  }
  return true;
}

// Settles everything the seeds of `side` reach upward within `bound`,
// calling settled(at, cost) for each node settled; cost only, no parents.
template <class Settled>
inline void exhaust_upward(SearchSide& side, const SideArcs& arcs, double bound, Settled&& settled) {
  while (!side.heap.empty()) {
    std::uint32_t at = 0;
    double cost = 0.0;
    if (settle_next<false>(side, arcs, bound, at, cost)) settled(at, cost);
  }
}

inline constexpr std::uint32_t kNoBucket = 0xFFFFFFFFu;

// Two sides, as a point query needs them, the bucket number of every
// position for the bucket tables (kNoBucket outside a call that set it),
// and the slots of the block sweeps.
struct HierarchyQueryWorkspace {
  SearchSide forward;
  SearchSide backward;
  std::vector<std::uint32_t> bucket_of;
  // The slot of every position in a block table's forward and backward
  // sweeps (kNoBucket outside the block that set it).
  std::vector<std::uint32_t> forward_sweep_slot;
  std::vector<std::uint32_t> backward_sweep_slot;
};

// Workspaces kept between calls so that a query does not pay for arrays the
// size of the graph; taking and returning one is the only locked step.
class HierarchyWorkspacePool {
 public:
  std::unique_ptr<HierarchyQueryWorkspace> take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        auto workspace = std::move(free_.back());
        free_.pop_back();
        return workspace;
      }
    }
    return std::make_unique<HierarchyQueryWorkspace>();
  }
  void give_back(std::unique_ptr<HierarchyQueryWorkspace> workspace) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(workspace));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<HierarchyQueryWorkspace>> free_;
};

// A workspace taken from a pool for the lifetime of the guard.
class PooledWorkspace {
 public:
  explicit PooledWorkspace(HierarchyWorkspacePool& pool) : pool_(pool), workspace_(pool.take()) {}
  ~PooledWorkspace() {
    // Returning is a cache refill: if it fails, the workspace is dropped.
    try {
      pool_.give_back(std::move(workspace_));
    } catch (...) {}
  }
  PooledWorkspace(const PooledWorkspace&) = delete;
  PooledWorkspace& operator=(const PooledWorkspace&) = delete;
  HierarchyQueryWorkspace& operator*() { return *workspace_; }
  HierarchyQueryWorkspace* operator->() { return workspace_.get(); }

 private:
  HierarchyWorkspacePool& pool_;
  std::unique_ptr<HierarchyQueryWorkspace> workspace_;
};

}  // namespace routelace
