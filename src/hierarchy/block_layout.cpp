/*
 * Keeps running offsets into the starts, ends and cells, so each block begins where the one before
 * it stopped and the last block alone gives the cell total.
 */
#include "hierarchy/block_layout.hpp"

#include <stdexcept>

namespace routelace {

std::vector<CostBlock> cost_block_layout(std::span<const std::size_t> start_counts,
                                         std::span<const std::size_t> end_counts, std::size_t start_total,
                                         std::size_t end_total) {
  static constexpr const char* kBadCounts = "block counts do not add up to the lengths of starts and ends";
  if (start_counts.size() != end_counts.size())
    throw std::invalid_argument("start_counts and end_counts differ in length");
  std::vector<CostBlock> blocks(start_counts.size());
  std::size_t start_at = 0, end_at = 0, cell_at = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const std::size_t rows = start_counts[b], columns = end_counts[b];
    // Compared before adding, so that no sum can wrap around.
    if (rows > start_total - start_at || columns > end_total - end_at) throw std::invalid_argument(kBadCounts);
    // Start counts {2, 3} with end counts {4, 1} give cell_begin 0 and 8, and 8 + 3 * 1 = 11 cells
    // in all.
    blocks[b] = {start_at, rows, end_at, columns, cell_at};
    // The check above keeps this within start_total, so the next subtraction cannot wrap.
    start_at += rows;
    end_at += columns;
    cell_at += rows * columns;
  }
  // The loop rejects only overshoot; entries left over, even with no blocks at all, are caught
  // here.
  if (start_at != start_total || end_at != end_total) throw std::invalid_argument(kBadCounts);
  return blocks;
}

std::size_t cost_block_cells(std::span<const CostBlock> blocks) {
  // back() on an empty span is undefined.
  if (blocks.empty()) return 0;
  const CostBlock& last = blocks.back();
  return last.cell_begin + last.start_count * last.end_count;
}

}  // namespace routelace
