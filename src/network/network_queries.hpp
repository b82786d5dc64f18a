// The queries of routelace.Network over its snapshot: routes and costs for
// pairs, skims with attribute sums, trees, isochrones and nearest facilities.
// Nodes are dense indices and links are reported as caller rows; the binding
// translates IDs. Every function reads the snapshot only, runs its searches on
// num_thread workers through run_batch, and stops at the interrupt.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/interrupt.hpp"
#include "network/network_snapshot.hpp"

namespace routelace::network {

// Routes as caller rows end to end: route i is rows[offsets[i], offsets[i + 1]).
struct RouteSet {
  std::vector<double> costs;
  std::vector<std::int32_t> rows;
  std::vector<std::int64_t> offsets;
};

// The pairs of each distinct origin, in increasing origin order: group g is
// the positions into origins order[begin[g], begin[g + 1]), in input order.
// Two arrays for all groups, so that grouping allocates per call only.
struct OriginGroups {
  std::vector<std::size_t> order;
  std::vector<std::size_t> begin;  // group count + 1

  std::size_t size() const { return begin.size() - 1; }
  std::span<const std::size_t> pairs(std::size_t g) const {
    return std::span<const std::size_t>(order).subspan(begin[g], begin[g + 1] - begin[g]);
  }
};
OriginGroups group_by_origin(std::span<const NodeIndex> origins);

// The cheapest route of every (origins[i], destinations[i]), by one search
// per distinct origin; cost +infinity
// and no links where none exists, cost 0 and no links where both are equal.
// with_links false leaves rows empty and offsets zero.
RouteSet find_routes(const NetworkSnapshot& network, std::span<const double> weight, std::span<const NodeIndex> origins,
                     std::span<const NodeIndex> destinations, bool with_links, std::int64_t num_thread,
                     Interrupt& interrupt);

// The origins x destinations table of costs into `costs` (row-major), and of
// every attribute of `also` summed along the same routes into `sums`
// (also.size() tables one after another). Unreachable cells are +infinity in
// every table; an origin that is also the destination gives 0.
void skim_table(const NetworkSnapshot& network, std::span<const double> weight,
                std::span<const std::span<const double>> also, std::span<const NodeIndex> origins,
                std::span<const NodeIndex> destinations, std::int64_t num_thread, Interrupt& interrupt,
                std::span<double> costs, std::span<double> sums);

// The tree of one origin: per node its cost (+infinity unreached), the node
// before it (kNoPredecessor, SciPy's mark, for the origin and unreached
// nodes) and the caller row of the link it is entered by (-1 likewise).
// One search over the whole network (see shortest_tree.cpp).
constexpr NodeIndex kNoPredecessor = -9999;
struct ShortestTree {
  std::vector<double> cost;
  std::vector<NodeIndex> predecessor;
  std::vector<std::int32_t> parent_row;
};
ShortestTree shortest_tree(const NetworkSnapshot& network, std::span<const double> weight, NodeIndex origin,
                           Interrupt& interrupt);

// What each origin reaches within cut_off (inclusive): nodes with their
// costs, and links travelled in full with the cost at their end (a link out
// of a zone counts only from the zone's own search). Origin i's entries are
// [node_offsets[i], node_offsets[i + 1]) and [link_offsets[i], ...).
struct Reach {
  std::vector<std::int64_t> node_offsets;
  std::vector<NodeIndex> nodes;
  std::vector<double> node_costs;
  std::vector<std::int64_t> link_offsets;
  std::vector<std::int32_t> link_rows;
  std::vector<double> link_costs;
};
Reach reach_within(const NetworkSnapshot& network, std::span<const double> weight, std::span<const NodeIndex> origins,
                   double cut_off, std::int64_t num_thread, Interrupt& interrupt);

// For every node, the cost of its cheapest route to any facility and the
// position in `facilities` of that facility (-1 and +infinity where none is
// reachable). One backward search from all facilities at once.
struct NearestFacility {
  std::vector<double> cost;
  std::vector<std::int32_t> facility;
};
NearestFacility nearest_facility(const NetworkSnapshot& network, std::span<const double> weight,
                                 std::span<const NodeIndex> facilities, Interrupt& interrupt);

}  // namespace routelace::network
