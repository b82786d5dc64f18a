// Cost tables between the candidates of two timed points from the matcher's
// hierarchy, bounded by the longest route a transition between them can
// accept: the bucket many-to-many method (Knopp et al. 2007) with every
// upward search stopped at the bound. Between points tens of seconds apart
// that bound is a few kilometres, and the stopped searches settle a small
// part of the upward search spaces that an unbounded table sweeps in full.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/types.hpp"
#include "hierarchy/hierarchy_data.hpp"
#include "hierarchy/upward_search.hpp"

namespace routelace::matching {

// One worker's scratch, sized to the hierarchy on first use.
struct BoundedBlockWorkspace {
  struct Entry {
    double cost;
    std::uint32_t column;
    std::int32_t next;  // entry below in the same bucket, -1 at the bottom
  };
  SearchSide forward, backward;
  std::vector<std::int32_t> bucket_head;  // per position; -1: empty
  std::vector<std::uint32_t> filled;      // positions with a bucket
  std::vector<Entry> entries;
  std::vector<std::uint32_t> start_at, end_at;
};

// The starts.size() x ends.size() table into `cells` (row-major): the
// cheapest route between the two nodes, +infinity where it costs more than
// `bound` (so exactly the routes a transition bounded by it can take, as
// local_costs gives them). `position_of_node` maps the matcher's nodes to
// hierarchy positions (-1: not in the hierarchy); false, and `cells`
// untouched, when a node has none.
bool bounded_block_costs(const HierarchyData& hierarchy, std::span<const std::int32_t> position_of_node,
                         std::span<const NodeId> starts, std::span<const NodeId> ends, double bound,
                         BoundedBlockWorkspace& ws, std::span<double> cells);

}  // namespace routelace::matching
