// One-to-all costs on a customized hierarchy: the start's ancestor path, then
// one downward sweep over all ranks from the top, each rank pulling from its
// higher neighbours (the PHAST idea on the elimination order).
#include <algorithm>

#include "cch/parallel_tasks.hpp"
#include "cch/source_sweep.hpp"
#include "cch/walk.hpp"

namespace routelace::cch {

namespace {

// Turns costs by rank into a row by node index, then prices the zones, which have no rank and so
// no entry in dist.
void sweep_from(const Topology& topology, const Metric& metric, QueryWorkspace& ws, std::int32_t start,
                std::vector<double>& dist, std::span<double> out) {
  const StartLabels labels = sweep_costs_by_rank(topology, metric, ws, start, dist);
  for (std::int32_t v = 0; v < topology.node_count; ++v) {
    if (!topology.is_zone(v)) {
      out[v] = dist[topology.rank_of_node[v]];
      continue;
    }
    // A zone is reached through the tails of the links entering it.
    double best = kInf;
    // A zone that no link enters keeps +inf. With tails reached at 5 and 3 and term weights 1 and
    // 4, the sums are 6 and 7, and the zone costs 6.
    for (const EndTerm& term : zone_end_terms(topology, metric, v)) {
      // A zone tail has rank -1 and cannot index dist, so its cost comes from the start's labels
      // instead.
      const double reach =
          topology.is_zone(term.tail) ? labels.chain_cost(term.tail) : dist[topology.rank_of_node[term.tail]];
      best = std::min(best, reach + term.weight);
    }
    out[v] = best;
  }
  // Written last to override the loop, which for a zone start would have left the cost of coming
  // back in through its entering links, or +inf.
  out[start] = 0.0;
}

}  // namespace

void Queries::single_source_costs(std::span<const std::int32_t> starts, std::int64_t num_thread,
                                  std::span<double> costs, Interrupt* interrupt) const {
  const auto width = static_cast<std::size_t>(topology_.node_count);
  struct SweepWorker {
    Lease ws;
    std::vector<double> dist;
  };
  // Each task writes only its own row, so the rows need no locking: with 5 nodes, starts[2] fills
  // cells 10 to 14. The dist vector belongs to the worker and can serve task after task, since the
  // sweep refills it before reading.
  run_tasks(
      starts.size(), num_thread, interrupt,
      [&] {
        return SweepWorker{Lease(pool_, topology_.rank_count()), std::vector<double>(topology_.rank_count())};
      },
      [&](SweepWorker& worker, std::size_t i) {
        sweep_from(topology_, metric_, *worker.ws, starts[i], worker.dist, costs.subspan(i * width, width));
      });
}

std::vector<std::int32_t> Queries::tree_links(std::int32_t start, std::span<const double> costs) const {
  const std::int32_t n = topology_.node_count;
  std::vector<std::int32_t> out_begin(static_cast<std::size_t>(n) + 1, 0);
  for (std::int32_t tail : topology_.link_tail) ++out_begin[tail + 1];
  // Running sums turn the counts into list bounds: link tails 0, 2, 0 over three nodes give 0, 2,
  // 2, 3, so node 1 has an empty list.
  for (std::int32_t v = 0; v < n; ++v) out_begin[v + 1] += out_begin[v];
  std::vector<std::int32_t> out_link(topology_.link_count());
  std::vector<std::int32_t> fill(out_begin.begin(), out_begin.end() - 1);
  for (std::size_t l = 0; l < topology_.link_count(); ++l)
    out_link[fill[topology_.link_tail[l]]++] = static_cast<std::int32_t>(l);
  std::vector<std::int32_t> entering(n, -1), queue{start};
  std::vector<std::uint8_t> seen(n, 0);
  seen[start] = 1;
  // The queue grows inside the loop, so it is walked by index; a range-based loop would break when
  // push_back reallocates.
  for (std::size_t at = 0; at < queue.size(); ++at) {
    const std::int32_t v = queue[at];
    // A zone still receives its entering link, but no route continues through it.
    if (v != start && topology_.is_zone(v)) continue;
    for (std::int32_t k = out_begin[v]; k < out_begin[v + 1]; ++k) {
      const std::int32_t link = out_link[k], head = topology_.link_head[link];
      const double through = costs[v] + metric_.link_weight[link];
      // The finite test is needed on its own: for an unreachable head both sides of the last
      // comparison are +inf, which would let the link through. Marking heads as seen keeps the
      // first matching link, so ties and zero-weight cycles cannot enter a node twice or give the
      // start a link.
      if (seen[head] || !(through < kInf) || through > costs[head] + 1e-12 * costs[head]) continue;
      seen[head] = 1;
      entering[head] = link;
      queue.push_back(head);
    }
  }
  return entering;
}

}  // namespace routelace::cch
