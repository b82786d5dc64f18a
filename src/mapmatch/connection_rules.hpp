// The connection rules of map matching, in one place: when a vehicle can get
// from one candidate position to the next, and how far it drives. Two rule
// sets live here. lanecast_connection is GraphLanecast's, as its transition
// tables (search-based and table-based) apply it, quirks included; the
// matcher's route fill never reads it. matcher_connection is
// routelace.matching's, which its transition table scores and its route fill
// drives, so a scored move and a drawn move cannot disagree.
#pragma once

#include <cmath>
#include <cstdint>

#include "mapmatch/candidate_row.hpp"

namespace routelace {

// What GraphLanecast's rules read of the route from P's tail to Q's tail:
// its cost (-1.0 when there is none), whether it leaves along P (its second
// node is P's head), and whether it enters Q's tail through Q's head.
struct LanecastRoute {
  double cost;
  bool along_p;
  bool through_q_head;
};

struct LanecastConnection {
  bool joined;
  double travelled;  // meaningful when joined
};

// Deliberate, and relied on by callers of lanecast_calc: a move back along
// one link counts positively (hence the absolute values), and opposite links
// join whatever the route, -1.0 for none included. Written without branches
// on the route: which candidates connect follows no pattern a branch
// predictor could learn.
inline LanecastConnection lanecast_connection(const CandidateRow& p, const CandidateRow& q,
                                              const LanecastRoute& route) {
  double travelled = std::fabs(route.cost - p.route_dis + q.route_dis);
  bool joined = (route.cost > 0.0) & route.along_p & !route.through_q_head;
  if (p.from_node == q.to_node && q.from_node == p.to_node) joined = true;
  if (p.single_link_id == q.single_link_id) {
    travelled = std::fabs(q.route_dis - p.route_dis);
    joined = true;
  }
  return {joined, travelled};
}

namespace matching {

enum class Move : std::uint8_t {
  kAlong,   // on along the same link (or a small fall back, taken as standing)
  kRouted,  // off the first link at its head, a route to the second's tail, on to the position
  kNone,    // no route
};

struct Connection {
  Move move;
  double distance;  // routing-weight units driven, when connected
};

// From `from_offset` on link `from_link` (of cost `from_cost`) to `to_offset`
// on `to_link`; `route_cost` is the cost from from_link's head to to_link's
// tail (+infinity or negative when there is none). On one link, a fall back
// of at most `backward_slack` counts as standing still; a longer one must go
// round.
inline Connection matcher_connection(std::int32_t from_link, double from_offset, double from_cost, std::int32_t to_link,
                                     double to_offset, double route_cost, double backward_slack) {
  if (from_link == to_link && to_offset >= from_offset - backward_slack)
    return {Move::kAlong, std::fmax(to_offset - from_offset, 0.0)};
  if (route_cost >= 0.0 && route_cost < INFINITY)
    return {Move::kRouted, (from_cost - from_offset) + route_cost + to_offset};
  return {Move::kNone, 0.0};
}

}  // namespace matching

}  // namespace routelace
