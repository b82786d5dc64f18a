// The bidirectional point-to-point kernel: a forward search from the sources
// over the forward view and a backward search from the target over the
// reverse view, alternating by the smaller heap top (forward on ties) until
// the tops prove the best meeting node. Serves the point-to-point queries,
// the spur searches of Yen's algorithm, the pairwise path dictionary and the
// uncached reachability test. A pure function of its inputs.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "common/types.hpp"
#include "engine/graph_algorithms.hpp"
#include "engine/min_heap.hpp"

namespace routelace {

using BlockedNodes = std::set<NodeId>;
using BlockedLinks = std::set<std::pair<NodeId, NodeId>>;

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

// Result: cost map and paths map with the single key target; cost +infinity
// and an empty path when no path is found. A source equal to the target
// returns {target: 0.0}, {target: [target]} at once. Sources that are not
// keys of the forward view are left out. cut_off bounds each side's popped
// costs separately, so the returned cost may exceed it. Blocked nodes may be
// labelled but are never expanded nor used as meeting node; blocked links
// (tail, head) are never relaxed, in either direction.
dis_and_path bidirectional_dijkstra(const CGraph& graph, const WeightView& reverse,
                                    const WeightView& forward, const NodeList& sources,
                                    NodeId target, double cut_off,
                                    const BlockedNodes& blocked_nodes,
                                    const BlockedLinks& blocked_links,
                                    BidirectionalWorkspace& ws);

// Convenience form with a workspace of its own.
dis_and_path bidirectional_dijkstra(const CGraph& graph, const WeightView& reverse,
                                    const WeightView& forward, const NodeList& sources,
                                    NodeId target, double cut_off,
                                    const BlockedNodes& blocked_nodes,
                                    const BlockedLinks& blocked_links);

}  // namespace routelace
