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

// Relaxes the upward arcs of `at` on one side; the slots that gave the labels
// are kept only when a route is to be unpacked.
template <bool kRecord>
inline void relax(const Topology& topology, const double* weight, std::int32_t at, double here, std::int32_t side,
                  double* dist, std::int32_t* slot) {
  const std::int32_t* head = topology.up_head.data();
  for (std::int32_t k = topology.up_begin[at]; k < topology.up_begin[at + 1]; ++k) {
    const double through = here + weight[2 * k + side];
    if constexpr (kRecord) {
      if (through < dist[head[k]]) dist[head[k]] = through, slot[head[k]] = 2 * k + side;
    } else {
      double& label = dist[head[k]];
      label = through < label ? through : label;
    }
  }
}

// Both sides of a rank on the common path in one pass over its arcs.
template <bool kRecord>
inline void relax_both(const Topology& topology, const double* weight, std::int32_t at, double forward, double backward,
                       QueryWorkspace& ws) {
  const std::int32_t* head = topology.up_head.data();
  double* forward_label = ws.forward.data();
  double* backward_label = ws.backward.data();
  for (std::int32_t k = topology.up_begin[at]; k < topology.up_begin[at + 1]; ++k) {
    const std::int32_t h = head[k];
    const double up = forward + weight[2 * k], down = backward + weight[2 * k + 1];
    if constexpr (kRecord) {
      if (up < forward_label[h]) forward_label[h] = up, ws.forward_slot[h] = 2 * k;
      if (down < backward_label[h]) backward_label[h] = down, ws.backward_slot[h] = 2 * k + 1;
    } else {
      forward_label[h] = up < forward_label[h] ? up : forward_label[h];
      backward_label[h] = down < backward_label[h] ? down : backward_label[h];
    }
  }
}

// Two ordinary nodes: both ancestor paths at once, the lower rank first, so
// that the common part above their lowest common ancestor is walked once and
// a side whose label cannot beat the best meeting so far relaxes nothing.
template <bool kRecord>
EndResult ordinary_search(const Topology& topology, const Metric& metric, QueryWorkspace& ws, std::int32_t from,
                          std::int32_t to) {
  const double* weight = metric.weight.data();
  double* forward = ws.forward.data();
  double* backward = ws.backward.data();
  std::int32_t* forward_slot = ws.forward_slot.data();
  std::int32_t* backward_slot = ws.backward_slot.data();
  EndResult result;
  std::int32_t s = topology.rank_of_node[from], t = topology.rank_of_node[to];
  forward[s] = 0.0, forward_slot[s] = -1;
  backward[t] = 0.0, backward_slot[t] = -1;
  while (s != t) {
    if (s >= 0 && (t < 0 || s < t)) {
      ws.forward_path.push_back(s);
      if (forward[s] < kInf) relax<kRecord>(topology, weight, s, forward[s], 0, forward, forward_slot);
      s = topology.parent(s);
    } else {
      ws.backward_path.push_back(t);
      if (backward[t] < kInf) relax<kRecord>(topology, weight, t, backward[t], 1, backward, backward_slot);
      t = topology.parent(t);
    }
  }
  for (; s >= 0; s = topology.parent(s)) {
    ws.forward_path.push_back(s);
    ws.backward_path.push_back(s);
    const double f = forward[s], b = backward[s];
    if (f + b < result.cost) result.cost = f + b, result.meet = s;
    const bool relax_forward = f < result.cost, relax_backward = b < result.cost;
    if (relax_forward && relax_backward)
      relax_both<kRecord>(topology, weight, s, f, b, ws);
    else if (relax_forward)
      relax<kRecord>(topology, weight, s, f, 0, forward, forward_slot);
    else if (relax_backward)
      relax<kRecord>(topology, weight, s, b, 1, backward, backward_slot);
  }
  result.found = result.cost < kInf;
  return result;
}

EndResult search(const Topology& topology, const Metric& metric, QueryWorkspace& ws, const StartLabels& labels,
                 std::int32_t end, bool keep) {
  if (!topology.is_zone(labels.start) && !topology.is_zone(end)) {
    EndResult result = keep ? ordinary_search<true>(topology, metric, ws, labels.start, end)
                            : ordinary_search<false>(topology, metric, ws, labels.start, end);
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

namespace {

// A cost between two known nodes, with no labels to build when neither is a zone.
double cost_between(const Topology& topology, const Metric& metric, QueryWorkspace& ws, std::int32_t start,
                    std::int32_t end) {
  if (!topology.is_zone(start) && !topology.is_zone(end)) {
    const double cost = ordinary_search<false>(topology, metric, ws, start, end).cost;
    for (std::int32_t at : ws.forward_path) ws.forward[at] = kInf;
    for (std::int32_t at : ws.backward_path) ws.backward[at] = kInf;
    ws.forward_path.clear();
    ws.backward_path.clear();
    return cost;
  }
  return search(topology, metric, ws, start_labels(topology, metric, start, {}), end, false).cost;
}

}  // namespace

double Queries::cost(std::int32_t start, std::int32_t end) const {
  if (start == end) return 0.0;
  Lease ws(pool_, topology_.rank_count());
  return cost_between(topology_, metric_, *ws, start, end);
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
            if (!topology_.is_zone(start) && !topology_.is_zone(end)) {
              cells[i] = cost_between(topology_, metric_, *ws, start, end);
              continue;
            }
            StartLabels labels = start_labels(topology_, metric_, start, {});
            EndResult found = search(topology_, metric_, *ws, labels, end, false);
            cells[i] = topology_.is_zone(end) && !found.found ? -1.0 : found.cost;
          }
        }
      });
}

}  // namespace routelace::cch
