// Viterbi decoding over candidate groups of varying size, in log space: one
// forward pass keeps each candidate's best score and the candidate of the
// previous point it came from; one backward pass reads the chain off.
#include "mapmatch/viterbi.hpp"

#include <cassert>
#include <limits>
#include <stdexcept>
#include <vector>

#include "mapmatch/viterbi_step.hpp"

namespace routelace {

namespace {

constexpr double kNever = -std::numeric_limits<double>::infinity();

}  // namespace

void check_viterbi_layout(std::span<const std::int64_t> sizes, std::size_t rows, std::size_t scores) {
  std::size_t covered = 0, cells = 0;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    if (sizes[k] < 1) throw std::invalid_argument("sizes must all be at least 1");
    auto here = static_cast<std::size_t>(sizes[k]);
    if (here > rows - covered) throw std::invalid_argument("sizes must add up to len(emission)");
    covered += here;
    if (k > 0) {
      // Both factors are at most rows, and so is their sum: a block beyond
      // what is left of the scores refuses the call before it grows.
      auto before = static_cast<std::size_t>(sizes[k - 1]);
      if (here > (scores - cells) / before)
        throw std::invalid_argument("log_trans must hold sizes[k] * sizes[k + 1] scores for every k");
      cells += before * here;
    }
  }
  if (covered != rows) throw std::invalid_argument("sizes must add up to len(emission)");
  if (cells != scores) throw std::invalid_argument("log_trans must hold sizes[k] * sizes[k + 1] scores for every k");
}

void viterbi_path(std::span<const double> emission, std::span<const std::int64_t> sizes,
                  std::span<const double> log_trans, std::span<std::int64_t> chosen,
                  std::span<std::uint8_t> connected) {
  assert(chosen.size() == sizes.size() && connected.size() == sizes.size() && "outputs of the wrong size");
  const std::size_t points = sizes.size();
  if (points == 0) return;
  using viterbi_step::best_row;
  const std::vector<std::size_t> begin = viterbi_step::group_starts(sizes);
  assert(begin[points] == emission.size() && "sizes do not cover the emission scores");

  std::vector<double> score(emission.begin(), emission.end());
  // Per candidate of points 1.., the row of the previous point it is best
  // reached from (its offset in that point's run).
  std::vector<std::uint32_t> came_from(emission.size(), 0);
  std::size_t offset = 0;
  connected[0] = 1;
  for (std::size_t k = 1; k < points; ++k) {
    const std::size_t from = begin[k - 1], rows = begin[k] - from;
    const std::size_t to = begin[k], columns = begin[k + 1] - to;
    assert(offset + rows * columns <= log_trans.size() && "transition blocks too short");
    std::vector<double> best(columns, kNever);
    viterbi_step::relax_block(score.data() + from, rows, log_trans.data() + offset, columns, best.data(),
                              came_from.data() + to);
    offset += rows * columns;
    bool reached = false;
    for (double value : best) reached = reached || value > kNever;
    connected[k] = reached ? 1 : 0;
    if (reached)
      for (std::size_t j = 0; j < columns; ++j) score[to + j] = best[j] + emission[to + j];
  }

  std::size_t state = best_row(score, begin[points - 1], begin[points]);
  for (std::size_t k = points - 1; k > 0; --k) {
    chosen[k] = static_cast<std::int64_t>(state);
    state = connected[k] ? begin[k - 1] + came_from[state] : best_row(score, begin[k - 1], begin[k]);
  }
  chosen[0] = static_cast<std::int64_t>(state);
}

}  // namespace routelace
