/*
 * Finds the arc between two positions, checks that a hierarchy's arrays fit together, and derives
 * the map from node ID to graph index. validate_hierarchy runs the checks in an order they depend
 * on: lengths and the position permutation, then the offsets, the arcs, the centroid links and
 * last the ID map. Later steps index arrays with values that earlier ones have bounded, so moving
 * one forward could read out of range.
 */
#include "hierarchy/hierarchy_data.hpp"

#include <stdexcept>
#include <string>

namespace routelace {

// The larger position owns the row: (5, 2) scans upward row 5 for node 2, and (2, 5) scans
// downward row 5 for node 2. The first match wins. The pointer leads into data's own arc vector,
// which lets check_row subtract the vector's start to get the arc's index.
const HierarchyArc* arc_between(const HierarchyData& data, std::uint32_t a, std::uint32_t b) {
  bool upward = b < a;
  const auto& offsets = upward ? data.up_offsets : data.down_offsets;
  const auto& arcs = upward ? data.up_arcs : data.down_arcs;
  std::uint32_t row = upward ? a : b;
  std::uint32_t other = upward ? b : a;
  for (std::uint32_t k = offsets[row]; k < offsets[row + 1]; ++k)
    if (arcs[k].node == other) return &arcs[k];
  return nullptr;
}

namespace {

[[noreturn]] void fault(const std::string& what) { throw std::invalid_argument(what); }

// For 3 rows and 5 arcs, {0, 2, 2, 5} passes, with row 1 empty. The length test comes first so
// that front() and back() have an element to read; the three tests together keep each row's range
// inside the arc array.
void check_offsets(const std::vector<std::uint32_t>& offsets, std::size_t rows, std::size_t arc_total,
                   const char* name) {
  if (offsets.size() != rows + 1) fault(std::string(name) + " offsets have the wrong length");
  if (offsets.front() != 0 || offsets.back() != arc_total) fault(std::string(name) + " offsets do not span the arcs");
  for (std::size_t i = 0; i < rows; ++i)
    if (offsets[i] > offsets[i + 1]) fault(std::string(name) + " offsets decrease");
}

// NaN fails this comparison too, so one test turns away both; +infinity passes.
bool weight_ok(double weight) { return weight >= 0.0; }

// The links each arc stands for, computed from the lowest rank up: a
// shortcut's halves both end at its middle node, which ranks below both of
// its ends, so they are counted before it.
struct LinkCounts {
  // Parallel to the arc arrays: up[k] belongs to up_arcs[k], down[k] to down_arcs[k].
  std::vector<std::uint64_t> up;
  std::vector<std::uint64_t> down;
};

// A shortcut stands for a route, and a route of a contraction never needs
// more links than this (a walk twice the node count); halves that double up
// level after level would pass it within a few dozen levels.
std::uint64_t link_limit(const HierarchyData& data) { return 2 * static_cast<std::uint64_t>(data.node_total()) + 2; }

void check_row(const HierarchyData& data, std::uint32_t at, bool upward, LinkCounts& links) {
  const auto& offsets = upward ? data.up_offsets : data.down_offsets;
  const auto& arcs = upward ? data.up_arcs : data.down_arcs;
  auto& counts = upward ? links.up : links.down;
  const char* name = upward ? "upward" : "downward";
  const std::size_t count = data.rank_total();
  for (std::uint32_t k = offsets[at]; k < offsets[at + 1]; ++k) {
    const HierarchyArc& arc = arcs[k];
    // A higher rank is a smaller position. As at is itself in range, this bounds arc.node too.
    if (arc.node >= at) fault(std::string(name) + " arc does not lead to a higher rank");
    if (!weight_ok(arc.weight)) fault(std::string(name) + " arc has a negative or NaN weight");
    counts[k] = 1;
    if (arc.middle == -1) continue;
    if (arc.middle < 0 || static_cast<std::size_t>(arc.middle) >= count || static_cast<std::uint32_t>(arc.middle) <= at)
      fault(std::string(name) + " shortcut bypasses a node that does not rank below both its ends");
    auto middle = static_cast<std::uint32_t>(arc.middle);
    std::uint32_t tail = upward ? at : arc.node;
    std::uint32_t head = upward ? arc.node : at;
    // tail -> middle enters the middle node from above (a downward arc of
    // middle), middle -> head leaves it upward.
    const HierarchyArc* first = arc_between(data, tail, middle);
    const HierarchyArc* second = arc_between(data, middle, head);
    if (!first || !second) fault(std::string(name) + " shortcut lacks the arcs it stands for");
    // Compared without tolerance: the stored weight has to be the very double this addition gives.
    if (first->weight + second->weight != arc.weight)
      fault(std::string(name) + " shortcut weighs other than its two halves together");
    // The middle has the largest position of the three, so first lies in down_arcs and second in
    // up_arcs. Two plain links give 1 + 1 = 2; that shortcut joined to another link gives 3. Both
    // halves already passed the limit, so the sum cannot wrap.
    counts[k] = links.down[static_cast<std::size_t>(first - data.down_arcs.data())] +
                links.up[static_cast<std::size_t>(second - data.up_arcs.data())];
    if (counts[k] > link_limit(data))
      fault(std::string(name) + " shortcut stands for more links than a route can have");
  }
}

void check_arcs(const HierarchyData& data) {
  LinkCounts links{std::vector<std::uint64_t>(data.up_arcs.size(), 0),
                   std::vector<std::uint64_t>(data.down_arcs.size(), 0)};
  // Starts at the largest position, the lowest rank, so a middle node's row is checked and counted
  // before a shortcut reads it. Testing before decrementing lets the unsigned loop handle position
  // 0 and stop, and skip an empty hierarchy.
  for (std::size_t at = data.rank_total(); at-- > 0;) {
    check_row(data, static_cast<std::uint32_t>(at), true, links);
    check_row(data, static_cast<std::uint32_t>(at), false, links);
  }
}

void check_centroid_arcs(const HierarchyData& data, const std::vector<std::uint32_t>& offsets,
                         const std::vector<CentroidArc>& arcs, const char* name) {
  const std::size_t node_total = data.node_total();
  check_offsets(offsets, node_total, arcs.size(), name);
  for (std::size_t i = 0; i < node_total; ++i) {
    if (offsets[i] != offsets[i + 1] && !data.is_centroid(static_cast<std::int32_t>(i)))
      fault(std::string(name) + " links on a node that is not a centroid");
    for (std::uint32_t k = offsets[i]; k < offsets[i + 1]; ++k) {
      if (arcs[k].node < 0 || static_cast<std::size_t>(arcs[k].node) >= node_total)
        fault(std::string(name) + " link leads to a node out of range");
      if (!weight_ok(arcs[k].weight)) fault(std::string(name) + " link has a negative or NaN weight");
    }
  }
}

}  // namespace

bool index_node_ids(HierarchyData& data) {
  data.index_of_id = FlatIdMap();
  for (std::size_t i = 0; i < data.node_ids.size(); ++i) {
    auto key = static_cast<std::uint32_t>(data.node_ids[i]);
    // Getting back an index other than i means the ID was already there. The map then stays partly
    // filled.
    if (data.index_of_id.insert(key, static_cast<std::uint32_t>(i)) != i) return false;
  }
  return true;
}

void validate_hierarchy(HierarchyData& data) {
  const std::size_t node_total = data.node_total();
  const std::size_t count = data.rank_total();
  // Graph indices and positions are held as signed 32-bit values with -1 reserved, so the casts
  // below need this bound.
  if (node_total >= 0x7FFFFFFFu) fault("too many nodes");
  if (data.position.size() != node_total) fault("positions and node IDs differ in length");
  if (count > node_total) fault("more ranked nodes than nodes");
  std::vector<std::uint8_t> seen(count, 0);
  std::size_t ranked = 0;
  for (std::size_t i = 0; i < node_total; ++i) {
    std::int32_t at = data.position[i];
    if (at == -1) continue;
    if (at < 0 || static_cast<std::size_t>(at) >= count || seen[at]) fault("positions are not a permutation");
    seen[at] = 1;
    ++ranked;
    if (data.graph_index[at] != static_cast<std::int32_t>(i)) fault("rank order does not match positions");
  }
  // Positions in range and without repeats, as many as there are ranks, leave no rank unfilled.
  // With position {1, -1, 0}, graph_index must be {2, 0}, and node 1 is a centroid.
  if (ranked != count) fault("positions are not a permutation");
  check_offsets(data.up_offsets, count, data.up_arcs.size(), "upward");
  check_offsets(data.down_offsets, count, data.down_arcs.size(), "downward");
  check_arcs(data);
  check_centroid_arcs(data, data.centroid_out_offsets, data.centroid_out_arcs, "centroid out");
  check_centroid_arcs(data, data.centroid_in_offsets, data.centroid_in_arcs, "centroid in");
  if (!index_node_ids(data)) fault("a node ID occurs twice");
}

// Counts elements in use, not vector capacity, and leaves out the derived index_of_id.
std::size_t hierarchy_bytes(const HierarchyData& data) {
  auto bytes = [](const auto& v) { return v.size() * sizeof(v[0]); };
  return data.weight_name.size() + bytes(data.node_ids) + bytes(data.position) + bytes(data.graph_index) +
         bytes(data.up_offsets) + bytes(data.up_arcs) + bytes(data.down_offsets) + bytes(data.down_arcs) +
         bytes(data.centroid_out_offsets) + bytes(data.centroid_out_arcs) + bytes(data.centroid_in_offsets) +
         bytes(data.centroid_in_arcs);
}

}  // namespace routelace
