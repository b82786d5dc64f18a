// The copy of a graph that a contraction hierarchy is built from: every node,
// which of them are centroids, and every link with the weight the cost matrix
// gives it. Taking the snapshot is the only step that reads the graph store;
// everything after it works on owned arrays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graph/cgraph.hpp"
#include "hierarchy/hierarchy_data.hpp"

namespace routelace {

struct SnapshotLink {
  std::int32_t tail;  // graph index
  std::int32_t head;  // graph index
  double weight;
};

struct GraphSnapshot {
  std::string weight_name;
  std::vector<NodeId> node_ids;  // graph index order
  std::vector<std::uint8_t> centroid;
  std::vector<SnapshotLink> ordinary;  // storage order
  std::vector<SnapshotLink> centroid_out;
  std::vector<SnapshotLink> centroid_in;
};

// Copies the links of `graph`: ordinary links, the links centroids leave
// through and the links entering centroids, each weighing its attribute
// `weight_name`, or 1.0 where the link lacks it. A negative or NaN weight on
// any of them throws std::invalid_argument naming the link. Must run while
// the graph cannot change (the caller holds the interpreter lock).
GraphSnapshot take_snapshot(const CGraph& graph, const std::string& weight_name);

}  // namespace routelace
