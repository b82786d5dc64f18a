/*
 * Finds a small node set that splits a connected piece. inertial_separator sorts the nodes along
 * each of four directions, makes the two ends sources and sinks, and lets UnitFlow find the
 * maximum flow between them. The best flow so far is the limit for the next direction, so a worse
 * one stops early. The residual graph of the winner gives the source side, and the ends of the
 * edges leaving it give the separator. The flow relies on reverse_arcs, which needs sorted,
 * symmetric neighbour lists.
 */
#include "cch/inertial_cut.hpp"

#include <algorithm>
#include <cassert>
#include <limits>
#include <numeric>

namespace routelace::cch {

namespace {

// Share of the nodes at each end, rounded down but at least one: 10 nodes give 2 sources and 2
// sinks, 3 nodes give 1 of each. With a share of at most one half the two ends cannot overlap.
constexpr double kBalance = 0.25;
constexpr double kDirections[4][2] = {{1.0, 0.0}, {0.0, 1.0}, {0.70710678, 0.70710678}, {0.70710678, -0.70710678}};

// Dinic's maximum flow with unit capacities on every arc of an undirected
// piece (each edge is one arc per direction, reverse arcs pairing them).
class UnitFlow {
 public:
  UnitFlow(const Piece& piece, const std::vector<std::int32_t>& reverse)
      : piece_(piece),
        reverse_(reverse),
        flow_(piece.neighbour.size(), 0),
        level_(piece.size()),
        current_(piece.size()) {}

  // Total flow from the sources to the sinks (role 1 and 2), given up as soon
  // as it passes `limit`.
  std::int64_t run(const std::vector<std::uint8_t>& role, std::int64_t limit) {
    // Passing the limit once is enough to reject a cut, so a run that is given up returns limit +
    // 1, not the maximum flow.
    std::int64_t total = 0;
    while (total <= limit && levels(role)) {
      for (std::int32_t s = 0; s < piece_.size(); ++s) {
        if (role[s] != 1) continue;
        while (total <= limit && augment(s, role)) ++total;
      }
    }
    return total;
  }

  // Nodes reachable from the sources in the residual graph.
  std::vector<std::uint8_t> source_side(const std::vector<std::uint8_t>& role) const {
    // Meaningful only after run ended for lack of a path; then no sink is reachable and the arcs
    // leaving the side form a minimum cut.
    std::vector<std::uint8_t> side(piece_.size(), 0);
    std::vector<std::int32_t> queue;
    for (std::int32_t v = 0; v < piece_.size(); ++v)
      if (role[v] == 1) side[v] = 1, queue.push_back(v);
    for (std::size_t at = 0; at < queue.size(); ++at) {
      std::int32_t v = queue[at];
      for (std::int32_t e = piece_.begin[v]; e < piece_.begin[v + 1]; ++e) {
        std::int32_t w = piece_.neighbour[e];
        if (flow_[e] < 1 && !side[w]) side[w] = 1, queue.push_back(w);
      }
    }
    return side;
  }

 private:
  bool levels(const std::vector<std::uint8_t>& role) {
    std::fill(level_.begin(), level_.end(), -1);
    std::vector<std::int32_t>& queue = queue_;
    queue.clear();
    for (std::int32_t v = 0; v < piece_.size(); ++v)
      if (role[v] == 1) level_[v] = 0, queue.push_back(v);
    std::int32_t sink_level = std::numeric_limits<std::int32_t>::max();
    for (std::size_t at = 0; at < queue.size(); ++at) {
      std::int32_t v = queue[at];
      // Nodes at the sinks' level or beyond cannot lead to a sink on a shortest path, so the
      // search stops there.
      if (level_[v] >= sink_level) break;
      for (std::int32_t e = piece_.begin[v]; e < piece_.begin[v + 1]; ++e) {
        std::int32_t w = piece_.neighbour[e];
        if (flow_[e] >= 1 || level_[w] >= 0) continue;
        level_[w] = level_[v] + 1;
        if (role[w] == 2)
          sink_level = std::min(sink_level, level_[w]);
        else
          queue.push_back(w);
      }
    }
    for (std::int32_t v = 0; v < piece_.size(); ++v) current_[v] = piece_.begin[v];
    return sink_level != std::numeric_limits<std::int32_t>::max();
  }

  // One augmenting path from s along the level graph, iteratively.
  bool augment(std::int32_t s, const std::vector<std::uint8_t>& role) {
    path_.clear();
    std::int32_t v = s;
    for (;;) {
      if (role[v] == 2) {
        // An arc and its reverse always sum to zero, so flow stays within -1 to 1, and pushing
        // along an arc at -1 cancels earlier flow the other way.
        for (std::int32_t e : path_) ++flow_[e], --flow_[reverse_[e]];
        return true;
      }
      bool advanced = false;
      for (std::int32_t& e = current_[v]; e < piece_.begin[v + 1]; ++e) {
        std::int32_t w = piece_.neighbour[e];
        if (flow_[e] < 1 && level_[w] == level_[v] + 1) {
          path_.push_back(e);
          v = w;
          advanced = true;
          break;
        }
      }
      if (advanced) continue;
      level_[v] = -1;  // a dead end for the rest of this phase
      if (path_.empty()) return false;
      std::int32_t e = path_.back();
      path_.pop_back();
      v = piece_.neighbour[reverse_[e]];
      // Having stepped back to the arc's tail, moves past the arc that failed; current_ only moves
      // forward within a phase, which bounds the work.
      ++current_[v];
    }
  }

  const Piece& piece_;
  const std::vector<std::int32_t>& reverse_;
  std::vector<std::int8_t> flow_;
  std::vector<std::int32_t> level_, current_, queue_, path_;
};

std::vector<std::int32_t> reverse_arcs(const Piece& piece) {
  std::vector<std::int32_t> reverse(piece.neighbour.size());
  for (std::int32_t v = 0; v < piece.size(); ++v) {
    for (std::int32_t e = piece.begin[v]; e < piece.begin[v + 1]; ++e) {
      std::int32_t w = piece.neighbour[e];
      auto first = piece.neighbour.begin() + piece.begin[w];
      auto last = piece.neighbour.begin() + piece.begin[w + 1];
      auto found = std::lower_bound(first, last, v);
      assert(found != last && *found == v && "piece adjacency is not symmetric");
      reverse[e] = static_cast<std::int32_t>(found - piece.neighbour.begin());
    }
  }
  return reverse;
}

}  // namespace

std::vector<std::uint8_t> inertial_separator(const Piece& piece) {
  const std::int32_t n = piece.size();
  assert(n >= 2 && "a separator needs at least two nodes");
  const std::vector<std::int32_t> reverse = reverse_arcs(piece);
  const std::int32_t end_count = std::max<std::int32_t>(1, static_cast<std::int32_t>(n * kBalance));
  std::vector<std::int32_t> sorted(n);
  std::vector<double> projection(n);
  std::int64_t best_flow = std::numeric_limits<std::int64_t>::max() - 1;
  std::vector<std::uint8_t> best_side, best_role;
  for (const auto& direction : kDirections) {
    for (std::int32_t v = 0; v < n; ++v) projection[v] = direction[0] * piece.x[v] + direction[1] * piece.y[v];
    std::iota(sorted.begin(), sorted.end(), 0);
    std::sort(sorted.begin(), sorted.end(), [&](std::int32_t a, std::int32_t b) {
      return projection[a] != projection[b] ? projection[a] < projection[b] : piece.tie[a] < piece.tie[b];
    });
    std::vector<std::uint8_t> role(n, 0);
    for (std::int32_t k = 0; k < end_count; ++k) role[sorted[k]] = 1, role[sorted[n - 1 - k]] = 2;
    UnitFlow flow(piece, reverse);
    std::int64_t value = flow.run(role, best_flow);
    // Strictly smaller, so the earlier direction wins a tie and a run that passed the limit is not
    // taken. The first direction always gets through, so best_side is filled.
    if (value < best_flow) {
      best_flow = value;
      best_side = flow.source_side(role);
      best_role = std::move(role);
    }
  }
  // Cut edges leave the source side; the smaller set of their endpoints on
  // one side is the separator.
  std::vector<std::uint8_t> inner(n, 0), outer(n, 0);
  // Every cut edge has one end in each set, so removing either set cuts them all. A lone
  // source-side node with cut edges to three nodes counts once in inner against three in outer,
  // and inner is returned.
  std::int32_t inner_count = 0, outer_count = 0;
  for (std::int32_t v = 0; v < n; ++v) {
    if (!best_side[v]) continue;
    for (std::int32_t e = piece.begin[v]; e < piece.begin[v + 1]; ++e) {
      std::int32_t w = piece.neighbour[e];
      if (best_side[w]) continue;
      if (!inner[v]) inner[v] = 1, ++inner_count;
      if (!outer[w]) outer[w] = 1, ++outer_count;
    }
  }
  return inner_count <= outer_count ? inner : outer;
}

}  // namespace routelace::cch
