// The priority queue of the index-based Dijkstra searches: a 4-ary min-heap
// with lazy deletion (no decrease-key) over (cost, node index) pairs, ordered
// by cost and then by index, the same total order as MinHeap, so that every
// search pops nodes in the same sequence. Costs must be non-negative and not
// NaN, as every label of a search over non-negative weights is: for those,
// the bit pattern of a double orders like the value, so an entry is one
// 128-bit integer (cost bits above the index) and a comparison is a single
// integer comparison instead of a branch on equal costs.
#pragma once

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/types.hpp"

namespace routelace {

class SearchQueue {
 public:
  struct Entry {
    double cost;
    NodeIndex node;
  };

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }
  // The entry pop() would return; the queue must not be empty.
  Entry top() const { return unpack(entries_.front()); }

  void push(double cost, NodeIndex node) {
    assert(!(cost < 0.0) && !std::signbit(cost) && cost == cost && node >= 0);
    const Key moving = pack(cost, node);
    std::size_t hole = entries_.size();
    entries_.push_back(moving);
    Key* const keys = entries_.data();
    while (hole > 0) {
      std::size_t parent = (hole - 1) / 4;
      if (!(moving < keys[parent])) break;
      keys[hole] = keys[parent];
      hole = parent;
    }
    keys[hole] = moving;
  }

  Entry pop() {
    Key* const keys = entries_.data();
    const Key smallest = keys[0];
    const Key moving = entries_.back();
    entries_.pop_back();
    const std::size_t count = entries_.size();
    std::size_t hole = 0;
    for (;;) {
      std::size_t first = hole * 4 + 1;
      std::size_t best;
      Key best_key;
      if (first + 4 <= count) {
        // All four children: pairwise minima, which compile to
        // conditional moves rather than branches on unpredictable costs.
        std::size_t left = keys[first + 1] < keys[first] ? first + 1 : first;
        std::size_t right = keys[first + 3] < keys[first + 2] ? first + 3 : first + 2;
        best = keys[right] < keys[left] ? right : left;
        best_key = keys[best];
      } else {
        if (first >= count) break;
        best = first;
        best_key = keys[first];
        for (std::size_t child = first + 1; child < count; ++child)
          if (keys[child] < best_key) {
            best = child;
            best_key = keys[child];
          }
      }
      if (!(best_key < moving)) break;
      keys[hole] = best_key;
      hole = best;
    }
    if (count > 0) keys[hole] = moving;
    return unpack(smallest);
  }

 private:
  __extension__ typedef unsigned __int128 Key;

  static Key pack(double cost, NodeIndex node) {
    return (static_cast<Key>(std::bit_cast<std::uint64_t>(cost)) << 32) | static_cast<std::uint32_t>(node);
  }
  static Entry unpack(Key key) {
    return {std::bit_cast<double>(static_cast<std::uint64_t>(key >> 32)),
            static_cast<NodeIndex>(static_cast<std::uint32_t>(key))};
  }

  std::vector<Key> entries_;
};

}  // namespace routelace
