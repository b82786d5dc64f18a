// Open-addressing hash map from a 64-bit key to a 32-bit value, with linear
// probing and backward-shift deletion. Used where a node-based std map would
// spend most of the store's memory on allocator overhead.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace routelace {

class FlatIdMap {
 public:
  static constexpr std::uint32_t kMissing = 0xFFFFFFFFu;

  std::uint32_t find(std::uint64_t key) const {
    if (keys_.empty()) return kMissing;
    for (std::size_t pos = bucket(key);; pos = (pos + 1) & mask_) {
      if (values_[pos] == kMissing) return kMissing;
      if (keys_[pos] == key) return values_[pos];
    }
  }

  // Inserts key -> value unless the key is present; returns the stored value.
  std::uint32_t insert(std::uint64_t key, std::uint32_t value) {
    if ((size_ + 1) * 8 > keys_.size() * 7) grow();
    for (std::size_t pos = bucket(key);; pos = (pos + 1) & mask_) {
      if (values_[pos] == kMissing) {
        keys_[pos] = key;
        values_[pos] = value;
        ++size_;
        return value;
      }
      if (keys_[pos] == key) return values_[pos];
    }
  }

  void assign(std::uint64_t key, std::uint32_t value) {
    if (keys_.empty()) grow();
    for (std::size_t pos = bucket(key);; pos = (pos + 1) & mask_) {
      if (values_[pos] == kMissing) break;
      if (keys_[pos] == key) {
        values_[pos] = value;
        return;
      }
    }
    insert(key, value);
  }

  bool erase(std::uint64_t key) {
    if (keys_.empty()) return false;
    std::size_t pos = bucket(key);
    for (;; pos = (pos + 1) & mask_) {
      if (values_[pos] == kMissing) return false;
      if (keys_[pos] == key) break;
    }
    // Backward shift: pull later members of the probe run into the hole so
    // that lookups never need tombstones.
    std::size_t hole = pos;
    for (std::size_t next = (hole + 1) & mask_; values_[next] != kMissing; next = (next + 1) & mask_) {
      std::size_t home = bucket(keys_[next]);
      bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
      if (movable) {
        keys_[hole] = keys_[next];
        values_[hole] = values_[next];
        hole = next;
      }
    }
    values_[hole] = kMissing;
    --size_;
    return true;
  }

  // Starts loading the first probe position of key into the cache, so that
  // a bulk pass can overlap the cache misses of lookups made a little later.
  void prefetch(std::uint64_t key) const {
    if (keys_.empty()) return;
    std::size_t pos = bucket(key);
    __builtin_prefetch(keys_.data() + pos);
    __builtin_prefetch(values_.data() + pos);
  }

  std::size_t size() const { return size_; }

  // Inserts keys[i] -> i for every i, and returns the position of a key that
  // repeats another one (that key keeps its first value), or kMissing.
  // Keys are inserted grouped by the region of the table they hash to, so
  // the probes move through the table instead of jumping across it: on
  // maps larger than the caches this is several times faster than
  // inserting in the given order.
  std::uint32_t insert_positions(const std::vector<std::uint64_t>& keys) {
    reserve(size_ + keys.size());
    if (keys_.empty()) grow();
    std::size_t bits = static_cast<std::size_t>(std::countr_zero(keys_.size()));
    std::size_t shift = bits > kRegionBits ? bits - kRegionBits : 0;
    std::vector<std::uint32_t> starts((std::size_t{1} << (bits - shift)) + 1, 0);
    for (std::uint64_t key : keys) ++starts[(bucket(key) >> shift) + 1];
    for (std::size_t r = 1; r < starts.size(); ++r) starts[r] += starts[r - 1];
    std::vector<std::pair<std::uint64_t, std::uint32_t>> grouped(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
      grouped[starts[bucket(keys[i]) >> shift]++] = {keys[i], static_cast<std::uint32_t>(i)};
    std::uint32_t repeated = kMissing;
    for (const auto& [key, position] : grouped)
      if (insert(key, position) != position && repeated == kMissing) repeated = position;
    return repeated;
  }

  // Replaces every stored value v by new_value(v), which must not be kMissing.
  template <class Fn>
  void remap(Fn&& new_value) {
    for (std::uint32_t& value : values_)
      if (value != kMissing) value = new_value(value);
  }

  // Room for `count` keys in all without rehashing.
  void reserve(std::size_t count) {
    std::size_t capacity = keys_.empty() ? 16 : keys_.size();
    while (count * 8 > capacity * 7) capacity *= 2;
    if (capacity > keys_.size()) rehash(capacity);
  }

 private:
  // Insert_positions groups keys into 2^kRegionBits regions of the table;
  // the write streams of the grouping then still fit the caches.
  static constexpr std::size_t kRegionBits = 11;

  std::size_t bucket(std::uint64_t key) const {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return static_cast<std::size_t>(key) & mask_;
  }

  void grow() { rehash(keys_.empty() ? 16 : keys_.size() * 2); }

  void rehash(std::size_t capacity) {
    std::vector<std::uint64_t> old_keys = std::move(keys_);
    std::vector<std::uint32_t> old_values = std::move(values_);
    keys_.assign(capacity, 0);
    values_.assign(capacity, kMissing);
    mask_ = capacity - 1;
    size_ = 0;
    for (std::size_t i = 0; i < old_keys.size(); ++i)
      if (old_values[i] != kMissing) insert(old_keys[i], old_values[i]);
  }

  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> values_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace routelace
