// Array-backed 4-ary min-heap with lazy deletion (no decrease-key): a node may
// stand in it several times, and readers skip stale entries when popped.
// Entries are ordered by (cost, key), a total order, so every heap layout
// pops the same sequence.
#pragma once

#include <cstdint>
#include <vector>

namespace routelace {

template <class Key>
struct HeapEntry {
  double cost;
  Key key;
  std::int32_t index;  // payload; not part of the order
};

template <class Key>
class MinHeap {
 public:
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const HeapEntry<Key>& top() const { return entries_.front(); }
  void clear() { entries_.clear(); }

  void push(double cost, Key key, std::int32_t index = 0) {
    entries_.push_back({cost, key, index});
    std::size_t hole = entries_.size() - 1;
    HeapEntry<Key> moving = entries_[hole];
    while (hole > 0) {
      std::size_t parent = (hole - 1) / 4;
      if (!less(moving, entries_[parent])) break;
      entries_[hole] = entries_[parent];
      hole = parent;
    }
    entries_[hole] = moving;
  }

  HeapEntry<Key> pop() {
    HeapEntry<Key> smallest = entries_.front();
    HeapEntry<Key> moving = entries_.back();
    entries_.pop_back();
    std::size_t count = entries_.size();
    if (count == 0) return smallest;
    std::size_t hole = 0;
    for (;;) {
      std::size_t first_child = hole * 4 + 1;
      if (first_child >= count) break;
      std::size_t best = first_child;
      std::size_t last_child = first_child + 4 < count ? first_child + 4 : count;
      for (std::size_t child = first_child + 1; child < last_child; ++child)
        if (less(entries_[child], entries_[best])) best = child;
      if (!less(entries_[best], moving)) break;
      entries_[hole] = entries_[best];
      hole = best;
    }
    entries_[hole] = moving;
    return smallest;
  }

 private:
  static bool less(const HeapEntry<Key>& a, const HeapEntry<Key>& b) {
    return a.cost < b.cost || (a.cost == b.cost && a.key < b.key);
  }

  std::vector<HeapEntry<Key>> entries_;
};

}  // namespace routelace
