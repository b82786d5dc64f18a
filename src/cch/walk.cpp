/*
 * Finds cheapest costs in a customizable contraction hierarchy by relaxing arcs along
 * elimination-tree ancestors, and expands a chosen arc back into input links. A query takes a
 * workspace, turns start labels into seeds, walks each direction, reads the labels and resets them
 * before the workspace goes back. The walks expect infinite labels and zero marks on entry, and
 * they share the slot numbering 2 * arc for upward and 2 * arc + 1 for downward with the
 * unpacking.
 */
#include "cch/walk.hpp"

#include <algorithm>
#include <stdexcept>

namespace routelace::cch {

QueryWorkspace::QueryWorkspace(std::size_t ranks)
    : forward(ranks, kInf),
      backward(ranks, kInf),
      forward_slot(ranks, -1),
      backward_slot(ranks, -1),
      on_path(ranks, 0) {}

// The rank count matters only when the pool is empty; a pooled workspace comes back as it was
// given, so one pool must serve one rank count. The allocation runs after the lock is released.
std::unique_ptr<QueryWorkspace> WorkspacePool::take(std::size_t ranks) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!free_.empty()) {
      std::unique_ptr<QueryWorkspace> workspace = std::move(free_.back());
      free_.pop_back();
      return workspace;
    }
  }
  return std::make_unique<QueryWorkspace>(ranks);
}

void WorkspacePool::give(std::unique_ptr<QueryWorkspace> workspace) {
  std::lock_guard<std::mutex> guard(mutex_);
  free_.push_back(std::move(workspace));
}

namespace {

// With kRecord false every access to slot is compiled out, which is why walk_costs can pass a null
// pointer.
template <bool kRecord>
void walk_ranks(const Topology& topology, const Metric& metric, std::span<const WalkSeed> seeds, bool forward,
                double bound, std::vector<double>& dist, std::int32_t* slot, std::vector<std::int32_t>& path,
                std::vector<std::uint8_t>& on_path) {
  path.clear();
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    const WalkSeed& seed = seeds[i];
    // Of several seeds on one rank the cheapest wins, and the first on a tie.
    if (seed.cost < dist[seed.rank]) {
      dist[seed.rank] = seed.cost;
      if constexpr (kRecord) slot[seed.rank] = -1 - static_cast<std::int32_t>(i);
    }
    // Stopping at a marked rank is enough, since its ancestors are already on the path; each rank
    // is pushed once.
    for (std::int32_t at = seed.rank; at >= 0 && !on_path[at]; at = topology.parent(at)) {
      on_path[at] = 1;
      path.push_back(at);
    }
  }
  // One seed's climb is already ascending, but several climbs are appended one after another.
  // Ascending order makes a label final before it is expanded.
  if (seeds.size() > 1) std::sort(path.begin(), path.end());
  const std::int32_t* up_begin = topology.up_begin.data();
  const std::int32_t* up_head = topology.up_head.data();
  const double* weight = metric.weight.data() + (forward ? 0 : 1);
  double* label = dist.data();
  const std::int32_t direction = forward ? 0 : 1;
  for (std::int32_t at : path) {
    const double here = label[at];
    if (!(here <= bound)) continue;
    for (std::int32_t k = up_begin[at]; k < up_begin[at + 1]; ++k) {
      const double through = here + weight[2 * k];
      const std::int32_t head = up_head[k];
      if constexpr (kRecord) {
        // Arc slots are non-negative and seed codes negative: arc 3 walked backward gives 7, seed
        // 2 gives -3.
        if (through < label[head]) label[head] = through, slot[head] = 2 * k + direction;
      } else {
        label[head] = through < label[head] ? through : label[head];
      }
    }
  }
}

}  // namespace

void walk(const Topology& topology, const Metric& metric, std::span<const WalkSeed> seeds, bool forward, double bound,
          std::vector<double>& dist, std::vector<std::int32_t>& slot, std::vector<std::int32_t>& path,
          std::vector<std::uint8_t>& on_path) {
  walk_ranks<true>(topology, metric, seeds, forward, bound, dist, slot.data(), path, on_path);
}

void walk_costs(const Topology& topology, const Metric& metric, std::span<const WalkSeed> seeds, bool forward,
                double bound, std::vector<double>& dist, std::vector<std::int32_t>& path,
                std::vector<std::uint8_t>& on_path) {
  walk_ranks<false>(topology, metric, seeds, forward, bound, dist, nullptr, path, on_path);
}

void reset(std::vector<double>& dist, std::vector<std::int32_t>& path, std::vector<std::uint8_t>& on_path) {
  // Slots are not cleared, so a slot means something only while its label is finite.
  for (std::int32_t at : path) dist[at] = kInf, on_path[at] = 0;
  path.clear();
}

void start_seeds(const Topology& topology, const StartLabels& labels, std::vector<WalkSeed>& seeds,
                 std::vector<std::int32_t>& entries) {
  seeds.clear();
  entries.clear();
  for (std::size_t k = 0; k < labels.chain.size(); ++k) {
    const std::int32_t rank = topology.rank_of_node[labels.chain[k].node];
    // Skipped entries make seed and chain indices differ: if entry 1 of three has no rank, entries
    // is {0, 2} and seed 1 stands for entry 2.
    if (rank < 0) continue;
    seeds.push_back({rank, labels.chain[k].cost});
    entries.push_back(static_cast<std::int32_t>(k));
  }
}

// Takes arc slots only, not negative seed codes. It ends because both halves of a triangle hang
// from a lower rank than the arc they replace.
void unpack_slot(const Topology& topology, const Metric& metric, std::int32_t slot, std::vector<std::int32_t>& links) {
  std::vector<std::int32_t> stack{slot};
  while (!stack.empty()) {
    const std::int32_t s = stack.back();
    stack.pop_back();
    const double target = metric.weight[s];
    if (metric.input_link[s] >= 0 && metric.input(s) == target) {
      links.push_back(metric.input_link[s]);
      continue;
    }
    const std::int32_t arc = s / 2;
    const bool upward = (s & 1) == 0;
    const std::int32_t u = topology.arc_tail(arc), v = topology.up_head[arc];
    // The triangle below the arc whose two halves add up to its weight: the
    // same sum the customization kept, so the comparison is exact.
    std::int32_t a = topology.down_begin[u], a_end = topology.down_begin[u + 1];
    std::int32_t b = topology.down_begin[v], b_end = topology.down_begin[v + 1];
    bool found = false;
    // Merges the two lists by tail, which relies on both being sorted.
    while (!found && a < a_end && b < b_end) {
      if (topology.down_tail[a] < topology.down_tail[b]) {
        ++a;
      } else if (topology.down_tail[b] < topology.down_tail[a]) {
        ++b;
      } else {
        const std::int32_t wu = topology.down_arc[a], wv = topology.down_arc[b];
        if (upward && metric.weight[2 * wu + 1] + metric.weight[2 * wv] == target) {
          // The second half is pushed first so that the first half is popped, and its links
          // appended, first.
          stack.push_back(2 * wv);
          stack.push_back(2 * wu + 1);
          found = true;
        } else if (!upward && metric.weight[2 * wv + 1] + metric.weight[2 * wu] == target) {
          stack.push_back(2 * wu);
          stack.push_back(2 * wv + 1);
          found = true;
        }
        ++a, ++b;
      }
    }
    if (!found) throw std::logic_error("a customized arc has no triangle or link of its weight");
  }
}

}  // namespace routelace::cch
