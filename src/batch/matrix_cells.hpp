// The cell rules every cost matrix shares, whatever search fills its rows
// (the Dijkstra rows of batch/cost_matrix.cpp, the buckets of
// hierarchy/many_to_many.cpp): which nodes a row must cost (the target set),
// how each column reads a row (the column plan), and the cells themselves.
// The two engines give the same cells because both use these.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <unordered_set>
#include <vector>

#include "common/types.hpp"

namespace routelace {

// The cell of an end that no route reaches within cut_off, of an unknown
// end, and of a centroid end that no tail reaches.
inline constexpr double kNoPathCell = -1.0;
inline constexpr std::uint32_t kNoTargetSlot = std::numeric_limits<std::uint32_t>::max();

// The target set: every end, except that a centroid end is replaced by the
// tails of its stored incoming links, in the order of `ends`, so that a later
// centroid end can remove a tail an earlier one added (deliberate: the
// Dijkstra cost matrix has always done so, and its cells depend on it).
// Key is what identifies a node to the caller; for_each_tail(end, add) calls
// add(tail) for each stored incoming link of a centroid end.
template <class Key, class IsCentroid, class ForEachTail>
std::unordered_set<Key> matrix_target_keys(std::span<const Key> ends, IsCentroid is_centroid,
                                           ForEachTail for_each_tail) {
  std::unordered_set<Key> chosen(ends.begin(), ends.end());
  for (const Key& end : ends) {
    if (!is_centroid(end)) continue;
    for_each_tail(end, [&](const Key& tail) { chosen.insert(tail); });
    chosen.erase(end);
  }
  return chosen;
}

// One incoming link of a centroid end: the target slot of its tail
// (kNoTargetSlot when the tail is not a target) or, for an engine that costs
// centroid tails apart from its rows, the tail itself (`node`, -1 if unused).
struct MatrixTail {
  std::uint32_t slot;
  std::int32_t node;
  double weight;
};

// How one column reads a row: an ordinary end reads its target slot
// (kNoTargetSlot: an end the row never costs, -1.0); a centroid end reads
// the tails [tails_begin, tails_end) of the plan.
struct MatrixColumn {
  bool centroid;
  std::uint32_t slot;
  std::uint32_t tails_begin;
  std::uint32_t tails_end;
};

struct MatrixColumnPlan {
  std::vector<MatrixColumn> columns;
  std::vector<MatrixTail> tails;

  void add_ordinary(std::uint32_t slot) {
    auto at = static_cast<std::uint32_t>(tails.size());
    columns.push_back({false, slot, at, at});
  }
  // Opens a centroid column; its tails follow with add_tail.
  void add_centroid() {
    auto at = static_cast<std::uint32_t>(tails.size());
    columns.push_back({true, kNoTargetSlot, at, at});
  }
  void add_tail(std::uint32_t slot, std::int32_t node, double weight) {
    tails.push_back({slot, node, weight});
    columns.back().tails_end = static_cast<std::uint32_t>(tails.size());
  }
};

// Fills one row. slot_cost(slot) is the row's cell value for a target slot
// (kNoTargetSlot included): its cost if within cut_off, +inf when
// unreachable and cut_off lets +inf pass, else -1.0. tail_cost(tail) is the
// same for a centroid end's tail. Cells: 0.0 where the IDs are equal; an
// ordinary end's slot value; for a centroid end the smallest value + weight
// over its tails whose value is a real cost (neither -1.0 nor +inf), else
// -1.0 (so an infinite link weight gives +inf, as the Dijkstra rows do).
template <class SlotCost, class TailCost>
void fill_matrix_row(std::span<double> row, NodeId start, std::span<const NodeId> ends, const MatrixColumnPlan& plan,
                     SlotCost slot_cost, TailCost tail_cost) {
  for (std::size_t j = 0; j < ends.size(); ++j) {
    if (start == ends[j]) {
      row[j] = 0.0;
      continue;
    }
    const MatrixColumn& column = plan.columns[j];
    if (!column.centroid) {
      row[j] = slot_cost(column.slot);
      continue;
    }
    double best = kNoPathCell;
    bool found = false;
    for (std::uint32_t t = column.tails_begin; t < column.tails_end; ++t) {
      const MatrixTail& tail = plan.tails[t];
      double cost = tail_cost(tail);
      if (cost == kNoPathCell || cost == kInfinity) continue;
      double through = cost + tail.weight;
      if (!found || through < best) best = through;
      found = true;
    }
    row[j] = best;
  }
}

}  // namespace routelace
