// Where each block of ContractionHierarchy::block_costs sits in the call's
// starts, ends and cells: the blocks take both lists in order, and their
// cells follow one another, each block row-major.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "hierarchy/contraction_hierarchy.hpp"

namespace routelace {

// The blocks of start_counts[b] starts and end_counts[b] ends, checked
// against the lengths of the lists they split: throws std::invalid_argument
// when the counts differ in length or do not add up to start_total and
// end_total.
std::vector<CostBlock> cost_block_layout(std::span<const std::size_t> start_counts,
                                         std::span<const std::size_t> end_counts, std::size_t start_total,
                                         std::size_t end_total);

// Cells of all the blocks together.
std::size_t cost_block_cells(std::span<const CostBlock> blocks);

}  // namespace routelace
