// The bidirectional kernel. Labels live in arrays by dense index; the heaps
// order by (cost, node ID) so that ties resolve by ID whatever the index.
#include "engine/bidirectional.hpp"

#include <algorithm>
#include <limits>

#include "engine/negative_weight.hpp"

namespace routelace {

// Raising the generation makes all labels and marks of earlier searches stale without touching the
// arrays. They are refilled only when the node count changes or the counter is at its maximum,
// where another increment would wrap to 0 and match default stamps.
void BidirectionalWorkspace::prepare(std::size_t node_count) {
  if (forward.size() != node_count || generation == std::numeric_limits<std::uint32_t>::max()) {
    forward.assign(node_count, Label{});
    backward.assign(node_count, Label{});
    marks.assign(node_count, Marks{});
    generation = 0;
  }
  ++generation;
  // A search may stop with entries left in either heap, so both are emptied here.
  fheap.clear();
  bheap.clear();
}

namespace {

using Label = BidirectionalWorkspace::Label;

// Rows may end before the highest node index, so the bound is tested before the row is read.
bool is_key(const IndexAdjacency& arcs, NodeIndex node) {
  return static_cast<std::size_t>(node) < arcs.row_count() && !arcs.row(node).empty();
}

dis_and_path single_entry(NodeId target, double cost, NodeList path) {
  dis_and_path result;
  result.cost[target] = cost;
  result.paths[target] = std::move(path);
  return result;
}

// The best route found so far: its cost and the node where the sides met.
struct Meeting {
  double best = std::numeric_limits<double>::max();
  NodeIndex node = -1;

  // The meeting test of a popped node: a cheaper total through it becomes
  // the best; an equal total keeps the node that produced it first.
  void offer(NodeIndex at, double cost, const Label& other, std::uint32_t gen) {
    if (other.stamp != gen) return;
    double total = cost + other.cost;
    if (total < best) {
      best = total;
      node = at;
    }
  }
};

// One side of the search: the forward side walks links from their tails, the
// backward side from their heads, each over its own labels and heap, reading
// the other side's labels to meet it.
struct SearchSide {
  Label* own;
  const Label* other;
  MinHeap<NodeId>& heap;
  const WeightView& view;
  bool forward;
};

// What both sides read: the blocked marks and links of this search.
struct SideContext {
  const CGraph& graph;
  const BidirectionalWorkspace::Marks* marks;
  std::uint32_t gen;
  double cut_off;
  const BlockedLinks& blocked_links;
};

// Pops the side's cheapest entry and settles it: the meeting test, then its
// links relaxed unless the entry is stale, blocked or beyond cut_off. Returns
// whether the node was expanded (it has links on this side).
bool settle_next(SearchSide& side, const SideContext& context, Meeting& meeting) {
  const CGraph& graph = context.graph;
  auto [cost, node_id, node] = side.heap.pop();
  const BidirectionalWorkspace::Marks& mark = context.marks[node];
  if (cost > side.own[node].cost || mark.blocked == context.gen || cost > context.cut_off) return false;
  meeting.offer(node, cost, side.other[node], context.gen);
  const IndexAdjacency& arcs = side.view.arcs;
  if (!is_key(arcs, node)) return false;
  const bool may_be_blocked = (side.forward ? mark.blocked_tail : mark.blocked_head) == context.gen;
  for (const Arc& arc : arcs.row(node)) {
    const NodeId neighbour_id = graph.node_at(arc.node);
    if (may_be_blocked &&
        context.blocked_links.count(side.forward ? std::pair{node_id, neighbour_id} : std::pair{neighbour_id, node_id}))
      continue;
    if (arc.weight < 0.0) {
      if (side.forward) throw_negative_weight(graph, side.view, node, arc.node, arc.weight);
      throw_negative_weight(graph, side.view, arc.node, node, arc.weight);
    }
    double next = arc.weight + cost;
    Label& label = side.own[arc.node];
    if (label.stamp == context.gen && !(next < label.cost)) continue;
    label = Label{next, node, context.gen};
    side.heap.push(next, neighbour_id, arc.node);
  }
  return true;
}

}  // namespace

dis_and_path bidirectional_dijkstra(const CGraph& graph, const WeightView& reverse, const WeightView& forward,
                                    const NodeList& sources, NodeId target, double cut_off,
                                    const BlockedNodes& blocked_nodes, const BlockedLinks& blocked_links,
                                    BidirectionalWorkspace& ws, Interrupt* interrupt) {
  for (NodeId source : sources)
    if (source == target) return single_entry(target, 0.0, NodeList{target});

  // A target the graph never numbered has no incoming link: no path.
  auto target_found = graph.index_of(target);
  if (!target_found) return single_entry(target, kInfinity, NodeList{});
  const NodeIndex target_index = *target_found;

  ws.prepare(static_cast<std::size_t>(graph.node_count()));
  const std::uint32_t gen = ws.generation;
  Label* const fwd_label = ws.forward.data();
  Label* const bwd_label = ws.backward.data();
  BidirectionalWorkspace::Marks* const marks = ws.marks.data();
  for (NodeId node : blocked_nodes)
    if (auto index = graph.index_of(node)) marks[*index].blocked = gen;
  // A link whose ends are not both numbered is never relaxed anyway.
  for (const auto& [tail, head] : blocked_links) {
    auto tail_index = graph.index_of(tail);
    auto head_index = graph.index_of(head);
    if (!tail_index || !head_index) continue;
    marks[*tail_index].blocked_tail = gen;
    marks[*head_index].blocked_head = gen;
  }
  for (NodeId source : sources) {
    auto index = graph.index_of(source);
    if (!index || !is_key(forward.arcs, *index)) continue;
    fwd_label[*index] = Label{0.0, -1, gen};
    ws.fheap.push(0.0, source, *index);
  }
  bwd_label[target_index] = Label{0.0, -1, gen};
  ws.bheap.push(0.0, target, target_index);

  Meeting meeting;
  SearchSide forward_side{fwd_label, bwd_label, ws.fheap, forward, true};
  SearchSide backward_side{bwd_label, fwd_label, ws.bheap, reverse, false};
  const SideContext context{graph, marks, gen, cut_off, blocked_links};
  CheckpointCountdown countdown(interrupt);
  if (!ws.fheap.empty()) {
    for (;;) {
      if (ws.bheap.empty()) break;
      countdown.tick();
      SearchSide& side = ws.bheap.top().cost >= ws.fheap.top().cost ? forward_side : backward_side;
      if (!settle_next(side, context, meeting)) {
        if (ws.fheap.empty()) break;
        continue;
      }
      if (ws.fheap.empty() || ws.bheap.empty()) break;
      // Stale entries count as they stand: the bound only needs to be safe.
      if (ws.fheap.top().cost + ws.bheap.top().cost >= meeting.best) break;
    }
  }

  const NodeIndex meet = meeting.node;
  const double best = meeting.best;
  if (meet == -1) return single_entry(target, kInfinity, NodeList{});
  NodeList path;
  for (NodeIndex walk = meet; walk != -1; walk = fwd_label[walk].pred) path.push_back(graph.node_at(walk));
  std::reverse(path.begin(), path.end());
  for (NodeIndex walk = bwd_label[meet].pred; walk != -1; walk = bwd_label[walk].pred)
    path.push_back(graph.node_at(walk));
  return single_entry(target, best, std::move(path));
}

}  // namespace routelace
