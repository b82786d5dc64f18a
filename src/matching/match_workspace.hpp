// One worker's scratch for matching traces: candidates, the block tables of
// the routes between them, and the Viterbi arrays. Reused from trace to
// trace, so a trace allocates only when it needs more than the last one.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "hierarchy/contraction_hierarchy.hpp"
#include "matching/bounded_blocks.hpp"
#include "matching/local_search.hpp"
#include "matching/segment_grid.hpp"

namespace routelace::matching {

struct MatchWorkspace {
  GridWorkspace grid;
  std::vector<Projection> nearest;
  // Candidates of the points that have any, point after point: kept[j] is
  // the trace row of the j-th such point, its candidates are
  // candidates[begin[j], begin[j + 1]).
  std::vector<std::int64_t> kept;
  std::vector<std::int64_t> begin;
  std::vector<Projection> candidates;
  std::vector<double> offset;  // per candidate, routing-weight units from the link's tail
  // Per candidate: its head's place among its point's distinct heads, its
  // tail's among the distinct tails; per kept point, where those lists begin.
  std::vector<std::uint32_t> head_local, tail_local;
  NodeList heads, tails;
  std::vector<std::int64_t> heads_begin, tails_begin;
  // Per pair of consecutive kept points: its block, or -1 where the trace
  // splits; the straight distance and the interval between the two.
  std::vector<std::int64_t> pair_block;
  std::vector<double> pair_straight, pair_seconds;
  // Per pair, where its heads and tails sit among its block's starts and
  // ends (a block may serve several pairs): from pair_rows_begin[j] and
  // pair_columns_begin[j] on.
  std::vector<std::uint32_t> pair_rows, pair_columns;
  std::vector<std::int64_t> pair_rows_begin, pair_columns_begin;
  NodeList starts, ends;
  std::vector<CostBlock> blocks;
  // Per block, the longest route any of its pairs can accept; the blocks the
  // hierarchy fills (those the local search does not).
  std::vector<double> block_bound;
  std::vector<CostBlock> hierarchy_blocks;
  LocalSearchWorkspace local;
  BoundedBlockWorkspace bounded;
  std::vector<double> cells;
  std::unordered_map<std::uint64_t, std::vector<std::int64_t>> blocks_by_hash;
  // Viterbi in and out.
  std::vector<double> emission, log_trans;
  std::vector<std::int64_t> sizes, chosen;
  std::vector<std::uint8_t> connected;
  std::vector<std::int64_t> trans_begin;
  NodeList route;
  std::vector<double> route_costs;
  std::vector<std::int64_t> route_offsets;
};

}  // namespace routelace::matching
