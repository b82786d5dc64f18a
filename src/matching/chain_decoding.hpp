// The matcher's Viterbi decoding: the most likely chain of candidates through
// a trace, where a chain that cannot go on may restart at a price. A plain
// decoder breaks only where no candidate of a point is reached, and then a
// chain that died earlier (the true road lost behind a bad fix, while the
// chain carries on along a parallel road) can never come back; here every
// unreached candidate may start afresh from the best score of the point
// before, less `restart_penalty`, so the two chains compete on the points
// that follow.
#pragma once

#include <cstdint>
#include <span>

namespace routelace::matching {

// emission: one log score per candidate, the candidates of point k in a run of
// sizes[k] rows (every size >= 1, the sizes add up to emission.size()).
// log_trans: for each pair of consecutive points k, k + 1, a sizes[k] x
// sizes[k + 1] block, row-major, blocks in order; -infinity where no move
// joins the two candidates. No value is NaN; restart_penalty >= 0.
// Writes the chosen row per point into `chosen` (an index into emission) and
// whether the chain reaches point k from point k - 1 into `connected`
// (connected[0] is 1; 0 where the chain restarts). Ties go to the lowest row.
void decode_chain(std::span<const double> emission, std::span<const std::int64_t> sizes,
                  std::span<const double> log_trans, double restart_penalty, std::span<std::int64_t> chosen,
                  std::span<std::uint8_t> connected);

}  // namespace routelace::matching
