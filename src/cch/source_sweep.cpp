// The reusable one-to-all sweep: the start's ancestor path upward, then every
// rank from the top pulls from its higher neighbours (PHAST on the
// elimination order), as single_source_costs does.
#include "cch/source_sweep.hpp"

#include <algorithm>

#include "cch/walk.hpp"

namespace routelace::cch {

StartLabels sweep_costs_by_rank(const Topology& topology, const Metric& metric, QueryWorkspace& ws, std::int32_t start,
                                std::vector<double>& dist) {
  // The labels outlive the walk because the caller needs them after the sweep, to price zone ends
  // that are entered from other zones.
  StartLabels labels = start_labels(topology, metric, start, {});
  std::vector<WalkSeed> seeds;
  std::vector<std::int32_t> entries;
  start_seeds(topology, labels, seeds, entries);
  walk_costs(topology, metric, seeds, true, kInf, ws.forward, ws.forward_path, ws.on_path);
  std::fill(dist.begin(), dist.end(), kInf);
  // Copied out before the reset, which clears the labels that the path lists; ranks off the
  // start's ancestor path stay at +inf until the sweep below lowers them.
  for (std::int32_t at : ws.forward_path) dist[at] = ws.forward[at];
  reset(ws.forward, ws.forward_path, ws.on_path);
  const std::int32_t* up_begin = topology.up_begin.data();
  const std::int32_t* up_head = topology.up_head.data();
  const double* weight = metric.weight.data();
  double* cost = dist.data();
  // Every head in up_head is above r, so going down from the top means the costs read here are
  // already final. With heads at costs 4 and 6 and downward weights 3 and 2, r gets min(7, 8) = 7
  // unless its own label is lower.
  for (auto r = static_cast<std::int64_t>(topology.rank_count()) - 1; r >= 0; --r) {
    double best = cost[r];
    for (std::int32_t k = up_begin[r]; k < up_begin[r + 1]; ++k) {
      const double through = cost[up_head[k]] + weight[2 * k + 1];
      best = through < best ? through : best;
    }
    cost[r] = best;
  }
  return labels;
}

// Holds the topology by reference, so the topology must outlive the sweep. Calls share workspace_
// and dist_, so concurrent threads need one object each.
SourceSweep::SourceSweep(const Topology& topology)
    : topology_(topology), workspace_(topology.rank_count()), dist_(topology.rank_count(), kInf) {}

std::span<const double> SourceSweep::costs_by_rank(const Metric& metric, std::int32_t start) {
  sweep_costs_by_rank(topology_, metric, workspace_, start, dist_);
  return dist_;
}

}  // namespace routelace::cch
