// Open-addressing hash map from a 64-bit key to a 32-bit value, with linear
// probing and backward-shift deletion. Used where a node-based std map would
// spend most of the store's memory on allocator overhead.
#pragma once

#include <cstdint>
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
    for (std::size_t next = (hole + 1) & mask_; values_[next] != kMissing;
         next = (next + 1) & mask_) {
      std::size_t home = bucket(keys_[next]);
      bool movable = hole <= next ? (home <= hole || home > next)
                                  : (home <= hole && home > next);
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

  // Room for `count` keys in all without rehashing.
  void reserve(std::size_t count) {
    std::size_t capacity = keys_.empty() ? 16 : keys_.size();
    while (count * 8 > capacity * 7) capacity *= 2;
    if (capacity > keys_.size()) rehash(capacity);
  }

 private:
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
