// One forward pass keeps each candidate's best score and where it came from
// (a candidate of the point before, or a restart); one backward pass reads the
// chain off.
#include "matching/chain_decoding.hpp"

#include <cassert>
#include <limits>
#include <vector>

#include "mapmatch/viterbi_step.hpp"

namespace routelace::matching {

namespace {

constexpr double kNever = -std::numeric_limits<double>::infinity();
// came_from of a candidate whose chain starts afresh at it.
constexpr std::uint32_t kRestart = std::numeric_limits<std::uint32_t>::max();

}  // namespace

void decode_chain(std::span<const double> emission, std::span<const std::int64_t> sizes,
                  std::span<const double> log_trans, double restart_penalty, std::span<std::int64_t> chosen,
                  std::span<std::uint8_t> connected) {
  assert(chosen.size() == sizes.size() && connected.size() == sizes.size() && "outputs of the wrong size");
  const std::size_t points = sizes.size();
  if (points == 0) return;
  using viterbi_step::best_row;
  const std::vector<std::size_t> begin = viterbi_step::group_starts(sizes);
  assert(begin[points] == emission.size() && "sizes do not cover the emission scores");

  std::vector<double> score(emission.begin(), emission.end());
  std::vector<std::uint32_t> came_from(emission.size(), kRestart);
  std::vector<double> best;
  std::size_t offset = 0;
  for (std::size_t k = 1; k < points; ++k) {
    const std::size_t from = begin[k - 1], rows = begin[k] - from;
    const std::size_t to = begin[k], columns = begin[k + 1] - to;
    assert(offset + rows * columns <= log_trans.size() && "transition blocks too short");
    best.assign(columns, kNever);
    std::uint32_t* origin = came_from.data() + to;
    viterbi_step::relax_block(score.data() + from, rows, log_trans.data() + offset, columns, best.data(), origin);
    offset += rows * columns;
    // Every score of a point is finite (each candidate is reached or
    // restarts), so the previous point's best is too. Where no candidate is
    // reached, all restart alike and the penalty changes no choice.
    bool reached = false;
    for (double value : best) reached = reached || value > kNever;
    const double previous_best = score[best_row(score, from, begin[k])];
    const double restart = reached ? previous_best - restart_penalty : previous_best;
    for (std::size_t j = 0; j < columns; ++j) {
      if (!(best[j] > restart)) {
        best[j] = restart;
        origin[j] = kRestart;
      }
      score[to + j] = best[j] + emission[to + j];
    }
  }

  std::size_t state = best_row(score, begin[points - 1], begin[points]);
  for (std::size_t k = points - 1; k > 0; --k) {
    chosen[k] = static_cast<std::int64_t>(state);
    const std::uint32_t origin = came_from[state];
    connected[k] = origin == kRestart ? 0 : 1;
    state = origin == kRestart ? best_row(score, begin[k - 1], begin[k]) : begin[k - 1] + origin;
  }
  chosen[0] = static_cast<std::int64_t>(state);
  connected[0] = 1;
}

}  // namespace routelace::matching
