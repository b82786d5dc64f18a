#include "cch/metric.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <queue>
#include <stdexcept>
#include <string>
#include <thread>

#include "cch/parallel_tasks.hpp"
#include "cch/rank_triangles.hpp"
#include "common/flat_id_map.hpp"

namespace routelace::cch {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The lightest link of the slot `link` weighs, the first in link order on ties.
void set_input(const Topology& topology, Metric& metric, std::int32_t link) {
  std::int32_t best = link;
  for (std::int32_t other = topology.next_in_slot[link]; other != link; other = topology.next_in_slot[other]) {
    const double here = metric.link_weight[other], there = metric.link_weight[best];
    if (here < there || (here == there && other < best)) best = other;
  }
  metric.input_link[topology.link_slot[link]] = best;
}

// The arcs of rank u from the triangles below it, each slot starting at its
// input weight.
void customize_rank(const Topology& topology, Metric& metric, std::int32_t u, std::vector<std::int32_t>& slot_of) {
  mark_higher(topology, u, slot_of.data());
  offer_triangles(topology, metric.weight.data(), u, 0, topology.down_begin[u + 1] - topology.down_begin[u],
                  slot_of.data(), metric.weight.data(), 0);
}

constexpr std::int32_t kMergeRatio = 8;

// The arc of w that leads to `high`, searched after position `from`, or -1.
std::int32_t arc_after(const Topology& topology, std::int32_t w, std::int32_t from, std::int32_t high) {
  const auto first = topology.up_head.begin() + from, last = topology.up_head.begin() + topology.up_begin[w + 1];
  const auto found = std::lower_bound(first, last, high);
  return found != last && *found == high ? static_cast<std::int32_t>(found - topology.up_head.begin()) : -1;
}

// One arc from scratch: the same candidates customize_rank offers it, one per
// common lower neighbour w. Lower lists of alike length are merged; when one
// is far longer (near the top of the hierarchy), the shorter is walked and the
// other end looked up among w's arcs instead.
void recompute_arc(const Topology& topology, Metric& metric, std::int32_t u, std::int32_t v, std::int32_t arc) {
  double up = metric.input(2 * arc), down = metric.input(2 * arc + 1);
  const double* weight = metric.weight.data();
  const std::int32_t* tail = topology.down_tail.data();
  const std::int32_t* lower = topology.down_arc.data();
  std::int32_t a = topology.down_begin[u], a_end = topology.down_begin[u + 1];
  std::int32_t b = topology.down_begin[v], b_end = topology.down_begin[v + 1];
  auto offer = [&](std::int32_t wu, std::int32_t wv) {
    up = std::min(up, weight[2 * wu + 1] + weight[2 * wv]);
    down = std::min(down, weight[2 * wv + 1] + weight[2 * wu]);
  };
  const std::int32_t shorter = std::min(a_end - a, b_end - b), longer = std::max(a_end - a, b_end - b);
  if (longer <= kMergeRatio * shorter) {
    while (a < a_end && b < b_end) {
      if (tail[a] < tail[b]) {
        ++a;
      } else if (tail[b] < tail[a]) {
        ++b;
      } else {
        offer(lower[a], lower[b]);
        ++a, ++b;
      }
    }
  } else if (a_end - a <= b_end - b) {
    // v lies after (w, u) among w's arcs.
    for (; a < a_end; ++a) {
      const std::int32_t wv = arc_after(topology, tail[a], lower[a] + 1, v);
      if (wv >= 0) offer(lower[a], wv);
    }
  } else {
    for (; b < b_end; ++b) {
      const std::int32_t wu = arc_after(topology, tail[b], topology.up_begin[tail[b]], u);
      if (wu >= 0) offer(wu, lower[b]);
    }
  }
  metric.weight[2 * arc] = up;
  metric.weight[2 * arc + 1] = down;
}

}  // namespace

std::int64_t first_bad_weight(std::span<const double> weights) {
  for (std::size_t l = 0; l < weights.size(); ++l)
    if (!(weights[l] >= 0.0)) return static_cast<std::int64_t>(l);
  return -1;
}

namespace {

// Independent subtrees of the elimination tree, and the ranks above them. A
// rank reads only the arcs of its descendants and writes only its own, so
// whole subtrees may be customized at once on different threads; the top
// ranks follow, in rank order, once all subtrees are done.
struct Schedule {
  std::vector<std::int32_t> task_begin;  // tasks + 1, largest task first
  std::vector<std::int32_t> task_rank;   // each task's ranks in rank order
  std::vector<std::int32_t> top;         // in rank order
};

Schedule subtree_schedule(const Topology& topology, std::size_t wanted) {
  const auto ranks = static_cast<std::int32_t>(topology.rank_count());
  // A subtree's size stands for its customization work: one per rank, plus
  // the triangles each rank's upward arcs form in pairs (enumerated by its
  // ancestors, most of them in the same subtree).
  std::vector<std::int64_t> size(ranks, 1);
  std::vector<std::int32_t> child_begin(ranks + 1, 0);
  for (std::int32_t r = 0; r < ranks; ++r) {
    const std::int64_t degree = topology.up_begin[r + 1] - topology.up_begin[r];
    size[r] += degree * (degree - 1) / 2;
  }
  const std::int64_t total = std::accumulate(size.begin(), size.end(), std::int64_t{0});
  for (std::int32_t r = 0; r < ranks; ++r) {
    const std::int32_t parent = topology.parent(r);
    if (parent >= 0) size[parent] += size[r], ++child_begin[parent + 1];
  }
  for (std::int32_t r = 0; r < ranks; ++r) child_begin[r + 1] += child_begin[r];
  std::vector<std::int32_t> children(child_begin[ranks]), fill(child_begin.begin(), child_begin.end() - 1);
  std::vector<std::pair<std::int64_t, std::int32_t>> open;  // (size, root), a max-heap
  for (std::int32_t r = 0; r < ranks; ++r) {
    const std::int32_t parent = topology.parent(r);
    if (parent >= 0)
      children[fill[parent]++] = r;
    else
      open.emplace_back(size[r], r);
  }
  std::make_heap(open.begin(), open.end());
  // Split the largest subtree until there are enough of them, each small.
  std::vector<std::int32_t> task(ranks, -2);
  const std::int64_t small = std::max<std::int64_t>(1, total / static_cast<std::int64_t>(wanted));
  while (!open.empty() && (open.size() < wanted || open.front().first > small)) {
    std::pop_heap(open.begin(), open.end());
    const std::int32_t root = open.back().second;
    open.pop_back();
    task[root] = -1;
    for (std::int32_t k = child_begin[root]; k < child_begin[root + 1]; ++k) {
      open.emplace_back(size[children[k]], children[k]);
      std::push_heap(open.begin(), open.end());
    }
    if (open.size() > 4 * wanted) break;
  }
  std::sort(open.begin(), open.end(), std::greater<>());
  for (std::size_t t = 0; t < open.size(); ++t) task[open[t].second] = static_cast<std::int32_t>(t);
  for (std::int32_t r = ranks - 1; r >= 0; --r)
    if (task[r] == -2) task[r] = task[topology.parent(r)];
  Schedule schedule;
  schedule.task_begin.assign(open.size() + 1, 0);
  for (std::int32_t r = 0; r < ranks; ++r) {
    if (task[r] >= 0)
      ++schedule.task_begin[task[r] + 1];
    else
      schedule.top.push_back(r);
  }
  for (std::size_t t = 0; t < open.size(); ++t) schedule.task_begin[t + 1] += schedule.task_begin[t];
  schedule.task_rank.resize(schedule.task_begin.back());
  std::vector<std::int32_t> at(schedule.task_begin.begin(), schedule.task_begin.end() - 1);
  for (std::int32_t r = 0; r < ranks; ++r)
    if (task[r] >= 0) schedule.task_rank[at[task[r]]++] = r;
  return schedule;
}

constexpr std::size_t kTasksPerThread = 3;
constexpr std::int32_t kRanksPerCheckpoint = 1024;

}  // namespace

Metric customize(const Topology& topology, std::span<const double> link_weights, std::int64_t num_thread,
                 Interrupt* interrupt) {
  Metric metric;
  const std::size_t slots = 2 * topology.arc_count();
  metric.link_weight.assign(link_weights.begin(), link_weights.end());
  metric.input_link.assign(slots, -1);
  metric.weight.assign(slots, kInf);
  // Links in order, so the first of the lightest stays. The slots take their
  // input weights here, in link order, rather than by a lookup per rank.
  for (std::size_t l = 0; l < link_weights.size(); ++l) {
    const std::int32_t slot = topology.link_slot[l];
    if (slot < 0) continue;
    const std::int32_t held = metric.input_link[slot];
    if (held < 0 || link_weights[l] < link_weights[held]) {
      metric.input_link[slot] = static_cast<std::int32_t>(l);
      metric.weight[slot] = link_weights[l];
    }
  }
  const std::int64_t threads = std::clamp<std::int64_t>(num_thread, 1, 256);
  std::vector<std::int32_t> slot_of(topology.rank_count());
  auto run_ranks = [&](std::span<const std::int32_t> ranks, std::vector<std::int32_t>& scratch, bool caller) {
    for (std::size_t k = 0; k < ranks.size(); ++k) {
      if (caller && interrupt && k % kRanksPerCheckpoint == 0) interrupt->checkpoint();
      customize_rank(topology, metric, ranks[k], scratch);
    }
  };
  if (threads == 1) {
    std::vector<std::int32_t> all(topology.rank_count());
    for (std::size_t r = 0; r < all.size(); ++r) all[r] = static_cast<std::int32_t>(r);
    run_ranks(all, slot_of, true);
    return metric;
  }
  const Schedule schedule = subtree_schedule(topology, static_cast<std::size_t>(threads) * kTasksPerThread);
  std::span<const std::int32_t> task_rank(schedule.task_rank);
  run_tasks(
      schedule.task_begin.size() - 1, threads, interrupt,
      [&] { return std::vector<std::int32_t>(topology.rank_count()); },
      [&](std::vector<std::int32_t>& scratch, std::size_t t) {
        run_ranks(task_rank.subspan(schedule.task_begin[t], schedule.task_begin[t + 1] - schedule.task_begin[t]),
                  scratch, false);
      });
  run_ranks(schedule.top, slot_of, true);
  return metric;
}

namespace {

// An arc touched by a partial update: its slots when the update began, and
// whether a sum that gave its weight went up (then it is recomputed).
struct Touched {
  double up, down;
  bool recompute;
};

}  // namespace

void update_links(const Topology& topology, Metric& metric, std::span<const std::int32_t> links,
                  std::span<const double> weights) {
  using Entry = std::pair<std::int32_t, std::int32_t>;  // (lower rank, arc)
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> pending;
  FlatIdMap touched_at;  // arc -> entry of touched
  std::vector<Touched> touched;
  double* weight = metric.weight.data();
  auto touch = [&](std::int32_t tail, std::int32_t arc) -> Touched& {
    const auto next = static_cast<std::uint32_t>(touched.size());
    const std::uint32_t at = touched_at.insert(static_cast<std::uint64_t>(arc), next);
    if (at == next) {
      touched.push_back({weight[2 * arc], weight[2 * arc + 1], false});
      pending.emplace(tail, arc);
    }
    return touched[at];
  };
  // A slot's candidate went from `before` to `after`: a lower one is taken at
  // once; a higher one, where the old one gave the slot's weight, forces a
  // recompute of the arc.
  auto offer = [&](std::int32_t tail, std::int32_t arc, int side, double before, double after) {
    double& slot = weight[2 * arc + side];
    if (after < slot) {
      touch(tail, arc);
      slot = after;
    } else if (before == slot && after > before) {
      touch(tail, arc).recompute = true;
    }
  };
  // A slot's old input, taken before any weight of the batch changes.
  std::vector<double> before_input(links.size());
  for (std::size_t i = 0; i < links.size(); ++i)
    before_input[i] = topology.link_slot[links[i]] < 0 ? kInf : metric.input(topology.link_slot[links[i]]);
  for (std::size_t i = 0; i < links.size(); ++i) metric.link_weight[links[i]] = weights[i];
  for (std::size_t i = 0; i < links.size(); ++i) {
    const std::int32_t slot = topology.link_slot[links[i]];
    if (slot < 0) continue;
    const double before = before_input[i];
    set_input(topology, metric, links[i]);
    if (before != metric.input(slot))
      offer(topology.arc_tail(slot / 2), slot / 2, slot & 1, before, metric.input(slot));
  }
  // Slots of u's arcs when the update began (the arcs of u it touched all
  // come out of the queue together with u).
  std::vector<double> before;
  std::int32_t first_arc = 0;
  auto before_of = [&](std::int32_t arc, int side) { return before[2 * (arc - first_arc) + side]; };
  std::vector<std::int32_t> changed;
  while (!pending.empty()) {
    // All arcs of one lower rank u first reach their final weights, since
    // the triangles above u read two of them at once.
    const std::int32_t u = pending.top().first;
    changed.clear();
    first_arc = topology.up_begin[u];
    before.assign(weight + 2 * first_arc, weight + 2 * topology.up_begin[u + 1]);
    for (; !pending.empty() && pending.top().first == u; pending.pop()) {
      const std::int32_t arc = pending.top().second;
      const Touched& state = touched[touched_at.find(static_cast<std::uint64_t>(arc))];
      before[2 * (arc - first_arc)] = state.up;
      before[2 * (arc - first_arc) + 1] = state.down;
      if (state.recompute) recompute_arc(topology, metric, u, topology.up_head[arc], arc);
      if (state.up != weight[2 * arc] || state.down != weight[2 * arc + 1]) changed.push_back(arc);
    }
    for (std::int32_t arc : changed) {
      const std::int32_t v = topology.up_head[arc];
      // (u, v) is a lower side of the triangles (u, v, x) for every other
      // higher neighbour x of u; each offers the arc between v and x a sum
      // through u: low -> u -> high upward, high -> u -> low downward.
      // Above v the arcs of v run in the order of u's, so one cursor finds them.
      std::int32_t cursor = topology.up_begin[v];
      for (std::int32_t k = topology.up_begin[u]; k < topology.up_begin[u + 1]; ++k) {
        const std::int32_t x = topology.up_head[k];
        if (x == v) continue;
        const std::int32_t low_arc = v < x ? arc : k, high_arc = v < x ? k : arc;
        std::int32_t target;
        if (x < v) {
          target = topology.arc_between(x, v);
        } else {
          while (topology.up_head[cursor] != x) ++cursor;
          target = cursor;
        }
        const std::int32_t target_tail = std::min(v, x);
        offer(target_tail, target, 0, before_of(low_arc, 1) + before_of(high_arc, 0),
              weight[2 * low_arc + 1] + weight[2 * high_arc]);
        offer(target_tail, target, 1, before_of(high_arc, 1) + before_of(low_arc, 0),
              weight[2 * high_arc + 1] + weight[2 * low_arc]);
      }
    }
  }
}

void validate_metric(const Topology& topology, const Metric& metric) {
  const std::size_t slots = 2 * topology.arc_count();
  if (metric.link_weight.size() != topology.link_count() || metric.input_link.size() != slots ||
      metric.weight.size() != slots)
    throw std::invalid_argument("metric arrays do not fit the topology");
  if (first_bad_weight(metric.link_weight) >= 0 || first_bad_weight(metric.weight) >= 0)
    throw std::invalid_argument("metric holds a negative or NaN weight");
  for (std::size_t s = 0; s < slots; ++s) {
    const std::int32_t link = metric.input_link[s];
    if (link != -1 && (link < 0 || static_cast<std::size_t>(link) >= topology.link_count() ||
                       topology.link_slot[link] != static_cast<std::int32_t>(s)))
      throw std::invalid_argument("metric slot " + std::to_string(s) + " names a link of another slot");
    if (metric.weight[s] > metric.input(s))
      throw std::invalid_argument("metric slot " + std::to_string(s) + " weighs more than its links");
  }
  for (std::size_t l = 0; l < topology.link_count(); ++l)
    if (topology.link_slot[l] >= 0 && metric.input_link[topology.link_slot[l]] < 0)
      throw std::invalid_argument("metric slot " + std::to_string(topology.link_slot[l]) + " lost its links");
}

}  // namespace routelace::cch
