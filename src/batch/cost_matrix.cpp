/*
 * Builds a start-by-end cost matrix in stages: the ends become one target set and a column plan,
 * batches of starts are searched with Dijkstra, and each finished batch is turned into cells
 * before the next begins. The target set, plan and adjacency are built before the first search and
 * only read by the workers, while each task writes just its own row result. Row results are
 * indexed by position in the target members, so the plan has to be made from the same target set
 * as the rows it reads.
 */
#include "batch/cost_matrix.hpp"

#include <algorithm>
#include <cassert>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "batch/batch_scheme.hpp"
#include "batch/matrix_cells.hpp"
#include "engine/negative_weight.hpp"
#include "engine/search_method.hpp"

namespace routelace {

namespace {

// Translates each end into the slots its cells read. With members {4, 7, 9}, an ordinary end 9
// reads slot 2; an end listed twice gets two columns on the same slot, because columns must match
// `ends` position by position.
MatrixColumnPlan plan_columns(const CGraph& graph, const NodeList& ends, const TargetSet& targets,
                              const std::string& weight_name) {
  std::unordered_map<NodeId, std::uint32_t> position;
  position.reserve(targets.members.size());
  for (std::size_t k = 0; k < targets.members.size(); ++k)
    position.emplace(targets.members[k], static_cast<std::uint32_t>(k));
  auto position_of = [&](NodeId node_id) {
    auto found = position.find(node_id);
    return found == position.end() ? kNoTargetSlot : found->second;
  };

  auto name_id = graph.attribute_id(weight_name);
  MatrixColumnPlan plan;
  plan.columns.reserve(ends.size());
  for (NodeId end : ends) {
    if (!graph.is_centroid(end)) {
      // Building the target set erases centroid ends only, so an ordinary end keeps its slot even
      // when the graph has no index for it.
      std::uint32_t at = position_of(end);
      assert(at != kNoTargetSlot && "an ordinary end is always a target");
      plan.add_ordinary(at);
      continue;
    }
    plan.add_centroid();
    for (std::uint32_t id : graph.incoming_links(*graph.index_of(end))) {
      const LinkRecord& link = graph.link(id);
      if (!(link.stores & kCentroidInLink)) continue;
      // The tail can lack a slot: with centroid ends {A, B} and B a tail of A, A's turn adds B and
      // B's own turn erases it again. The -1 fills the node field, which fill_row never reads.
      plan.add_tail(position_of(graph.node_at(link.tail)), -1, graph.weight_or_one(link, name_id));
    }
  }
  return plan;
}

// Fills one row of the matrix from its row result; an empty row result (no
// search ran) has no entry for any target.
void fill_row(std::span<double> row, NodeId start, const NodeList& ends, const MatrixColumnPlan& plan,
              const std::vector<double>& costs) {
  // Emptiness is tested before indexing. Only tail_cost has to check for kNoTargetSlot, since
  // ordinary columns hold real slots.
  auto slot_cost = [&](std::uint32_t slot) { return costs.empty() ? kNoPathCell : costs[slot]; };
  auto tail_cost = [&](const MatrixTail& tail) {
    return tail.slot == kNoTargetSlot || costs.empty() ? kNoPathCell : costs[tail.slot];
  };
  fill_matrix_row(row, start, ends, plan, slot_cost, tail_cost);
}

}  // namespace

MatrixAdjacency build_matrix_adjacency(const GraphAlgorithms& graph, const NodeList& starts,
                                       const std::string& weight_name) {
  MatrixAdjacency adjacency;
  adjacency.weight_name = weight_name;
  // Borrowed from the graph's cache, not copied, so the graph must outlive this adjacency.
  adjacency.ordinary = &graph.fallback_adjacency(weight_name, true);
  adjacency.centroid_start.assign(static_cast<std::size_t>(graph.node_count()) + 1, 0);
  auto name_id = graph.attribute_id(weight_name);
  for (NodeId start : starts) {
    if (!graph.is_centroid(start)) continue;
    NodeIndex tail = *graph.index_of(start);
    // A centroid listed twice among the starts would otherwise have its arcs appended twice.
    if (adjacency.centroid_start[static_cast<std::size_t>(tail)]) continue;
    adjacency.centroid_start[static_cast<std::size_t>(tail)] = 1;
    // The entry is created even if no link qualifies below; arcs_of looks it up with at(), which
    // would throw for a flagged node without one.
    std::vector<Arc>& arcs = adjacency.centroid_arcs[tail];
    for (std::uint32_t id : graph.outgoing_links(tail)) {
      const LinkRecord& link = graph.link(id);
      if (link.stores & kCentroidOutLink) arcs.push_back(Arc{link.head, graph.weight_or_one(link, name_id)});
    }
  }
  return adjacency;
}

TargetSet matrix_targets(const CGraph& graph, const NodeList& ends) {
  std::unordered_set<NodeId> chosen = matrix_target_keys<NodeId>(
      ends, [&](NodeId end) { return graph.is_centroid(end); },
      [&](NodeId end, auto add) {
        for (std::uint32_t id : graph.incoming_links(*graph.index_of(end))) {
          const LinkRecord& link = graph.link(id);
          if (link.stores & kCentroidInLink) add(graph.node_at(link.tail));
        }
      });

  TargetSet targets;
  targets.members.assign(chosen.begin(), chosen.end());
  // A hash set has no fixed iteration order; sorting makes the slot numbers depend on the members
  // alone.
  std::sort(targets.members.begin(), targets.members.end());
  targets.member_index.reserve(targets.members.size());
  for (NodeId member : targets.members) {
    // An unknown member keeps its position with index -1, so both lists stay parallel, but it is
    // left out of pending: a search waiting for it could never finish early.
    NodeIndex index = graph.index_of(member).value_or(-1);
    targets.member_index.push_back(index);
    if (index != -1) targets.pending.push_back(index);
  }
  return targets;
}

std::vector<double> dijkstra_costs_to_targets(const CGraph& graph, const MatrixAdjacency& adjacency,
                                              const NodeList& sources, const TargetSet& targets, double cut_off,
                                              QueryWorkspace& workspace, Interrupt* interrupt) {
  const auto node_total = static_cast<std::size_t>(graph.node_count());
  search_workspace& ws = workspace.search;
  ws.prepare(node_total);
  std::vector<std::uint8_t>& pending = workspace.node_flags;
  // Reused flags are not cleared here, which relies on every earlier search having put its marks
  // back to zero.
  if (pending.size() != node_total + 1) pending.assign(node_total + 1, 0);
  for (NodeIndex index : targets.pending) pending[index] = 1;
  // The flags go back to zero however the search ends: the workspace
  // returns to its pool.
  struct ClearPending {
    std::vector<std::uint8_t>& flags;
    const std::vector<NodeIndex>& marked;
    ~ClearPending() {
      for (NodeIndex index : marked) flags[index] = 0;
    }
  } clear_pending{pending, targets.pending};
  std::size_t remaining = targets.pending.size();

  bool settled_all = remaining == 0;
  for (NodeId source : sources) {
    if (settled_all) break;
    auto index = graph.index_of(source);
    if (!index) continue;
    ws.label(*index, 0.0);
    ws.queue.push(0.0, *index);
    // A source that is also a target counts as settled at once, at cost 0. Clearing its flag keeps
    // the main loop, or a repeated source, from decrementing `remaining` a second time.
    if (pending[*index]) {
      pending[*index] = 0;
      settled_all = --remaining == 0;
    }
  }

  CheckpointCountdown countdown(interrupt);
  while (!settled_all && !ws.queue.empty()) {
    countdown.tick();
    auto [cost, node] = ws.queue.pop();
    // Lazy deletion: an entry costlier than the node's label is stale.
    if (cost > ws.dist[node] || cost > cut_off) continue;
    if (pending[node]) {
      pending[node] = 0;
      // The last target is settled: the search ends without expanding it.
      if (--remaining == 0) break;
    }
    for (const Arc& arc : adjacency.arcs_of(node)) {
      double weight = arc.weight;
      if (weight < 0.0) throw_negative_weight(graph, adjacency.weight_name, node, arc.node, weight);
      double next = cost + weight;
      if (next < ws.dist[arc.node]) {
        ws.label(arc.node, next);
        ws.queue.push(next, arc.node);
      }
    }
  }

  std::vector<double> row(targets.members.size(), kNoPathCell);
  for (std::size_t k = 0; k < row.size(); ++k) {
    NodeIndex index = targets.member_index[k];
    if (index == -1) continue;
    // Labels can be read directly: either every pending target was settled, or the queue ran dry
    // and each label within cut_off is final. With cut_off 10, a label of 10 is reported and one
    // of 12 becomes -1.0.
    double cost = ws.dist[index];
    if (cost <= cut_off) row[k] = cost;
  }
  return row;
}

void cost_matrix(const GraphAlgorithms& graph, const NodeList& starts, const NodeList& ends, const std::string& method,
                 double cut_off, const std::string& weight_name, std::int64_t num_thread, std::span<double> cells,
                 Interrupt& interrupt) {
  assert(cells.size() == starts.size() * ends.size() && "matrix buffer of the wrong size");
  const std::int64_t threads = std::max<std::int64_t>(num_thread, 1);
  const std::size_t batch_size = 10 * static_cast<std::size_t>(threads);
  const std::size_t workers = worker_count(threads);

  TargetSet targets = matrix_targets(graph, ends);
  MatrixColumnPlan columns = plan_columns(graph, ends, targets, weight_name);
  // Any method but "Dijkstra" searches nothing and is not an error: callers
  // get -1.0 wherever start and end differ.
  const bool searching = method_searches(method);
  MatrixAdjacency adjacency;
  if (searching) adjacency = build_matrix_adjacency(graph, starts, weight_name);

  std::vector<std::vector<double>> rows;
  for (std::size_t first = 0; first < starts.size(); first += batch_size) {
    const std::size_t count = std::min(batch_size, starts.size() - first);
    // Rows start out empty, and without a search they stay so, which fill_row turns into -1.0
    // cells. With 25 starts and one thread the batches hold 10, 10 and 5 rows.
    rows.assign(count, {});
    if (searching) {
      run_batch(
          count, workers, interrupt, [&] { return graph.lease_workspace(); },
          [&](std::size_t t, WorkspacePool::Lease& lease) {
            rows[t] = dijkstra_costs_to_targets(graph, adjacency, NodeList{starts[first + t]}, targets, cut_off, *lease,
                                                &interrupt);
          });
    }
    for (std::size_t t = 0; t < count; ++t) {
      std::size_t i = first + t;
      // With 3 ends, start 2 fills cells 6 to 8.
      fill_row(cells.subspan(i * ends.size(), ends.size()), starts[i], ends, columns, rows[t]);
    }
  }
}

}  // namespace routelace
