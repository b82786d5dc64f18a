// Row layouts of the bulk insertion: links grouped by an end node, and the
// rows of an arena (a link list or a weight view) laid out or extended from
// such a grouping.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/packed_rows.hpp"
#include "graph/large_pages.hpp"

namespace routelace {

// Items 0..n-1 grouped by row_of(i) < row_total, stably: returns the row
// offsets (row_total + 1 of them) and fills `sorted` with the items.
template <class RowOf>
std::vector<std::uint32_t> group_by_row(std::size_t n, std::size_t row_total, RowOf row_of,
                                        std::vector<std::uint32_t>& sorted) {
  std::vector<std::uint32_t> offsets;
  reserve_large(sorted, n);
  pack_rows(
      row_total, n, [&](std::size_t i) { return static_cast<std::uint32_t>(row_of(i)); },
      [](std::size_t i) { return static_cast<std::uint32_t>(i); }, offsets, sorted);
  return offsets;
}

// The offsets of a grouping, cut after its last non-empty row, as rows
// pushed one by one would leave them.
void trim_rows(std::vector<std::uint32_t>& offsets) {
  std::size_t rows = offsets.size() - 1;
  while (rows > 0 && offsets[rows] == offsets[rows - 1]) --rows;
  offsets.resize(rows + 1);
}

// Appends to an arena the rows of a grouping of stored links (ranks, row
// r at ranks[offsets[r] .. offsets[r + 1])), the entries entry_of(rank) of
// the ranks that `marks` holds (all of them without marks). An empty arena
// gets its final packed layout directly; otherwise append() adds them,
// keeping each row's order.
template <class Arena, class EntryOf>
void lay_out_rows(Arena& arena, const std::vector<std::uint32_t>& ranks, const std::vector<std::uint32_t>& offsets,
                  EntryOf entry_of, const std::vector<bool>* marks, std::size_t kept_total) {
  using Entry = std::decay_t<decltype(entry_of(std::uint32_t{}))>;
  auto keep = [marks](std::uint32_t rank) { return marks == nullptr || (*marks)[rank]; };
  if (arena.row_count() == 0 && marks == nullptr) {
    // Every rank enters: the rows are the grouping itself.
    std::vector<Entry> entries;
    reserve_large(entries, ranks.size());
    entries.resize(ranks.size());
    for (std::size_t pos = 0; pos < ranks.size(); ++pos) entries[pos] = entry_of(ranks[pos]);
    std::vector<std::uint32_t> row_offsets = offsets;
    trim_rows(row_offsets);
    arena.assign_packed(row_offsets, std::move(entries));
    return;
  }
  if (arena.row_count() == 0) {
    std::vector<std::uint32_t> row_offsets(offsets.size(), 0);
    std::vector<Entry> entries;
    entries.reserve(kept_total);
    for (std::size_t row = 0; row + 1 < offsets.size(); ++row) {
      for (std::uint32_t pos = offsets[row]; pos < offsets[row + 1]; ++pos)
        if (keep(ranks[pos])) entries.push_back(entry_of(ranks[pos]));
      row_offsets[row + 1] = static_cast<std::uint32_t>(entries.size());
    }
    trim_rows(row_offsets);
    arena.assign_packed(row_offsets, std::move(entries));
    return;
  }
  std::vector<std::pair<std::size_t, Entry>> pending;
  pending.reserve(kept_total);
  for (std::size_t row = 0; row + 1 < offsets.size(); ++row)
    for (std::uint32_t pos = offsets[row]; pos < offsets[row + 1]; ++pos)
      if (keep(ranks[pos])) pending.emplace_back(row, entry_of(ranks[pos]));
  arena.append(pending.size(), [&](std::size_t i) { return pending[i]; });
}

}  // namespace routelace
