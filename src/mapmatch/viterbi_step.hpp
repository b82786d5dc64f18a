// The step both Viterbi decoders share, so that they choose alike: each
// candidate of a point takes its best-scoring predecessor among the
// candidates of the point before, the lowest row keeping a tie (as numpy's
// argmax does), over groups laid out as runs of sizes[k] rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace routelace::viterbi_step {

// begin[k] is the first row of point k; begin[points] the number of rows.
inline std::vector<std::size_t> group_starts(std::span<const std::int64_t> sizes) {
  std::vector<std::size_t> begin(sizes.size() + 1, 0);
  for (std::size_t k = 0; k < sizes.size(); ++k) begin[k + 1] = begin[k] + static_cast<std::size_t>(sizes[k]);
  return begin;
}

// The first row of scores[begin, end) with the highest score.
inline std::size_t best_row(const std::vector<double>& scores, std::size_t begin, std::size_t end) {
  std::size_t best = begin;
  for (std::size_t row = begin + 1; row < end; ++row)
    if (scores[row] > scores[best]) best = row;
  return best;
}

// For the `columns` candidates of a point: best[j] rises to the highest
// from_score[i] + trans[i * columns + j] over the `rows` candidates before,
// and origin[j] is set to that i wherever best[j] rises. Strictly greater:
// the lowest row keeps a tie.
inline void relax_block(const double* from_score, std::size_t rows, const double* trans, std::size_t columns,
                        double* best, std::uint32_t* origin) {
  for (std::size_t i = 0; i < rows; ++i) {
    const double here = from_score[i];
    const double* row = trans + i * columns;
    for (std::size_t j = 0; j < columns; ++j) {
      const double total = here + row[j];
      if (total > best[j]) {
        best[j] = total;
        origin[j] = static_cast<std::uint32_t>(i);
      }
    }
  }
}

}  // namespace routelace::viterbi_step
