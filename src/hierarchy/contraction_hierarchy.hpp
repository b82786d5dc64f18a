// The query object over an immutable hierarchy: point-to-point costs and
// routes, the cost matrix with the cell rules of the Dijkstra cost matrix,
// paired costs and one-to-all costs. Centroids are handled at query time: a
// centroid start seeds the search through the links it leaves by, a centroid
// end is reached through the tails of the links entering it. Every method is
// const and safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "common/interrupt.hpp"
#include "hierarchy/endpoints.hpp"
#include "hierarchy/hierarchy_data.hpp"
#include "hierarchy/upward_search.hpp"

namespace routelace {

// One matrix of block_costs: start_count starts from start_begin on, times
// end_count ends from end_begin on, its cells row-major from cell_begin on.
struct CostBlock {
  std::size_t start_begin;
  std::size_t start_count;
  std::size_t end_begin;
  std::size_t end_count;
  std::size_t cell_begin;
};

// Every query of many searches, and single_source_cost, takes an optional
// interrupt (nullptr: never stops); a point query lasts microseconds and
// takes none. The calls reach its checkpoint on the calling thread between
// tasks and every few thousand heap pops or swept nodes; their workers stop
// once it asks them to, and the call throws Interrupted with its output
// partly written.
class ContractionHierarchy {
 public:
  explicit ContractionHierarchy(HierarchyData data) : data_(std::move(data)) {}

  const HierarchyData& data() const { return data_; }
  bool has_node(NodeId node_id) const { return data_.index_of(node_id).has_value(); }

  // Cost from start to end (both nodes of the graph, else
  // std::invalid_argument naming the first unknown one); 0.0 when equal;
  // +infinity when no route exists.
  double shortest_path_cost(NodeId start, NodeId end) const;
  // The cost and the route as node IDs, shortcuts unpacked into links; an
  // empty route when unreachable.
  std::pair<double, NodeList> shortest_path(NodeId start, NodeId end) const;
  // shortest_path of every (starts[i], ends[i]) (lists of equal length): the
  // costs into `costs`, the routes end to end into `nodes`, route i being
  // nodes[offsets[i], offsets[i + 1]). Every node is checked before any
  // search (std::invalid_argument naming the first unknown one).
  void shortest_paths(const NodeList& starts, const NodeList& ends, std::vector<double>& costs, NodeList& nodes,
                      std::vector<std::int64_t>& offsets, Interrupt* interrupt = nullptr) const;

  // The starts.size() x ends.size() matrix into `cells` (row-major), cell by
  // cell as the Dijkstra cost matrix: 0.0 on equal IDs; -1.0 for unknown
  // ends, costs above cut_off and unreachable centroid ends; +infinity for
  // unreachable ordinary ends when cut_off lets +infinity pass. Bucket
  // many-to-many on num_thread threads (below 1 counts as 1).
  void cost_matrix(const NodeList& starts, const NodeList& ends, double cut_off, std::int64_t num_thread,
                   std::span<double> cells, Interrupt* interrupt = nullptr) const;
  // Cell i is the cost matrix cell of (starts[i], ends[i]) alone, with no
  // cut_off. Both lists have the same length.
  void pair_costs(const NodeList& starts, const NodeList& ends, std::int64_t num_thread, std::span<double> cells,
                  Interrupt* interrupt = nullptr) const;
  // Every block's matrix into its cells: the cost matrix of the block's
  // starts and ends with no cut_off. A block searches only from its own
  // starts and ends, so the cost is the sum of the blocks' small tables;
  // blocks run on num_thread threads (below 1 counts as 1). The blocks must
  // lie within starts, ends and cells.
  void block_costs(const NodeList& starts, const NodeList& ends, std::span<const CostBlock> blocks,
                   std::int64_t num_thread, std::span<double> cells, Interrupt* interrupt = nullptr) const;
  // Costs from start (a node of the graph, else std::invalid_argument) to
  // every node in graph index order, +infinity where unreachable, by PHAST:
  // one upward search, then one sweep over the nodes in rank order.
  void single_source_cost(NodeId start, std::span<double> costs, Interrupt* interrupt = nullptr) const;

 private:
  // Best cost into the end's target terms from a prepared start, with the
  // meeting node or chain label that gives it.
  struct PointResult {
    double cost = kInfinity;
    std::int32_t meet = -1;        // position, when the hierarchy gives the cost
    std::int32_t chain_tail = -1;  // graph index of a centroid tail, otherwise
    std::int32_t end_tail = -1;    // graph index of the tail a centroid end is entered from
  };
  // with_route keeps the parents that unpack_route follows.
  PointResult point_search(const StartSet& start, const EndTerms& end, HierarchyQueryWorkspace& ws,
                           bool with_route) const;
  // Cost between two ordinary nodes by position, without start and end sets.
  double ordinary_cost(std::uint32_t from, std::uint32_t to, HierarchyQueryWorkspace& ws) const;
  NodeList unpack_route(const StartSet& start, std::int32_t end_index, const PointResult& found,
                        HierarchyQueryWorkspace& ws) const;
  std::int32_t checked_index(NodeId node_id) const;
  // Positions of the nodes into `positions`; false when one is unknown or a
  // centroid.
  bool ordinary_positions(std::span<const NodeId> nodes, std::vector<std::uint32_t>& positions) const;

  HierarchyData data_;
  mutable HierarchyWorkspacePool pool_;
};

}  // namespace routelace
