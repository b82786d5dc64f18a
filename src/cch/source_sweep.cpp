// The reusable one-to-all sweep: the start's ancestor path upward, then every
// rank from the top pulls from its higher neighbours (PHAST on the
// elimination order), as single_source_costs does.
#include "cch/source_sweep.hpp"

#include <algorithm>

#include "cch/walk.hpp"

namespace routelace::cch {

SourceSweep::SourceSweep(const Topology& topology)
    : topology_(topology), workspace_(topology.rank_count()), dist_(topology.rank_count(), kInf) {}

std::span<const double> SourceSweep::costs_by_rank(const Metric& metric, std::int32_t start) {
  QueryWorkspace& ws = workspace_;
  const StartLabels labels = start_labels(topology_, metric, start, {});
  std::vector<WalkSeed> seeds;
  std::vector<std::int32_t> entries;
  start_seeds(topology_, labels, seeds, entries);
  walk(topology_, metric, seeds, true, kInf, ws.forward, ws.forward_slot, ws.forward_path, ws.on_path);
  std::fill(dist_.begin(), dist_.end(), kInf);
  for (std::int32_t at : ws.forward_path) dist_[at] = ws.forward[at];
  reset(ws.forward, ws.forward_path, ws.on_path);
  const std::int32_t* up_begin = topology_.up_begin.data();
  const std::int32_t* up_head = topology_.up_head.data();
  const double* weight = metric.weight.data();
  double* dist = dist_.data();
  for (auto r = static_cast<std::int64_t>(topology_.rank_count()) - 1; r >= 0; --r) {
    double best = dist[r];
    for (std::int32_t k = up_begin[r]; k < up_begin[r + 1]; ++k) {
      const double through = dist[up_head[k]] + weight[2 * k + 1];
      best = through < best ? through : best;
    }
    dist[r] = best;
  }
  return dist_;
}

}  // namespace routelace::cch
