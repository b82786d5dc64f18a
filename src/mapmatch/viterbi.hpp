// The decoding step of a hidden Markov map matcher: the most likely chain of
// candidates through a trace, given log emission scores per candidate and log
// transition scores between the candidates of consecutive points. Where no
// candidate of a point can be reached from the previous point, the chain
// starts afresh there. Plain arrays in, plain arrays out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace routelace {

// emission: one score per candidate, the candidates of point k in a run of
// sizes[k] rows (every size >= 1, the sizes add up to emission.size()).
// log_trans: for each pair of consecutive points k, k + 1, a sizes[k] x
// sizes[k + 1] block, row-major, blocks in order. No value is NaN.
// Writes the chosen row per point into `chosen` and whether point k was
// reached from point k - 1 into `connected` (connected[0] is 1). A point is
// not reached when every transition into it scores -infinity from every
// candidate whose own score is above -infinity. Ties go to the lowest row,
// as numpy's argmax does.
// Whether sizes lays out `rows` emission scores and `scores` transition
// scores as viterbi_path reads them; throws std::invalid_argument naming the
// first rule broken (a size below 1, sizes that do not add up to rows,
// blocks that do not add up to scores), before any product can overflow.
void check_viterbi_layout(std::span<const std::int64_t> sizes, std::size_t rows, std::size_t scores);

void viterbi_path(std::span<const double> emission, std::span<const std::int64_t> sizes,
                  std::span<const double> log_trans, std::span<std::int64_t> chosen, std::span<std::uint8_t> connected);

}  // namespace routelace
