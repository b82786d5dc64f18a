#include "hierarchy/witness_search.hpp"

#include <algorithm>

namespace routelace::contraction {

namespace {

// Weights of the priority terms: arcs added per arc removed, and links
// represented by added arcs per link represented by removed arcs; the node's
// depth counts once. Tuned on DIMACS New York for build time and query
// search space together.
constexpr float kArcWeight = 4.0f;
constexpr float kHopWeight = 2.0f;

// Dijkstra from `source` over the remaining graph, avoiding `skipped` and,
// with kAvoidRound, the nodes contracted in this round, until every goal is
// decided, the cost passes the largest through cost of an undecided goal, or
// settle_limit nodes are settled. A goal (a node stamped with the epoch) is
// decided once a label reaches its through cost (a witness) or once it is
// settled (its label is final): stopping then changes no answer, it only
// skips pops that could not change one. Labels left in state.dist are costs
// of real paths, which is all a witness needs. Between rounds no arc leads
// to a flagged node (contracted nodes lose their arcs), so priorities skip
// that test.
template <bool kAvoidRound>
void witness_search(const DynamicGraph& graph, const std::vector<std::uint8_t>& in_round, std::uint32_t source,
                    std::uint32_t skipped, std::size_t settle_limit, WitnessState& state) {
  std::size_t open = state.goals.size();
  double bound = state.widest_open_goal();
  state.dist[source] = 0.0;
  state.touched.push_back(source);
  state.heap.push(0.0, static_cast<NodeIndex>(source));
  std::size_t settled = 0;
  auto decide = [&](std::uint32_t node) {
    state.stamp[node] = 0;
    if (state.reach[node] == bound) bound = state.widest_open_goal();
    return --open == 0;
  };
  while (!state.heap.empty()) {
    auto [cost, node] = state.heap.pop();
    if (cost > state.dist[node]) continue;
    if (cost > bound) break;
    if (state.stamp[node] == state.epoch && decide(node)) break;
    if (++settled > settle_limit) break;
    for (const DynArc& arc : graph.out[node]) {
      if (arc.node == skipped) continue;
      if constexpr (kAvoidRound)
        if (in_round[arc.node]) continue;
      double next = cost + arc.weight;
      if (next < state.dist[arc.node]) {
        if (state.dist[arc.node] == kInfinity) state.touched.push_back(arc.node);
        state.dist[arc.node] = next;
        state.heap.push(next, static_cast<NodeIndex>(arc.node));
        if (state.stamp[arc.node] == state.epoch && next <= state.through[arc.node] && decide(arc.node)) return;
      }
    }
  }
}

}  // namespace

template <bool kAvoidRound>
void find_shortcuts(const DynamicGraph& graph, const std::vector<std::uint8_t>& in_round, std::uint32_t node,
                    std::size_t settle_limit, WitnessState& state) {
  state.found.clear();
  const auto& outs = graph.out[node];
  const auto& ins = graph.in[node];
  if (outs.empty() || ins.empty()) return;
  // A witness enters a goal over one of its arcs other than the one from
  // `node`, so the search needs no node farther than the cheapest of them.
  state.entry.clear();
  for (const DynArc& arc : outs) {
    double cheapest = kInfinity;
    for (const DynArc& back : graph.in[arc.node])
      if (back.node != node) cheapest = std::min(cheapest, back.weight);
    state.entry.push_back(cheapest);
  }
  for (const DynArc& in_arc : ins) {
    std::uint32_t tail = in_arc.node;
    ++state.epoch;
    state.goals.clear();
    for (std::size_t k = 0; k < outs.size(); ++k) {
      const DynArc& arc = outs[k];
      if (arc.node == tail) continue;
      state.stamp[arc.node] = state.epoch;
      state.through[arc.node] = in_arc.weight + arc.weight;
      state.reach[arc.node] = state.through[arc.node] - state.entry[k];
      state.goals.push_back(arc.node);
    }
    if (state.goals.empty()) continue;
    witness_search<kAvoidRound>(graph, in_round, tail, node, settle_limit, state);
    for (const DynArc& arc : outs) {
      if (arc.node == tail) continue;
      state.stamp[arc.node] = 0;
      double through = in_arc.weight + arc.weight;
      // A witness as short as the path through the node makes the shortcut
      // unnecessary; ties keep the graph smaller.
      if (state.dist[arc.node] > through) state.found.push_back({tail, arc.node, through, in_arc.hops + arc.hops});
    }
    state.reset();
  }
}

template void find_shortcuts<true>(const DynamicGraph&, const std::vector<std::uint8_t>&, std::uint32_t, std::size_t,
                                   WitnessState&);
template void find_shortcuts<false>(const DynamicGraph&, const std::vector<std::uint8_t>&, std::uint32_t, std::size_t,
                                    WitnessState&);

float priority(const DynamicGraph& graph, const std::vector<std::uint8_t>& in_round,
               const std::vector<std::uint32_t>& level, std::uint32_t node, WitnessState& state,
               std::size_t settle_limit) {
  find_shortcuts<false>(graph, in_round, node, settle_limit, state);
  std::size_t removed = graph.out[node].size() + graph.in[node].size();
  std::size_t removed_hops = 0;
  for (const DynArc& arc : graph.out[node]) removed_hops += arc.hops;
  for (const DynArc& arc : graph.in[node]) removed_hops += arc.hops;
  std::size_t added_hops = 0;
  for (const Shortcut& shortcut : state.found) added_hops += shortcut.hops;
  return static_cast<float>(level[node]) +
         kArcWeight * static_cast<float>(state.found.size()) / static_cast<float>(std::max<std::size_t>(removed, 1)) +
         kHopWeight * static_cast<float>(added_hops) / static_cast<float>(std::max<std::size_t>(removed_hops, 1));
}

}  // namespace routelace::contraction
