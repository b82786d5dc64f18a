// The per-bush passes of Algorithm B over the link table: topological order,
// shortest and longest path labels, and the flow shift between two segments.
// One BushScratch serves every bush in turn.
#pragma once

#include <cstdint>
#include <vector>

#include "assignment/problem.hpp"

namespace routelace::assignment {

struct Bush {
  std::vector<std::uint8_t> member;  // per link
  std::vector<double> flow;          // per link, this origin's vehicles
};

// The link costs and slopes the passes read and the shifts update, with the
// total flows (passenger-car units) behind them.
struct LinkState {
  std::vector<double> flow, time, slope;
  void refresh(const LinkDelays& delays, std::size_t link) {
    time[link] = delays.time(link, flow[link]);
    slope[link] = delays.derivative(link, flow[link]);
  }
};

struct BushScratch {
  explicit BushScratch(std::size_t node_count)
      : position(node_count, -1),
        waiting(node_count, 0),
        min_cost(node_count),
        max_cost(node_count),
        min_link(node_count, -1),
        max_link(node_count, -1) {}
  std::vector<NodeIndex> order;        // the bush's nodes in topological order
  std::vector<std::int32_t> position;  // in order; -1 outside the bush
  std::vector<std::int32_t> waiting;   // in-links not yet passed (Kahn's algorithm)
  std::vector<double> min_cost, max_cost;
  std::vector<LinkIndex> min_link, max_link;
  std::vector<LinkIndex> min_segment, max_segment;
};

// What the passes of one bush need to know about it and its class.
struct BushView {
  const LinkTable& table;
  const std::vector<double>& fixed_cost;
  double pce;
  NodeIndex origin;
  double cost(const LinkState& links, std::size_t link) const { return links.time[link] + fixed_cost[link]; }
};

void topological_order(const BushView& view, const Bush& bush, BushScratch& scratch);
// Shortest path labels over all bush links (min_cost, min_link).
void shortest_labels(const BushView& view, const Bush& bush, const LinkState& links, BushScratch& scratch);
// Longest path labels (max_cost, max_link) over the bush links that carry
// flow (used_only) or over all of them; -inf where no such path arrives.
void longest_labels(const BushView& view, const Bush& bush, const LinkState& links, bool used_only,
                    BushScratch& scratch);
// Shifts flow at every node, farthest first, from its longest used path to
// its shortest path; returns the largest cost difference met.
double shift_flows(const BushView& view, const LinkDelays& delays, Bush& bush, LinkState& links, BushScratch& scratch);

}  // namespace routelace::assignment
