// Point-to-point queries and pair costs on a customized hierarchy.
#include <algorithm>

#include "cch/parallel_tasks.hpp"
#include "cch/walk.hpp"

namespace routelace::cch {

namespace {

constexpr std::size_t kPairsPerTask = 256;

// The best way from prepared forward labels into one end, and what gives it.
struct EndResult {
  double cost = kInf;
  bool found = false;       // a tail of a zone end had a real cost
  std::int32_t meet = -1;   // rank where the two walks join
  std::int32_t term = -1;   // the zone end's term, when the end is a zone
  std::int32_t entry = -1;  // chain entry of a zone tail, when the chain gives the cost
};

// The cheapest meeting rank of a backward walk from `rank` with the forward
// labels; the backward labels stay in the workspace when keep is set.
std::pair<double, std::int32_t> meet_from(const Topology& topology, const Metric& metric, QueryWorkspace& ws,
                                          std::int32_t rank, bool keep) {
  const WalkSeed seed{rank, 0.0};
  walk(topology, metric, std::span<const WalkSeed>(&seed, 1), false, kInf, ws.backward, ws.backward_slot,
       ws.backward_path, ws.on_path);
  double best = kInf;
  std::int32_t meet = -1;
  for (std::int32_t at : ws.backward_path) {
    const double through = ws.forward[at] + ws.backward[at];
    if (through < best) best = through, meet = at;
  }
  if (!keep) reset(ws.backward, ws.backward_path, ws.on_path);
  return {best, meet};
}

// The forward walk must be in ws (its path marks cleared, so the backward
// walk can mark its own). Leaves the backward labels of the winning term.
EndResult reach_end(const Topology& topology, const Metric& metric, QueryWorkspace& ws, const StartLabels& labels,
                    std::int32_t end, bool keep) {
  EndResult result;
  if (!topology.is_zone(end)) {
    auto [cost, meet] = meet_from(topology, metric, ws, topology.rank_of_node[end], keep);
    result.cost = cost;
    result.meet = meet;
    result.found = cost < kInf;
    return result;
  }
  std::vector<EndTerm> terms = zone_end_terms(topology, metric, end);
  for (std::size_t t = 0; t < terms.size(); ++t) {
    const EndTerm& term = terms[t];
    double reach = kInf;
    std::int32_t meet = -1, entry = -1;
    if (topology.is_zone(term.tail)) {
      entry = labels.entry_of(term.tail);
      if (entry >= 0) reach = labels.chain[entry].cost;
    } else {
      std::tie(reach, meet) = meet_from(topology, metric, ws, topology.rank_of_node[term.tail], false);
    }
    // Only tails with a real cost count (an infinite link then gives +inf).
    if (!(reach < kInf)) continue;
    const double through = reach + term.weight;
    if (!result.found || through < result.cost) {
      result = {through, true, meet, static_cast<std::int32_t>(t), entry};
    }
  }
  if (keep && result.found && result.meet >= 0)
    meet_from(topology, metric, ws, topology.rank_of_node[terms[result.term].tail], true);
  return result;
}

// Relaxes the upward arcs of `at` on one side.
inline void relax(const Topology& topology, const double* weight, std::int32_t at, double here, std::int32_t side,
                  std::vector<double>& dist, std::vector<std::int32_t>& slot) {
  for (std::int32_t k = topology.up_begin[at]; k < topology.up_begin[at + 1]; ++k) {
    const double through = here + weight[2 * k + side];
    const std::int32_t head = topology.up_head[k];
    if (through < dist[head]) dist[head] = through, slot[head] = 2 * k + side;
  }
}

// Two ordinary nodes: both ancestor paths at once, the lower rank first, so
// that the common part above their lowest common ancestor is walked once and
// a side whose label cannot beat the best meeting so far relaxes nothing.
EndResult ordinary_search(const Topology& topology, const Metric& metric, QueryWorkspace& ws, std::int32_t from,
                          std::int32_t to) {
  const double* weight = metric.weight.data();
  EndResult result;
  std::int32_t s = topology.rank_of_node[from], t = topology.rank_of_node[to];
  ws.forward[s] = 0.0, ws.forward_slot[s] = -1;
  ws.backward[t] = 0.0, ws.backward_slot[t] = -1;
  while (s != t) {
    if (s >= 0 && (t < 0 || s < t)) {
      ws.forward_path.push_back(s);
      if (ws.forward[s] < kInf) relax(topology, weight, s, ws.forward[s], 0, ws.forward, ws.forward_slot);
      s = topology.parent(s);
    } else {
      ws.backward_path.push_back(t);
      if (ws.backward[t] < kInf) relax(topology, weight, t, ws.backward[t], 1, ws.backward, ws.backward_slot);
      t = topology.parent(t);
    }
  }
  for (; s >= 0; s = topology.parent(s)) {
    ws.forward_path.push_back(s);
    ws.backward_path.push_back(s);
    const double forward = ws.forward[s], backward = ws.backward[s];
    if (forward + backward < result.cost) result.cost = forward + backward, result.meet = s;
    if (forward < result.cost) relax(topology, weight, s, forward, 0, ws.forward, ws.forward_slot);
    if (backward < result.cost) relax(topology, weight, s, backward, 1, ws.backward, ws.backward_slot);
  }
  result.found = result.cost < kInf;
  return result;
}

EndResult search(const Topology& topology, const Metric& metric, QueryWorkspace& ws, const StartLabels& labels,
                 std::int32_t end, bool keep) {
  if (!topology.is_zone(labels.start) && !topology.is_zone(end)) {
    EndResult result = ordinary_search(topology, metric, ws, labels.start, end);
    if (!keep) {
      for (std::int32_t at : ws.forward_path) ws.forward[at] = kInf;
      for (std::int32_t at : ws.backward_path) ws.backward[at] = kInf;
      ws.forward_path.clear();
      ws.backward_path.clear();
    }
    return result;
  }
  std::vector<WalkSeed> seeds;
  std::vector<std::int32_t> entries;
  start_seeds(topology, labels, seeds, entries);
  walk(topology, metric, seeds, true, kInf, ws.forward, ws.forward_slot, ws.forward_path, ws.on_path);
  for (std::int32_t at : ws.forward_path) ws.on_path[at] = 0;
  EndResult result = reach_end(topology, metric, ws, labels, end, keep);
  if (!keep) {
    for (std::int32_t at : ws.forward_path) ws.forward[at] = kInf;
    ws.forward_path.clear();
  }
  return result;
}

void clear(QueryWorkspace& ws) {
  for (std::int32_t at : ws.forward_path) ws.forward[at] = kInf;
  ws.forward_path.clear();
  for (std::int32_t at : ws.backward_path) ws.backward[at] = kInf, ws.on_path[at] = 0;
  ws.backward_path.clear();
}

}  // namespace

double Queries::cost(std::int32_t start, std::int32_t end) const {
  if (start == end) return 0.0;
  Lease ws(pool_, topology_.rank_count());
  StartLabels labels = start_labels(topology_, metric_, start, {});
  return search(topology_, metric_, *ws, labels, end, false).cost;
}

Route Queries::route(std::int32_t start, std::int32_t end) const {
  Route route{0.0, {}};
  if (start == end) return route;
  Lease ws(pool_, topology_.rank_count());
  StartLabels labels = start_labels(topology_, metric_, start, {});
  EndResult found = search(topology_, metric_, *ws, labels, end, true);
  route.cost = found.cost;
  if (!(found.cost < kInf)) {
    clear(*ws);
    return route;
  }
  // A workspace goes back to the pool clean, even when a damaged metric
  // cannot be unpacked.
  try {
    if (found.meet < 0) {
      route.links = chain_links(labels, found.entry);
    } else {
      // Forward: from the meeting rank down to the seed it came from.
      std::vector<std::int32_t> slots;
      std::int32_t at = found.meet;
      while (ws->forward_slot[at] >= 0) {
        slots.push_back(ws->forward_slot[at]);
        at = topology_.arc_tail(ws->forward_slot[at] / 2);
      }
      std::vector<WalkSeed> seeds;
      std::vector<std::int32_t> entries;
      start_seeds(topology_, labels, seeds, entries);
      route.links = chain_links(labels, entries[-1 - ws->forward_slot[at]]);
      for (auto s = slots.rbegin(); s != slots.rend(); ++s) unpack_slot(topology_, metric_, *s, route.links);
      for (at = found.meet; ws->backward_slot[at] >= 0; at = topology_.arc_tail(ws->backward_slot[at] / 2))
        unpack_slot(topology_, metric_, ws->backward_slot[at], route.links);
    }
  } catch (...) {
    clear(*ws);
    throw;
  }
  if (found.term >= 0) route.links.push_back(zone_end_terms(topology_, metric_, end)[found.term].link);
  clear(*ws);
  return route;
}

void Queries::pair_costs(std::span<const std::int32_t> starts, std::span<const std::int32_t> ends,
                         std::int64_t num_thread, std::span<double> cells, Interrupt* interrupt) const {
  const std::size_t tasks = (starts.size() + kPairsPerTask - 1) / kPairsPerTask;
  run_tasks(
      tasks, num_thread, interrupt, [&] { return Lease(pool_, topology_.rank_count()); },
      [&](Lease& ws, std::size_t task) {
        const std::size_t last = std::min(starts.size(), (task + 1) * kPairsPerTask);
        for (std::size_t i = task * kPairsPerTask; i < last; ++i) {
          const std::int32_t start = starts[i], end = ends[i];
          if (start == end && start >= 0) {
            cells[i] = 0.0;
          } else if (end < 0) {
            cells[i] = -1.0;
          } else if (start < 0) {
            cells[i] = topology_.is_zone(end) ? -1.0 : kInf;
          } else {
            StartLabels labels = start_labels(topology_, metric_, start, {});
            EndResult found = search(topology_, metric_, *ws, labels, end, false);
            cells[i] = topology_.is_zone(end) && !found.found ? -1.0 : found.cost;
          }
        }
      });
}

}  // namespace routelace::cch
