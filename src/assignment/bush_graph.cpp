// Algorithm B's passes over one bush.
#include "assignment/bush_graph.hpp"

#include <algorithm>
#include <limits>

namespace routelace::assignment {

namespace {

// Longest-path label of a node that no counted path reaches; any finite path cost beats it.
constexpr double kNoPath = -std::numeric_limits<double>::infinity();

std::size_t at(NodeIndex v) { return static_cast<std::size_t>(v); }

}  // namespace

// Orders the nodes so that each bush link runs from a lower to a higher position. Nodes on a
// cycle, or behind one, never get their count down to zero and stay out with position -1, so a
// shortened order tells improve that its new links closed a cycle.
void topological_order(const BushView& view, const Bush& bush, BushScratch& scratch) {
  const LinkTable& table = view.table;
  // Resets positions through the old order, so this must come before the order is cleared.
  for (NodeIndex v : scratch.order) scratch.position[at(v)] = -1;
  std::fill(scratch.waiting.begin(), scratch.waiting.end(), 0);
  for (std::size_t a = 0; a < table.link_count(); ++a)
    if (bush.member[a]) ++scratch.waiting[at(table.head[a])];
  scratch.order.clear();
  // The origin enters without a look at its count, so the bush must have no link into it; such a
  // link could enter it a second time.
  scratch.order.push_back(view.origin);
  // Kahn's algorithm with the order itself as the queue.
  for (std::size_t next = 0; next < scratch.order.size(); ++next) {
    const NodeIndex u = scratch.order[next];
    scratch.position[at(u)] = static_cast<std::int32_t>(next);
    for (std::int64_t a = table.out_begin[at(u)]; a < table.out_begin[at(u) + 1]; ++a) {
      if (!bush.member[static_cast<std::size_t>(a)]) continue;
      const NodeIndex w = table.head[static_cast<std::size_t>(a)];
      // A node with two bush links into it joins when the second tail is handled, and so lands
      // behind both.
      if (--scratch.waiting[at(w)] == 0) scratch.order.push_back(w);
    }
  }
}

// One pass is enough, given a current topological order: every tail's label is final before its
// head is reached.
void shortest_labels(const BushView& view, const Bush& bush, const LinkState& links, BushScratch& scratch) {
  const LinkTable& table = view.table;
  for (NodeIndex v : scratch.order) {
    double best = v == view.origin ? 0.0 : std::numeric_limits<double>::infinity();
    LinkIndex best_link = -1;
    if (v != view.origin) {
      for (std::int64_t i = table.in_begin[at(v)]; i < table.in_begin[at(v) + 1]; ++i) {
        const LinkIndex a = table.in_link[static_cast<std::size_t>(i)];
        if (!bush.member[static_cast<std::size_t>(a)]) continue;
        const double through = scratch.min_cost[at(table.tail[static_cast<std::size_t>(a)])] +
                               view.cost(links, static_cast<std::size_t>(a));
        // On equal costs the first link in in_link order stays, which keeps the choice repeatable.
        if (through < best) {
          best = through;
          best_link = a;
        }
      }
    }
    scratch.min_cost[at(v)] = best;
    scratch.min_link[at(v)] = best_link;
  }
}

// Needs the same current order as shortest_labels; the bush being acyclic is what makes a longest
// path well defined. With used_only, a node without a used path from the origin ends with kNoPath
// and max_link -1, which improve and shift_flows test for.
void longest_labels(const BushView& view, const Bush& bush, const LinkState& links, bool used_only,
                    BushScratch& scratch) {
  const LinkTable& table = view.table;
  for (NodeIndex v : scratch.order) {
    double worst = v == view.origin ? 0.0 : kNoPath;
    LinkIndex worst_link = -1;
    if (v != view.origin) {
      for (std::int64_t i = table.in_begin[at(v)]; i < table.in_begin[at(v) + 1]; ++i) {
        const auto a = static_cast<std::size_t>(table.in_link[static_cast<std::size_t>(i)]);
        if (!bush.member[a] || (used_only && !(bush.flow[a] > 0.0))) continue;
        const double from = scratch.max_cost[at(table.tail[a])];
        if (from == kNoPath) continue;
        const double through = from + view.cost(links, a);
        if (through > worst) {
          worst = through;
          worst_link = static_cast<LinkIndex>(a);
        }
      }
    }
    scratch.max_cost[at(v)] = worst;
    scratch.max_link[at(v)] = worst_link;
  }
}

namespace {

// Follows the shortest and the longest path back from j until they meet,
// collecting each segment's links; false when they share j's last link.
bool diverging_segments(const BushView& view, NodeIndex j, BushScratch& scratch) {
  scratch.min_segment.clear();
  scratch.max_segment.clear();
  // With a shared last link the paths part further back, and shift_flows comes to that node later
  // in its reverse walk.
  if (scratch.min_link[at(j)] == scratch.max_link[at(j)]) return false;
  NodeIndex on_min = j, on_max = j;
  do {
    // The later node in topological order steps back first, so that the
    // two walks meet at the last node the paths share.
    if (on_min == j || (on_max != j && scratch.position[at(on_min)] > scratch.position[at(on_max)])) {
      const LinkIndex a = scratch.min_link[at(on_min)];
      scratch.min_segment.push_back(a);
      on_min = view.table.tail[static_cast<std::size_t>(a)];
    } else {
      const LinkIndex a = scratch.max_link[at(on_max)];
      scratch.max_segment.push_back(a);
      on_max = view.table.tail[static_cast<std::size_t>(a)];
    }
  } while (on_min != on_max);
  return true;
}

}  // namespace

// Expects the order and both label passes for this bush. Each shift takes flow off one segment and
// puts it on another between the same two nodes, so flow stays balanced at every node. Returns the
// largest excess met, measured before its shift; equilibrate stops on it.
double shift_flows(const BushView& view, const LinkDelays& delays, Bush& bush, LinkState& links, BushScratch& scratch) {
  double largest = 0.0;
  for (auto it = scratch.order.rbegin(); it != scratch.order.rend(); ++it) {
    const NodeIndex j = *it;
    if (j == view.origin || scratch.max_link[at(j)] < 0) continue;
    if (!diverging_segments(view, j, scratch)) continue;
    double longer = 0.0, shorter = 0.0, slope = 0.0;
    double movable = std::numeric_limits<double>::infinity();
    for (LinkIndex a : scratch.max_segment) {
      const auto link = static_cast<std::size_t>(a);
      // Costs are summed afresh instead of taken from the labels, because earlier shifts in this
      // pass have already changed link times.
      longer += view.cost(links, link);
      slope += links.slope[link];
      movable = std::min(movable, bush.flow[link]);
    }
    for (LinkIndex a : scratch.min_segment) {
      const auto link = static_cast<std::size_t>(a);
      shorter += view.cost(links, link);
      slope += links.slope[link];
    }
    const double excess = longer - shorter;
    // Earlier shifts may have closed the gap, reversed it or emptied a link of the longer segment.
    if (!(excess > 0.0) || !(movable > 0.0)) continue;
    largest = std::max(largest, excess);
    // Moving one vehicle changes each link's flow by pce, so the gap closes by about pce times the
    // summed slopes. With excess 6, pce 2 and slope 0.5 the step is 6 vehicles, cut to 4 if only 4
    // are movable. With flat times no step closes the gap, so all movable flow goes.
    const double newton = slope > 0.0 ? excess / (view.pce * slope) : movable;
    const double moved = std::min(newton, movable);
    for (LinkIndex a : scratch.max_segment) {
      const auto link = static_cast<std::size_t>(a);
      // The link that limits the move is emptied exactly, not to a rounding residue.
      bush.flow[link] = moved == bush.flow[link] ? 0.0 : std::max(0.0, bush.flow[link] - moved);
      // Bush flow counts vehicles of the class, while the shared link flow is weighted by pce.
      // Refreshing at once lets the next node see the new times.
      links.flow[link] = std::max(0.0, links.flow[link] - view.pce * moved);
      links.refresh(delays, link);
    }
    for (LinkIndex a : scratch.min_segment) {
      const auto link = static_cast<std::size_t>(a);
      bush.flow[link] += moved;
      links.flow[link] += view.pce * moved;
      links.refresh(delays, link);
    }
  }
  return largest;
}

}  // namespace routelace::assignment
