// The counting sort that lays items out in rows (a CSR layout), shared by
// the graph store's bulk insertion, its derived views and its pickle loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace routelace {

// The row of an item that no row takes.
inline constexpr std::uint32_t kNoRow = std::numeric_limits<std::uint32_t>::max();

// Lays items 0 .. item_total - 1 out in rows, stably: row_of(i) < row_total
// is item i's row, or kNoRow to leave it out; entry_of(i) is its entry,
// asked only for items that have a row. On return offsets holds row_total + 1
// entries and row r is entries[offsets[r] .. offsets[r + 1]), in item order.
// Two passes over the items, one over the rows. Entries are resized, not
// reserved: a caller may reserve them first (large pages, say).
template <class Entry, class RowOf, class EntryOf>
void pack_rows(std::size_t row_total, std::size_t item_total, RowOf row_of, EntryOf entry_of,
               std::vector<std::uint32_t>& offsets, std::vector<Entry>& entries) {
  offsets.assign(row_total + 1, 0);
  for (std::size_t i = 0; i < item_total; ++i) {
    std::uint32_t row = row_of(i);
    if (row != kNoRow) ++offsets[row + 1];
  }
  for (std::size_t r = 0; r < row_total; ++r) offsets[r + 1] += offsets[r];
  entries.resize(offsets[row_total]);
  // offsets[r] walks through row r and ends where row r + 1 starts; a shift
  // afterwards restores the starts.
  for (std::size_t i = 0; i < item_total; ++i) {
    std::uint32_t row = row_of(i);
    if (row != kNoRow) entries[offsets[row]++] = entry_of(i);
  }
  for (std::size_t r = row_total; r > 0; --r) offsets[r] = offsets[r - 1];
  offsets[0] = 0;
}

}  // namespace routelace
