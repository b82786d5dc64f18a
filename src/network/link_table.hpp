// The immutable link table behind routelace.Network: nodes are dense indices
// 0 .. node_count - 1, and links are numbered in tail order, so that the links
// leaving a node are one contiguous run (a CSR layout) and every per-link
// column (heads, weights, link IDs) is read in the order a search reads it.
// The links entering a node are a second run over the same link numbers.
// Nothing here changes after build_link_table returns: several threads may
// read one table at once without a lock.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/types.hpp"

namespace routelace::network {

using LinkIndex = std::int32_t;  // dense, in tail order

struct LinkTable {
  std::int32_t node_count = 0;
  // Links leaving node v: out_begin[v] .. out_begin[v + 1] (node_count + 1 entries).
  std::vector<std::int64_t> out_begin;
  std::vector<NodeIndex> tail;  // per link
  std::vector<NodeIndex> head;  // per link
  // The caller's row each link came from; rows of one tail keep their order.
  std::vector<std::int32_t> row;
  // row_link[r]: the link that caller row r became (the inverse of row).
  std::vector<LinkIndex> row_link;
  // Links entering node v: in_link[in_begin[v] .. in_begin[v + 1]], in link order.
  std::vector<std::int64_t> in_begin;
  std::vector<LinkIndex> in_link;
  // Per node: 1 for a zone, a trip end that no route passes through.
  std::vector<std::uint8_t> zone;

  std::size_t link_count() const { return head.size(); }
  bool is_zone(NodeIndex v) const { return zone[static_cast<std::size_t>(v)] != 0; }
};

// Builds the table from links given by row (tail_by_row[r] -> head_by_row[r],
// both in [0, node_count)) and a per-node zone flag (empty for none). The
// caller validates the input; this asserts it. Linear in nodes plus links.
LinkTable build_link_table(std::int32_t node_count, std::span<const NodeIndex> tail_by_row,
                           std::span<const NodeIndex> head_by_row, std::span<const std::uint8_t> zone);

// A per-row column (a weight, a capacity) in link order.
std::vector<double> to_link_order(const LinkTable& table, std::span<const double> by_row);
// A per-link column back in the caller's row order.
std::vector<double> to_row_order(const LinkTable& table, std::span<const double> by_link);

}  // namespace routelace::network
