// The cost matrix: shortest-path costs from every start to every end. The
// searches read the graph's forward adjacency of the ordinary links (built
// once per weight name and kept until the next edit), except that a
// centroid among the starts leaves through its stored centroid links; a
// centroid among the ends is reached through its stored incoming links, whose
// tails the row searches settle in its place. Rows are searched in batches on
// the batch scheme and written into a caller-owned row-major buffer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/interrupt.hpp"
#include "engine/graph_algorithms.hpp"
#include "engine/workspace_pool.hpp"

namespace routelace {

// What the row searches expand: the ordinary links, except that a centroid
// among the starts leaves through its stored centroid links instead (it has
// no ordinary ones). A link weighs CGraph::weight_or_one under the weight
// name; the weight slots play no part, so the empty default name gives hop
// counts. Valid while the graph is not edited.
struct MatrixAdjacency {
  const IndexAdjacency* ordinary = nullptr;  // the graph's cached fallback adjacency
  // Per node index (node_count + 1 entries): 1 for a centroid start.
  std::vector<std::uint8_t> centroid_start;
  // The stored centroid links of the centroid starts, by node index.
  std::unordered_map<NodeIndex, std::vector<Arc>> centroid_arcs;
  std::string weight_name;  // for the negative-weight error

  std::span<const Arc> arcs_of(NodeIndex node) const {
    if (centroid_start[static_cast<std::size_t>(node)]) return centroid_arcs.at(node);
    return ordinary->row_or_empty(static_cast<std::size_t>(node));
  }
};

MatrixAdjacency build_matrix_adjacency(const GraphAlgorithms& graph, const NodeList& starts,
                                       const std::string& weight_name);

// The nodes whose costs a row reports: every end, except that a centroid end
// is replaced by the tails of its stored incoming links (in the order of
// `ends`, so a later centroid end can remove a tail an earlier one added).
struct TargetSet {
  NodeList members;                     // distinct node IDs, increasing
  std::vector<NodeIndex> member_index;  // dense index of each member, -1 if none
  std::vector<NodeIndex> pending;       // the distinct indices a search must settle
};

TargetSet matrix_targets(const CGraph& graph, const NodeList& ends);

// One row: Dijkstra from `sources` over `adjacency` that stops as soon as
// every pending target is settled (or the queue runs dry). Entry k belongs to
// targets.members[k]: its cost if not above cut_off (so +infinity passes when
// cut_off is +infinity), else -1.0; -1.0 for a member without index. A
// negative link weight met by the search raises std::invalid_argument; a stop
// requested through `interrupt` raises Interrupted. The search runs in
// workspace.search and marks pending targets in workspace.node_flags, which
// it leaves all zero whatever happens.
std::vector<double> dijkstra_costs_to_targets(const CGraph& graph, const MatrixAdjacency& adjacency,
                                              const NodeList& sources, const TargetSet& targets, double cut_off,
                                              QueryWorkspace& workspace, Interrupt* interrupt = nullptr);

// Writes the starts.size() x ends.size() matrix, row-major, into `cells`.
// Cell (i, j): 0.0 when the IDs are equal; the cost of an ordinary end (+inf
// when unreachable and cut_off is +inf, -1.0 when beyond cut_off or unknown);
// for a centroid end the smallest d + w over its incoming links whose tail has
// a finite cost d, or -1.0. A method other than "Dijkstra" searches nothing
// and leaves -1.0 in every cell whose IDs differ. Rows are searched in batches
// of 10 x num_thread starts (num_thread below 1 counts as 1), so at most that
// many row results are alive at once. Stops with Interrupted once `interrupt`
// requests it (see run_batch), leaving the cells already written.
void cost_matrix(const GraphAlgorithms& graph, const NodeList& starts, const NodeList& ends, const std::string& method,
                 double cut_off, const std::string& weight_name, std::int64_t num_thread, std::span<double> cells,
                 Interrupt& interrupt);

}  // namespace routelace
