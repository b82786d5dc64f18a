// The query-side graph classes. GraphAlgorithms adds to the store the derived
// adjacencies that the searches build on demand (the fallbacks for weight
// names that are not weights), cached until the next edit, and the search
// workspaces kept between queries, released on every edit.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/workspace_pool.hpp"
#include "graph/cgraph.hpp"

namespace routelace {

// An adjacency as a search reads it, with the weight name it stands for
// (used in error messages).
struct WeightView {
  const IndexAdjacency& arcs;
  std::string weight_name;
};

// Each direction is laid out on its first use: the cost matrix reads only the
// forward one, the point-to-point searches both.
struct FallbackAdjacencies {
  std::uint64_t edit_version = 0;
  std::optional<IndexAdjacency> out;
  std::optional<IndexAdjacency> in;
};

class GraphAlgorithms : public CGraph {
 public:
  void add_edge_impl(NodeId start, NodeId end, AttributeMap attributes) override;
  void remove_edge_impl(NodeId start, NodeId end) override;
  CentroidOutcome set_centroid_impl(NodeId node) override;

  // A workspace sized for the graph as it stands, for the calling thread's
  // searches until the lease ends. Any thread may lease; the graph must not
  // be edited while a lease is alive.
  WorkspacePool::Lease lease_workspace() const {
    return workspaces_.take({edit_version(), static_cast<std::size_t>(node_count())});
  }

  // Unit-weight index adjacency over the ordinary links (hop counts).
  const IndexAdjacency& unit_index_adjacency() const;
  // The forward (or reverse) adjacency over the ordinary links, each link
  // weighing CGraph::weight_or_one under weight_name, in the order of
  // for_each_ordinary_link. Kept until the next edit, so that repeated
  // queries of one name build it once; called on the thread that serves the
  // query, before its searches start.
  const IndexAdjacency& fallback_adjacency(const std::string& weight_name, bool forward) const;

 private:
  mutable std::uint64_t unit_version_ = ~std::uint64_t{0};
  mutable IndexAdjacency unit_index_;
  mutable std::map<std::string, std::unique_ptr<FallbackAdjacencies>> fallbacks_;
  mutable WorkspacePool workspaces_;
};

class GraphAlgorithmInterface : public GraphAlgorithms {};

}  // namespace routelace
