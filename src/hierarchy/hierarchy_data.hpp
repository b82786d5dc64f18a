// The immutable contraction hierarchy: the ordinary nodes in rank order with
// their upward and downward arcs, and the centroid links kept beside it. It
// owns every array it reads, so any number of threads may query it at once.
// Node positions run from 0 (highest rank) upward, so a downward sweep is a
// linear scan and an upward search moves towards smaller positions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/flat_id_map.hpp"
#include "common/types.hpp"

namespace routelace {

// An arc of the hierarchy. In the upward list of position p, `node` is the
// head (a smaller position); in the downward list of p, `node` is the tail
// (a smaller position) of an arc entering p. `middle` is the position of the
// node a shortcut bypasses, or -1 for a link of the graph.
struct HierarchyArc {
  double weight;
  std::uint32_t node;
  std::int32_t middle;
};
static_assert(sizeof(HierarchyArc) == 16);

// A stored link of a centroid, by graph index at the other end.
struct CentroidArc {
  double weight;
  std::int32_t node;
  std::int32_t unused = 0;
};
static_assert(sizeof(CentroidArc) == 16);

struct HierarchyData {
  std::string weight_name;
  // Every node of the graph in graph index order; a centroid has position -1.
  std::vector<NodeId> node_ids;
  std::vector<std::int32_t> position;
  // Graph index of each position.
  std::vector<std::int32_t> graph_index;
  std::vector<std::uint32_t> up_offsets;  // positions + 1
  std::vector<HierarchyArc> up_arcs;
  std::vector<std::uint32_t> down_offsets;  // positions + 1
  std::vector<HierarchyArc> down_arcs;
  // Centroid links by graph index: the links a centroid leaves through when
  // it is a start, and the links entering it (tails) when it is an end.
  std::vector<std::uint32_t> centroid_out_offsets;  // node_ids + 1
  std::vector<CentroidArc> centroid_out_arcs;
  std::vector<std::uint32_t> centroid_in_offsets;  // node_ids + 1
  std::vector<CentroidArc> centroid_in_arcs;

  // Derived on load, never stored: node ID -> graph index.
  FlatIdMap index_of_id;

  std::size_t node_total() const { return node_ids.size(); }
  std::size_t rank_total() const { return graph_index.size(); }
  bool is_centroid(std::int32_t graph_idx) const { return position[graph_idx] < 0; }
  std::optional<std::int32_t> index_of(NodeId node_id) const {
    std::uint32_t found = index_of_id.find(static_cast<std::uint32_t>(node_id));
    if (found == FlatIdMap::kMissing) return std::nullopt;
    return static_cast<std::int32_t>(found);
  }
};

// The arc a -> b by positions: an upward arc of a when b ranks higher,
// otherwise a downward arc of b; nullptr when there is none.
const HierarchyArc* arc_between(const HierarchyData& data, std::uint32_t a, std::uint32_t b);

// Checks a hierarchy that came from outside (a pickle) completely: array
// sizes against each other, offsets non-decreasing and in range, every index
// in range, upward arcs pointing to higher ranks, every shortcut's middle
// node ranking below both its ends, its two halves present and weighing
// exactly what it weighs, no shortcut standing for more links than twice the
// node count (which bounds route unpacking), weights non-negative. Throws
// std::invalid_argument naming the first fault; on success fills
// index_of_id. Duplicate node IDs are a fault.
void validate_hierarchy(HierarchyData& data);

// Fills index_of_id from node_ids; returns false on a duplicate ID.
bool index_node_ids(HierarchyData& data);

// Bytes held by the arrays (what a pickle carries).
std::size_t hierarchy_bytes(const HierarchyData& data);

}  // namespace routelace
