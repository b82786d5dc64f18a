// Rows of small lists packed into one contiguous buffer: the storage behind
// every adjacency view and link list of the store. A row that outgrows its
// room moves to the end of the buffer; the hole it leaves is reclaimed by a
// compaction once holes make up half of the buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <vector>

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
    if (rows_.size() < count) rows_.resize(count);
  }

  void push(std::size_t r, const Entry& entry) {
    ensure_rows(r + 1);
    RowSpan& span = rows_[r];
    if (span.size == span.capacity) relocate(span);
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

  void clear_row(std::size_t r) {
    if (r < rows_.size()) rows_[r].size = 0;
  }

  std::size_t entry_count() const {
    std::size_t total = 0;
    for (const RowSpan& span : rows_) total += span.size;
    return total;
  }

 private:
  struct RowSpan {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;
  };

  void relocate(RowSpan& span) {
    std::uint32_t new_capacity = span.capacity == 0 ? 1 : span.capacity * 2;
    // The last row of the buffer grows in place.
    if (span.capacity > 0 && span.offset + span.capacity == data_.size()) {
      data_.resize(span.offset + new_capacity);
      span.capacity = new_capacity;
      return;
    }
    if (garbage_ > 4096 && garbage_ * 2 > data_.size()) compact();
    std::size_t offset = data_.size();
    if (offset + new_capacity > std::numeric_limits<std::uint32_t>::max())
      throw std::length_error("adjacency storage exceeds 2^32 entries");
    data_.resize(offset + new_capacity);
    std::copy(data_.begin() + span.offset, data_.begin() + span.offset + span.size,
              data_.begin() + offset);
    garbage_ += span.capacity;
    span.offset = static_cast<std::uint32_t>(offset);
    span.capacity = new_capacity;
  }

  void compact() {
    std::vector<Entry> packed;
    std::size_t live = 0;
    for (const RowSpan& span : rows_) live += span.capacity;
    packed.reserve(live + live / 2);
    for (RowSpan& span : rows_) {
      std::size_t offset = packed.size();
      packed.insert(packed.end(), data_.begin() + span.offset,
                    data_.begin() + span.offset + span.capacity);
      span.offset = static_cast<std::uint32_t>(offset);
    }
    data_ = std::move(packed);
    garbage_ = 0;
  }

  std::vector<RowSpan> rows_;
  std::vector<Entry> data_;
  std::size_t garbage_ = 0;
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
