// The graph a contraction works on, and the witness searches that decide
// which shortcuts contracting a node needs (Geisberger et al. 2008). Internal
// to hierarchy/contraction.cpp, which runs them on several threads: a search
// reads the graph and writes only its own WitnessState.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/types.hpp"
#include "engine/search_queue.hpp"

namespace routelace::contraction {

// An arc of the graph under contraction, by contraction index.
struct DynArc {
  double weight;
  std::uint32_t node;
  std::int32_t middle;  // contraction index of the bypassed node, or -1
  std::uint32_t hops;   // links of the graph the arc stands for
};

// The remaining graph: every node's arcs out and in.
struct DynamicGraph {
  std::vector<std::vector<DynArc>> out;
  std::vector<std::vector<DynArc>> in;

  // Adds tail -> head, or lowers the weight of the arc already there; an
  // equal weight keeps the arc that came first.
  void add_or_improve(std::uint32_t tail, std::uint32_t head, double weight, std::int32_t middle, std::uint32_t hops) {
    for (DynArc& arc : out[tail]) {
      if (arc.node != head) continue;
      if (weight < arc.weight) {
        arc = {weight, head, middle, hops};
        for (DynArc& back : in[head])
          if (back.node == tail) back = {weight, tail, middle, hops};
      }
      return;
    }
    out[tail].push_back({weight, head, middle, hops});
    in[head].push_back({weight, tail, middle, hops});
  }
};

// A shortcut that contracting a node needs.
struct Shortcut {
  std::uint32_t tail;
  std::uint32_t head;
  double weight;
  std::uint32_t hops;
};

// One thread's search state, reused from search to search: labels reset
// by `touched`, goals marked by the epoch in `stamp`.
struct WitnessState {
  std::vector<double> dist;
  std::vector<std::uint32_t> stamp;
  std::uint32_t epoch = 0;
  std::vector<std::uint32_t> touched;
  SearchQueue heap;
  std::vector<Shortcut> found;
  // The goals of the current search, and the cost through the contracted
  // node to each (valid while its stamp is the epoch).
  std::vector<std::uint32_t> goals;
  std::vector<double> through;
  // The largest cost at which a settled node can still give an undecided
  // goal a witness: its through cost less its cheapest entering arc.
  std::vector<double> reach;
  std::vector<double> entry;  // by out arc of the contracted node

  explicit WitnessState(std::size_t node_total)
      : dist(node_total, kInfinity), stamp(node_total, 0), through(node_total, 0.0), reach(node_total, 0.0) {}

  // The largest reach of a goal not yet decided (-inf when none is).
  double widest_open_goal() const {
    double widest = -kInfinity;
    for (std::uint32_t goal : goals)
      if (stamp[goal] == epoch) widest = std::max(widest, reach[goal]);
    return widest;
  }

  void reset() {
    for (std::uint32_t node : touched) dist[node] = kInfinity;
    touched.clear();
    heap.clear();
  }
};

// The shortcuts that contracting `node` needs, into state.found, found by
// witness searches that settle at most settle_limit nodes each; with
// kAvoidRound they also avoid every node flagged in in_round (the nodes
// contracted beside it).
template <bool kAvoidRound>
void find_shortcuts(const DynamicGraph& graph, const std::vector<std::uint8_t>& in_round, std::uint32_t node,
                    std::size_t settle_limit, WitnessState& state);

// Priority from the arcs a contraction would add and remove, in arcs and in
// the graph links they stand for, plus the node's depth in the hierarchy
// (level); lower contracts first.
float priority(const DynamicGraph& graph, const std::vector<std::uint8_t>& in_round,
               const std::vector<std::uint32_t>& level, std::uint32_t node, WitnessState& state,
               std::size_t settle_limit);

}  // namespace routelace::contraction
