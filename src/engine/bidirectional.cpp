// The bidirectional kernel. Labels live in arrays by dense index; the heaps
// order by (cost, node ID) so that ties resolve by ID whatever the index.
#include "engine/bidirectional.hpp"

#include <algorithm>
#include <limits>

#include "engine/negative_weight.hpp"

namespace routelace {

void BidirectionalWorkspace::prepare(std::size_t node_count) {
  if (forward.size() != node_count || generation == std::numeric_limits<std::uint32_t>::max()) {
    forward.assign(node_count, Label{});
    backward.assign(node_count, Label{});
    marks.assign(node_count, Marks{});
    generation = 0;
  }
  ++generation;
  fheap.clear();
  bheap.clear();
}

namespace {

using Label = BidirectionalWorkspace::Label;

bool is_key(const IndexAdjacency& arcs, NodeIndex node) {
  return static_cast<std::size_t>(node) < arcs.row_count() && !arcs.row(node).empty();
}

dis_and_path single_entry(NodeId target, double cost, NodeList path) {
  dis_and_path result;
  result.cost[target] = cost;
  result.paths[target] = std::move(path);
  return result;
}

// The meeting test of a popped node: a cheaper total through it becomes the
// best; an equal total keeps the node that produced it first.
void meet_at(NodeIndex node, double cost, const Label& other, std::uint32_t gen, double& best,
             NodeIndex& meet) {
  if (other.stamp != gen) return;
  double total = cost + other.cost;
  if (total < best) {
    best = total;
    meet = node;
  }
}

}  // namespace

dis_and_path bidirectional_dijkstra(const CGraph& graph, const WeightView& reverse,
                                    const WeightView& forward, const NodeList& sources,
                                    NodeId target, double cut_off,
                                    const BlockedNodes& blocked_nodes,
                                    const BlockedLinks& blocked_links,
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
  const IndexAdjacency& fwd = forward.arcs;
  const IndexAdjacency& rev = reverse.arcs;

  for (NodeId source : sources) {
    auto index = graph.index_of(source);
    if (!index || !is_key(fwd, *index)) continue;
    fwd_label[*index] = Label{0.0, -1, gen};
    ws.fheap.push(0.0, source, *index);
  }
  bwd_label[target_index] = Label{0.0, -1, gen};
  ws.bheap.push(0.0, target, target_index);

  double best = std::numeric_limits<double>::max();
  NodeIndex meet = -1;
  CheckpointCountdown countdown(interrupt);
  if (!ws.fheap.empty()) {
    for (;;) {
      if (ws.bheap.empty()) break;
      countdown.tick();
      bool expanded = false;
      if (ws.bheap.top().cost >= ws.fheap.top().cost) {
        auto [g, u_id, u] = ws.fheap.pop();
        if (!(g > fwd_label[u].cost) && marks[u].blocked != gen && !(g > cut_off)) {
          meet_at(u, g, bwd_label[u], gen, best, meet);
          if (is_key(fwd, u)) {
            expanded = true;
            const bool may_be_blocked = marks[u].blocked_tail == gen;
            for (const Arc& arc : fwd.row(u)) {
              if (may_be_blocked && blocked_links.count({u_id, graph.node_at(arc.node)})) continue;
              if (arc.weight < 0.0) throw_negative_weight(graph, forward, u, arc.node, arc.weight);
              double next = arc.weight + g;
              Label& label = fwd_label[arc.node];
              if (label.stamp == gen && !(next < label.cost)) continue;
              label = Label{next, u, gen};
              ws.fheap.push(next, graph.node_at(arc.node), arc.node);
            }
          }
        }
      } else {
        auto [f, x_id, x] = ws.bheap.pop();
        if (!(f > bwd_label[x].cost) && marks[x].blocked != gen && !(f > cut_off)) {
          meet_at(x, f, fwd_label[x], gen, best, meet);
          if (is_key(rev, x)) {
            expanded = true;
            const bool may_be_blocked = marks[x].blocked_head == gen;
            for (const Arc& arc : rev.row(x)) {
              if (may_be_blocked && blocked_links.count({graph.node_at(arc.node), x_id})) continue;
              if (arc.weight < 0.0) throw_negative_weight(graph, reverse, arc.node, x, arc.weight);
              double next = arc.weight + f;
              Label& label = bwd_label[arc.node];
              if (label.stamp == gen && !(next < label.cost)) continue;
              label = Label{next, x, gen};
              ws.bheap.push(next, graph.node_at(arc.node), arc.node);
            }
          }
        }
      }
      if (!expanded) {
        if (ws.fheap.empty()) break;
        continue;
      }
      if (ws.fheap.empty() || ws.bheap.empty()) break;
      // Stale entries count as they stand: the bound only needs to be safe.
      if (ws.fheap.top().cost + ws.bheap.top().cost >= best) break;
    }
  }

  if (meet == -1) return single_entry(target, kInfinity, NodeList{});
  NodeList path;
  for (NodeIndex walk = meet; walk != -1; walk = fwd_label[walk].pred) path.push_back(graph.node_at(walk));
  std::reverse(path.begin(), path.end());
  for (NodeIndex walk = bwd_label[meet].pred; walk != -1; walk = bwd_label[walk].pred)
    path.push_back(graph.node_at(walk));
  return single_entry(target, best, std::move(path));
}

}  // namespace routelace
