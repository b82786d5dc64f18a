// The bidirectional kernel. Labels live in arrays by dense index; the heaps
// order by (cost, node ID) so that ties resolve by ID whatever the index.
#include "engine/bidirectional.hpp"

#include <algorithm>
#include <limits>

#include "engine/negative_weight.hpp"

namespace routelace {

void BidirectionalWorkspace::prepare(std::size_t node_count) {
  if (fdist.size() != node_count || generation == std::numeric_limits<std::uint32_t>::max()) {
    fdist.assign(node_count, 0.0);
    bdist.assign(node_count, 0.0);
    fpred.assign(node_count, -1);
    bpred.assign(node_count, -1);
    fstamp.assign(node_count, 0);
    bstamp.assign(node_count, 0);
    blocked_stamp.assign(node_count, 0);
    generation = 0;
  }
  ++generation;
  fheap.clear();
  bheap.clear();
}

namespace {

bool is_key(const IndexAdjacency& arcs, NodeIndex node) {
  return static_cast<std::size_t>(node) < arcs.row_count() && !arcs.row(node).empty();
}

dis_and_path single_entry(NodeId target, double cost, NodeList path) {
  dis_and_path result;
  result.cost[target] = cost;
  result.paths[target] = std::move(path);
  return result;
}

}  // namespace

dis_and_path bidirectional_dijkstra(const CGraph& graph, const WeightView& reverse,
                                    const WeightView& forward, const NodeList& sources,
                                    NodeId target, double cut_off,
                                    const BlockedNodes& blocked_nodes,
                                    const BlockedLinks& blocked_links,
                                    BidirectionalWorkspace& ws) {
  for (NodeId source : sources)
    if (source == target) return single_entry(target, 0.0, NodeList{target});

  const double kUnreached = std::numeric_limits<double>::infinity();
  // A target the graph never numbered has no incoming link: no path.
  auto target_found = graph.index_of(target);
  if (!target_found) return single_entry(target, kUnreached, NodeList{});
  const NodeIndex target_index = *target_found;

  ws.prepare(static_cast<std::size_t>(graph.node_count()));
  const std::uint32_t gen = ws.generation;
  for (NodeId node : blocked_nodes)
    if (auto index = graph.index_of(node)) ws.blocked_stamp[*index] = gen;
  const bool any_blocked_link = !blocked_links.empty();
  const IndexAdjacency& fwd = forward.arcs;
  const IndexAdjacency& rev = reverse.arcs;

  for (NodeId source : sources) {
    auto index = graph.index_of(source);
    if (!index || !is_key(fwd, *index)) continue;
    ws.fdist[*index] = 0.0;
    ws.fpred[*index] = -1;
    ws.fstamp[*index] = gen;
    ws.fheap.push(0.0, source, *index);
  }
  ws.bdist[target_index] = 0.0;
  ws.bpred[target_index] = -1;
  ws.bstamp[target_index] = gen;
  ws.bheap.push(0.0, target, target_index);

  double best = std::numeric_limits<double>::max();
  NodeIndex meet = -1;
  if (!ws.fheap.empty()) {
    for (;;) {
      if (ws.bheap.empty()) break;
      bool expanded = false;
      if (ws.bheap.top().cost >= ws.fheap.top().cost) {
        auto [g, u_id, u] = ws.fheap.pop();
        if (!(g > ws.fdist[u]) && ws.blocked_stamp[u] != gen && !(g > cut_off)) {
          if (ws.bstamp[u] == gen) {
            double total = g + ws.bdist[u];
            if (total < best) {
              best = total;
              meet = u;
            }
          }
          if (is_key(fwd, u)) {
            expanded = true;
            for (const Arc& arc : fwd.row(u)) {
              NodeId v_id = graph.node_at(arc.node);
              if (any_blocked_link && blocked_links.count({u_id, v_id})) continue;
              if (arc.weight < 0.0) throw_negative_weight(graph, forward, u, arc.node, arc.weight);
              double next = arc.weight + g;
              if (ws.fstamp[arc.node] == gen && !(next < ws.fdist[arc.node])) continue;
              ws.fdist[arc.node] = next;
              ws.fpred[arc.node] = u;
              ws.fstamp[arc.node] = gen;
              ws.fheap.push(next, v_id, arc.node);
            }
          }
        }
      } else {
        auto [f, x_id, x] = ws.bheap.pop();
        if (!(f > ws.bdist[x]) && ws.blocked_stamp[x] != gen && !(f > cut_off)) {
          if (ws.fstamp[x] == gen) {
            double total = f + ws.fdist[x];
            if (total < best) {
              best = total;
              meet = x;
            }
          }
          if (is_key(rev, x)) {
            expanded = true;
            for (const Arc& arc : rev.row(x)) {
              NodeId p_id = graph.node_at(arc.node);
              if (any_blocked_link && blocked_links.count({p_id, x_id})) continue;
              if (arc.weight < 0.0) throw_negative_weight(graph, reverse, arc.node, x, arc.weight);
              double next = arc.weight + f;
              if (ws.bstamp[arc.node] == gen && !(next < ws.bdist[arc.node])) continue;
              ws.bdist[arc.node] = next;
              ws.bpred[arc.node] = x;
              ws.bstamp[arc.node] = gen;
              ws.bheap.push(next, p_id, arc.node);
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

  if (meet == -1) return single_entry(target, kUnreached, NodeList{});
  NodeList path;
  for (NodeIndex walk = meet; walk != -1; walk = ws.fpred[walk]) path.push_back(graph.node_at(walk));
  std::reverse(path.begin(), path.end());
  for (NodeIndex walk = ws.bpred[meet]; walk != -1; walk = ws.bpred[walk]) path.push_back(graph.node_at(walk));
  return single_entry(target, best, std::move(path));
}

dis_and_path bidirectional_dijkstra(const CGraph& graph, const WeightView& reverse,
                                    const WeightView& forward, const NodeList& sources,
                                    NodeId target, double cut_off,
                                    const BlockedNodes& blocked_nodes,
                                    const BlockedLinks& blocked_links) {
  BidirectionalWorkspace ws;
  return bidirectional_dijkstra(graph, reverse, forward, sources, target, cut_off, blocked_nodes,
                                blocked_links, ws);
}

}  // namespace routelace
