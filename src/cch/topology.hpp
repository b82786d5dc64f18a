// The contracted topology of a customizable hierarchy: the ordinary nodes by
// rank (their position in the dissection order), the arcs of the chordal
// supergraph that eliminating them in that order creates, and the maps from
// the network's links to arc slots. An arc joins a lower rank to a higher one
// and carries two slots: 2 * arc for the upward direction (lower to higher)
// and 2 * arc + 1 for the downward one. Zones are left out of the
// contraction; their links are kept by node for queries. Immutable once
// built: any number of customizations and queries may read it at once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cch/cch_input.hpp"
#include "common/interrupt.hpp"

namespace routelace::cch {

struct Topology {
  std::int32_t node_count = 0;
  std::vector<std::uint8_t> zone;          // per node
  std::vector<std::int32_t> node_of_rank;  // the dissection order
  std::vector<std::int32_t> rank_of_node;  // per node; -1 for a zone
  // Arcs leaving rank r upward: up_begin[r] .. up_begin[r + 1], heads sorted;
  // the first head is r's parent in the elimination tree.
  std::vector<std::int32_t> up_begin;
  std::vector<std::int32_t> up_head;
  // Arcs entering rank r from below: the lower rank and the arc, sorted by rank.
  std::vector<std::int32_t> down_begin;
  std::vector<std::int32_t> down_tail;
  std::vector<std::int32_t> down_arc;
  // The network's links: ends, and the slot each ordinary link weighs (-1 for
  // self-loops and links at a zone). The links of one slot form a cycle
  // through next_in_slot (a link alone points to itself; -1 without a slot),
  // so that any one of them leads to all the others.
  std::vector<std::int32_t> link_tail;
  std::vector<std::int32_t> link_head;
  std::vector<std::int32_t> link_slot;
  std::vector<std::int32_t> next_in_slot;
  // Links leaving and entering zones, by node, in link order.
  std::vector<std::int32_t> zone_out_begin;  // node_count + 1
  std::vector<std::int32_t> zone_out_link;
  std::vector<std::int32_t> zone_in_begin;  // node_count + 1
  std::vector<std::int32_t> zone_in_link;

  std::size_t rank_count() const { return node_of_rank.size(); }
  std::size_t arc_count() const { return up_head.size(); }
  std::size_t link_count() const { return link_tail.size(); }
  bool is_zone(std::int32_t node) const { return zone[node] != 0; }
  std::int32_t parent(std::int32_t rank) const {
    return up_begin[rank] == up_begin[rank + 1] ? -1 : up_head[up_begin[rank]];
  }
  // Bytes held by the arrays.
  std::size_t memory_bytes() const;
  // The arc between ranks low < high, or -1.
  std::int32_t arc_between(std::int32_t low, std::int32_t high) const;
  // The lower rank of an arc.
  std::int32_t arc_tail(std::int32_t arc) const;
};

// The dissection order of the input's ordinary nodes (coordinates when given,
// pseudo-coordinates otherwise), on num_thread threads.
std::vector<std::int32_t> compute_order(const TopologyInput& input, std::int64_t num_thread, Interrupt* interrupt);

// The topology for that order. `order` must list every ordinary node once
// and no zone (std::invalid_argument otherwise, so a pickled order is safe).
Topology build_topology(const TopologyInput& input, std::vector<std::int32_t> order, Interrupt* interrupt);

}  // namespace routelace::cch
