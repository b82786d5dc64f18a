// The connection rule of the matcher, in one place: how a vehicle gets from
// one candidate position to the next. The transition table scores exactly
// the moves this rule allows, and the route fill drives exactly those moves,
// so a scored route and a drawn route can never disagree.
#pragma once

#include <cmath>
#include <cstdint>

namespace routelace::matching {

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
inline Connection connect(std::int32_t from_link, double from_offset, double from_cost, std::int32_t to_link,
                          double to_offset, double route_cost, double backward_slack) {
  if (from_link == to_link && to_offset >= from_offset - backward_slack)
    return {Move::kAlong, std::fmax(to_offset - from_offset, 0.0)};
  if (route_cost >= 0.0 && route_cost < INFINITY)
    return {Move::kRouted, (from_cost - from_offset) + route_cost + to_offset};
  return {Move::kNone, 0.0};
}

}  // namespace routelace::matching
