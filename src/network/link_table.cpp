// Counting sorts by tail and by head: two passes over the links each.
#include "network/link_table.hpp"

#include <cassert>

namespace routelace::network {

namespace {

// Offsets of a counting sort of `keys` over [0, node_count): node_count + 1 entries.
std::vector<std::int64_t> run_offsets(std::int32_t node_count, std::span<const NodeIndex> keys) {
  std::vector<std::int64_t> begin(static_cast<std::size_t>(node_count) + 1, 0);
  for (NodeIndex key : keys) {
    assert(key >= 0 && key < node_count && "link endpoint out of range");
    // Each key is counted one slot above its own, so the running sum below leaves begin[v] as the
    // number of keys smaller than v. With 3 nodes and keys 2, 0, 2, the counts 0 1 0 2 become 0 1
    // 1 3, and node 1 gets the empty run 1 .. 1.
    ++begin[static_cast<std::size_t>(key) + 1];
  }
  for (std::size_t v = 1; v < begin.size(); ++v) begin[v] += begin[v - 1];
  return begin;
}

}  // namespace

LinkTable build_link_table(std::int32_t node_count, std::span<const NodeIndex> tail_by_row,
                           std::span<const NodeIndex> head_by_row, std::span<const std::uint8_t> zone) {
  assert(tail_by_row.size() == head_by_row.size() && "tails and heads differ in length");
  assert((zone.empty() || zone.size() == static_cast<std::size_t>(node_count)) && "zone flags per node");
  const std::size_t links = tail_by_row.size();
  LinkTable table;
  table.node_count = node_count;
  table.out_begin = run_offsets(node_count, tail_by_row);
  table.tail.resize(links);
  table.head.resize(links);
  table.row.resize(links);
  table.row_link.resize(links);
  // The next free link number per tail. It is a copy because placing rows advances it, while
  // out_begin must keep the run starts.
  std::vector<std::int64_t> next(table.out_begin.begin(), table.out_begin.end() - 1);
  for (std::size_t r = 0; r < links; ++r) {
    // Rows are taken in ascending order, which keeps the rows of one tail in order: tails 2, 0, 2
    // turn rows 0, 1, 2 into links 1, 0, 2.
    const auto link = static_cast<std::size_t>(next[static_cast<std::size_t>(tail_by_row[r])]++);
    table.tail[link] = tail_by_row[r];
    table.head[link] = head_by_row[r];
    table.row[link] = static_cast<std::int32_t>(r);
    table.row_link[r] = static_cast<LinkIndex>(link);
  }

  // Keyed by the head column in link order, not by row, so the loop above must have filled it
  // first.
  table.in_begin = run_offsets(node_count, table.head);
  table.in_link.resize(links);
  next.assign(table.in_begin.begin(), table.in_begin.end() - 1);
  for (std::size_t link = 0; link < links; ++link) {
    table.in_link[static_cast<std::size_t>(next[static_cast<std::size_t>(table.head[link])]++)] =
        static_cast<LinkIndex>(link);
  }

  // is_zone indexes this column for any node, so an empty input still needs one flag per node.
  if (zone.empty()) {
    table.zone.assign(static_cast<std::size_t>(node_count), 0);
  } else {
    table.zone.assign(zone.begin(), zone.end());
  }
  return table;
}

std::vector<double> to_link_order(const LinkTable& table, std::span<const double> by_row) {
  assert(by_row.size() == table.link_count() && "one value per row");
  std::vector<double> by_link(by_row.size());
  for (std::size_t link = 0; link < by_link.size(); ++link)
    by_link[link] = by_row[static_cast<std::size_t>(table.row[link])];
  return by_link;
}

std::vector<double> to_row_order(const LinkTable& table, std::span<const double> by_link) {
  assert(by_link.size() == table.link_count() && "one value per link");
  std::vector<double> by_row(by_link.size());
  // The inverse of to_link_order: row is a permutation, so every slot of by_row is written exactly
  // once.
  for (std::size_t link = 0; link < by_link.size(); ++link)
    by_row[static_cast<std::size_t>(table.row[link])] = by_link[link];
  return by_row;
}

}  // namespace routelace::network
