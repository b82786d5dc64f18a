// One candidate link of one GPS point, as the transition table reads it.
#pragma once

#include <cstdint>

#include "common/types.hpp"

namespace routelace {

struct CandidateRow {
  std::int32_t seq;             // sequence number of the GPS point
  std::int32_t single_link_id;  // caller's ID of the candidate link
  NodeId from_node;             // tail of the candidate link
  NodeId to_node;               // head of the candidate link
  double length;                // carried along, not used by the calculation
  double prj_dis;               // carried along, not used by the calculation
  double route_dis;             // distance along the link from its tail to the projection
};

}  // namespace routelace
