// The transition table of a map matcher from cost tables instead of searches:
// the route costs between the nodes of every point's candidates and those of
// the next point's come from outside (a contraction hierarchy's block
// tables), and the connection rules of the search-based table are applied to
// those costs. What a route's first and last links are is read from costs:
// a route leaves along P when the cost through P's head is the route's cost.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "graph/cgraph.hpp"
#include "mapmatch/transition.hpp"

namespace routelace {

// Two route costs closer than this, relative to the larger of the cost and
// 1.0, count as equal: routes of equal cost summed in another order must
// still tie.
inline constexpr double kRouteTieTolerance = 1e-9;

class TableTransitions {
 public:
  // Groups the rows by seq (input order within a point). cut_offs holds one
  // bound per row, or a single bound for every row: the routes from a tail
  // node count up to the largest bound among the rows it is the tail of,
  // as if the route search from that tail had been bounded by it.
  TableTransitions(std::vector<CandidateRow> rows, std::span<const double> cut_offs);

  // The tables to fill: point k's distinct nodes (tails and heads of its
  // candidates) to point k + 1's, for every k but the last; the starts of
  // table k are the next start_counts()[k] of starts(), its ends the next
  // end_counts()[k] of ends(), and its cells, row-major, the next
  // start_counts()[k] * end_counts()[k] of cells(). A cell holds the route
  // cost, or a negative or infinite value where there is no route.
  const NodeList& starts() const { return starts_; }
  const NodeList& ends() const { return ends_; }
  const std::vector<std::size_t>& start_counts() const { return start_counts_; }
  const std::vector<std::size_t>& end_counts() const { return end_counts_; }
  std::span<double> cells() { return cells_; }

  // The six columns of the transition table, in its row order, once the
  // cells are filled. Each rule of the search-based table, read on costs:
  // the route from P's tail to Q's tail is a link of `graph` between them
  // when there is one (weighing its weight_name attribute, or 1.0 without
  // it), else the table's cost when within the tail's bound and neither
  // tail is a centroid (the searches of that table stop at centroids); it
  // leaves along P when the cost from P's head plus P's link equals it, and
  // it enters Q's tail through Q's head when P's link, the cost from P's
  // head to Q's head and Q's reverse link add up to it. Where several routes
  // tie, the pair is connected when one of them leaves along P and none of
  // those that do enters through Q's head.
  TransitionColumns classify(const CGraph& graph, const std::string& weight_name, const GpsDistances& gps_distances,
                             double not_conn_cost) const;

 private:
  struct RowLinks;
  // The rows of point pair j from `out` on; direct holds the links between
  // the pair's tails, by cell of its table.
  void classify_pair(std::size_t j, const std::vector<double>& direct, const RowLinks& row_links, double gps_distance,
                     double not_conn_cost, std::size_t out, TransitionColumns& columns) const;

  CandidateGroups groups_;
  // Per grouped row: its tail's and head's place among its point's nodes,
  // and its tail's bound.
  std::vector<std::uint32_t> tail_local_, head_local_;
  std::vector<double> tail_bound_;
  // Per point: where its nodes begin in point_nodes_ (one more entry).
  std::vector<std::size_t> nodes_begin_;
  NodeList point_nodes_;
  NodeList starts_, ends_;
  std::vector<std::size_t> start_counts_, end_counts_, cells_begin_;
  std::vector<double> cells_;
};

}  // namespace routelace
