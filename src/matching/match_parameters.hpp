// The model settings of a matcher, one set for every sampling rate: the time
// between points scales what the model expects of each transition. Meanings
// and defaults are documented once, in routelace.matching.Matcher.
#pragma once

#include <cstdint>

namespace routelace::matching {

struct MatchParameters {
  double radius = 50.0;            // metres: candidate search radius
  std::int64_t candidates = 12;    // at most this many nearest links per point
  double wide_radius = 200.0;      // metres: searched when nothing lies within radius
  double sigma = 7.0;              // metres: GPS error (emission)
  double emission_seconds = 10.0;  // seconds: a shorter interval weighs a point's emission in proportion
  double beta = 2.0;               // metres: transition scale at a standstill
  double beta_per_second = 0.5;    // metres per second of the interval added to beta
  double max_speed = 60.0;         // metres per second: a route longer than this allows is refused
  double backward_slack = 10.0;    // metres a point may fall back along its link
  double restart_penalty = 100.0;  // log-likelihood a chain pays to restart where it is not reached
  double gap_seconds = 600.0;      // a longer interval splits the trace
  double gap_metres = 10000.0;     // a longer straight distance splits the trace
};

}  // namespace routelace::matching
