// Rows of small lists packed into one contiguous buffer: the storage behind
// every adjacency view and link list of the store. A row that outgrows its
// room moves into a hole left by another row, or else to the end of the
// buffer; holes nobody reuses are reclaimed by a compaction once they make up
// half of the buffer. pack() lays the rows back in row order, which is what
// keeps a search's walk over the rows local.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <vector>

#include "common/capacity_error.hpp"

namespace routelace {

template <class Entry>
class RowArena {
 public:
  std::size_t row_count() const { return rows_.size(); }

  std::span<const Entry> row(std::size_t r) const {
    const RowSpan& span = rows_[r];
    return {data_.data() + span.offset, span.size};
  }

  // Rows beyond row_count() are empty; readers test the bound first.
  std::span<const Entry> row_or_empty(std::size_t r) const {
    if (r >= rows_.size()) return {};
    return row(r);
  }

  void ensure_rows(std::size_t count) {
    if (rows_.size() < count) {
      rows_.resize(count);
      capacities_.resize(count, 0);
    }
  }

  // Room for `entries` more entries and `rows` more rows without moving the
  // buffers. Reserved room that is never used costs address space only.
  void reserve(std::size_t entries, std::size_t rows) {
    grow_capacity(data_, data_.size() + entries);
    grow_capacity(rows_, rows_.size() + rows);
    grow_capacity(capacities_, capacities_.size() + rows);
  }

  void push(std::size_t r, const Entry& entry) {
    ensure_rows(r + 1);
    if (rows_[r].size == capacities_[r]) relocate(r);
    RowSpan& span = rows_[r];
    data_[span.offset + span.size] = entry;
    ++span.size;
  }

  // Removes every entry matching pred, keeping the order of the rest;
  // returns how many were removed.
  template <class Pred>
  std::size_t erase_if(std::size_t r, Pred pred) {
    if (r >= rows_.size()) return 0;
    RowSpan& span = rows_[r];
    Entry* first = data_.data() + span.offset;
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < span.size; ++i)
      if (!pred(first[i])) first[kept++] = first[i];
    std::size_t removed = span.size - kept;
    span.size = kept;
    return removed;
  }

  // Appends `count` entries, entry_at(i) -> {row, entry} for i in order, each
  // at the end of its row, as count calls of push would. Many entries at
  // once are laid out by one counting sort into a packed buffer (entry_at is
  // called twice per entry); a few into a large arena go by push.
  template <class EntryAt>
  void append(std::size_t count, EntryAt entry_at) {
    if (count == 0) return;
    std::size_t live = entry_count();
    if (count * 8 < live) {
      for (std::size_t i = 0; i < count; ++i) {
        auto [r, entry] = entry_at(i);
        push(r, entry);
      }
      return;
    }
    if (live + count > std::numeric_limits<std::uint32_t>::max())
      throw CapacityError("adjacency storage exceeds 2^32 entries");
    // Entries per row first, then every row's place in the packed buffer.
    std::vector<std::uint32_t> cursor(rows_.size(), 0);
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t r = entry_at(i).first;
      if (r >= cursor.size()) cursor.resize(std::max(r + 1, cursor.size() + cursor.size() / 2), 0);
      ++cursor[r];
    }
    std::size_t row_total = cursor.size();
    while (row_total > rows_.size() && cursor[row_total - 1] == 0) --row_total;
    ensure_rows(row_total);
    std::vector<Entry> packed(live + count);
    std::uint32_t offset = 0;
    for (std::size_t r = 0; r < row_total; ++r) {
      RowSpan& span = rows_[r];
      std::copy(data_.begin() + span.offset, data_.begin() + span.offset + span.size, packed.begin() + offset);
      std::uint32_t added = cursor[r];
      cursor[r] = offset + span.size;
      span.offset = offset;
      span.size += added;
      capacities_[r] = span.size;
      offset += span.size;
    }
    for (std::size_t i = 0; i < count; ++i) {
      auto [r, entry] = entry_at(i);
      packed[cursor[r]++] = entry;
    }
    data_ = std::move(packed);
    free_holes_.clear();
    garbage_ = 0;
    scattered_rows_ = 0;
  }

  void clear_row(std::size_t r) {
    if (r < rows_.size()) rows_[r].size = 0;
  }

  // Rows moved since the rows last stood in row order: how far the layout
  // has drifted from a plain compressed-row layout.
  std::size_t scattered_rows() const { return scattered_rows_; }

  // Lays the rows out back to back in row order without spare room. Only the
  // layout changes; spans handed out before are invalidated.
  void pack() {
    std::vector<Entry> packed;
    packed.reserve(entry_count());
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      RowSpan& span = rows_[r];
      std::size_t offset = packed.size();
      packed.insert(packed.end(), data_.begin() + span.offset, data_.begin() + span.offset + span.size);
      span.offset = static_cast<std::uint32_t>(offset);
      capacities_[r] = span.size;
    }
    data_ = std::move(packed);
    free_holes_.clear();
    garbage_ = 0;
    scattered_rows_ = 0;
  }

  // Replaces the contents by rows laid out back to back, as pack() leaves
  // them: row r holds entries[offsets[r] .. offsets[r + 1]). The caller
  // guarantees offsets ascending from 0 to entries.size().
  void assign_packed(const std::vector<std::uint32_t>& offsets, std::vector<Entry> entries) {
    std::size_t count = offsets.empty() ? 0 : offsets.size() - 1;
    rows_.assign(count, RowSpan{});
    capacities_.assign(count, 0);
    for (std::size_t r = 0; r < count; ++r) {
      rows_[r] = RowSpan{offsets[r], offsets[r + 1] - offsets[r]};
      capacities_[r] = rows_[r].size;
    }
    data_ = std::move(entries);
    free_holes_.clear();
    garbage_ = 0;
    scattered_rows_ = 0;
  }

  std::size_t entry_count() const {
    std::size_t total = 0;
    for (const RowSpan& span : rows_) total += span.size;
    return total;
  }

 private:
  // What a search reads per row; capacities live apart so that the rows a
  // search walks stay 8 bytes each.
  struct RowSpan {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
  };

  template <class Vector>
  static void grow_capacity(Vector& vector, std::size_t wanted) {
    // Geometric, so that many small reservations stay linear overall.
    if (vector.capacity() < wanted) vector.reserve(std::max(wanted, vector.capacity() * 2));
  }

  // Holes are kept by class k, each at least 2^k entries long; capacities
  // handed out are powers of two, except rows laid out by pack().
  static std::size_t size_class(std::uint32_t capacity) {
    return static_cast<std::size_t>(std::bit_width(capacity) - 1);
  }

  void relocate(std::size_t r) {
    std::uint32_t capacity = capacities_[r];
    std::uint32_t new_capacity = std::bit_ceil(capacity + 1);
    // The last row of the buffer grows in place.
    if (capacity > 0 && rows_[r].offset + capacity == data_.size()) {
      data_.resize(rows_[r].offset + new_capacity);
      capacities_[r] = new_capacity;
      return;
    }
    std::size_t wanted_class = size_class(new_capacity);
    std::size_t offset;
    if (wanted_class < free_holes_.size() && !free_holes_[wanted_class].empty()) {
      offset = free_holes_[wanted_class].back();
      free_holes_[wanted_class].pop_back();
      garbage_ -= new_capacity;
    } else {
      if (garbage_ > 4096 && garbage_ * 2 > data_.size()) compact();
      offset = data_.size();
      if (offset + new_capacity > std::numeric_limits<std::uint32_t>::max())
        throw CapacityError("adjacency storage exceeds 2^32 entries");
      data_.resize(offset + new_capacity);
    }
    RowSpan& span = rows_[r];
    std::copy(data_.begin() + span.offset, data_.begin() + span.offset + span.size, data_.begin() + offset);
    if (capacity > 0) {
      std::size_t old_class = size_class(capacity);
      if (free_holes_.size() <= old_class) free_holes_.resize(old_class + 1);
      free_holes_[old_class].push_back(span.offset);
      garbage_ += std::size_t{1} << old_class;
    }
    ++scattered_rows_;
    span.offset = static_cast<std::uint32_t>(offset);
    capacities_[r] = new_capacity;
  }

  void compact() {
    std::vector<Entry> packed;
    std::size_t live = 0;
    for (std::uint32_t capacity : capacities_) live += capacity;
    packed.reserve(live + live / 2);
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      RowSpan& span = rows_[r];
      std::size_t offset = packed.size();
      packed.insert(packed.end(), data_.begin() + span.offset, data_.begin() + span.offset + capacities_[r]);
      span.offset = static_cast<std::uint32_t>(offset);
    }
    data_ = std::move(packed);
    free_holes_.clear();
    garbage_ = 0;
  }

  std::vector<RowSpan> rows_;
  std::vector<std::uint32_t> capacities_;
  std::vector<Entry> data_;
  std::vector<std::vector<std::uint32_t>> free_holes_;
  std::size_t garbage_ = 0;
  std::size_t scattered_rows_ = 0;
};

#pragma pack(push, 4)
// One adjacency entry: neighbour (a dense index) and link weight, packed to
// 12 bytes so the views stay small on million-link networks.
struct Arc {
  std::int32_t node;
  double weight;
};
#pragma pack(pop)
static_assert(sizeof(Arc) == 12);

using IndexAdjacency = RowArena<Arc>;

}  // namespace routelace
