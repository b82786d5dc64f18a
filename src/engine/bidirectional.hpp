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

#include "common/interrupt.hpp"
#include "common/types.hpp"
#include "engine/bidirectional_workspace.hpp"
#include "engine/graph_algorithms.hpp"

namespace routelace {

using BlockedNodes = std::set<NodeId>;
using BlockedLinks = std::set<std::pair<NodeId, NodeId>>;

// Result: cost map and paths map with the single key target; cost +infinity
// and an empty path when no path is found. A source equal to the target
// returns {target: 0.0}, {target: [target]} at once. Sources that are not
// keys of the forward view are left out. cut_off bounds each side's popped
// costs separately, so the returned cost may exceed it. Blocked nodes may be
// labelled but are never expanded nor used as meeting node; blocked links
// (tail, head) are never relaxed, in either direction. With an interrupt,
// the search throws Interrupted at a checkpoint once a stop is requested.
dis_and_path bidirectional_dijkstra(const CGraph& graph, const WeightView& reverse, const WeightView& forward,
                                    const NodeList& sources, NodeId target, double cut_off,
                                    const BlockedNodes& blocked_nodes, const BlockedLinks& blocked_links,
                                    BidirectionalWorkspace& ws, Interrupt* interrupt = nullptr);

}  // namespace routelace
