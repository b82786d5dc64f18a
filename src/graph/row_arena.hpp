// Rows of small lists packed into one contiguous buffer: the storage behind
// every adjacency view and link list of the store. A row that outgrows its
// room moves to the end of the buffer; the hole it leaves is reclaimed by a
// compaction once holes make up half of the buffer. pack() lays the rows back
// in row order, which is what keeps a search's walk over the rows local.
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
    if (rows_.size() < count) {
      rows_.resize(count);
      capacities_.resize(count, 0);
    }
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

  void clear_row(std::size_t r) {
    if (r < rows_.size()) rows_[r].size = 0;
  }

  // Rows moved to the end of the buffer since the rows last stood in row
  // order: how far the layout has drifted from a plain CSR.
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

  void relocate(std::size_t r) {
    std::uint32_t capacity = capacities_[r];
    std::uint32_t new_capacity = capacity == 0 ? 1 : capacity * 2;
    // The last row of the buffer grows in place.
    if (capacity > 0 && rows_[r].offset + capacity == data_.size()) {
      data_.resize(rows_[r].offset + new_capacity);
      capacities_[r] = new_capacity;
      return;
    }
    if (garbage_ > 4096 && garbage_ * 2 > data_.size()) compact();
    RowSpan& span = rows_[r];
    std::size_t offset = data_.size();
    if (offset + new_capacity > std::numeric_limits<std::uint32_t>::max())
      throw std::length_error("adjacency storage exceeds 2^32 entries");
    data_.resize(offset + new_capacity);
    std::copy(data_.begin() + span.offset, data_.begin() + span.offset + span.size,
              data_.begin() + offset);
    garbage_ += capacity;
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
      packed.insert(packed.end(), data_.begin() + span.offset,
                    data_.begin() + span.offset + capacities_[r]);
      span.offset = static_cast<std::uint32_t>(offset);
    }
    data_ = std::move(packed);
    garbage_ = 0;
    scattered_rows_ = 0;
  }

  std::vector<RowSpan> rows_;
  std::vector<std::uint32_t> capacities_;
  std::vector<Entry> data_;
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
