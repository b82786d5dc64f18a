// The label arrays of the bidirectional kernel, apart from the kernel so
// that the workspace pool can hold them without depending on the searches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/types.hpp"
#include "engine/min_heap.hpp"

namespace routelace {

// Labels of both sides by dense index, stamped by generation so that one
// workspace serves many searches and is reset in constant time.
struct BidirectionalWorkspace {
  // One side's label of a node: cost, predecessor on that side (-1: a source
  // forward, the target backward) and the generation that set it. Kept
  // together so that a relaxation touches one cache line.
  struct Label {
    double cost = 0.0;
    NodeIndex pred = -1;
    std::uint32_t stamp = 0;
  };
  // Per-node marks of the current search: blocked, or an end of a blocked
  // link (so that only those nodes pay for a look-up in the link set).
  struct Marks {
    std::uint32_t blocked = 0;
    std::uint32_t blocked_tail = 0;
    std::uint32_t blocked_head = 0;
  };

  std::vector<Label> forward, backward;
  std::vector<Marks> marks;
  std::uint32_t generation = 0;
  MinHeap<NodeId> fheap, bheap;

  void prepare(std::size_t node_count);
};

}  // namespace routelace
