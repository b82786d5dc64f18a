// Where a query enters and leaves the hierarchy. A start becomes a set of
// seeds: an ordinary start is its own seed; a centroid start leaves through
// its stored links (and through those of other centroid starts of the same
// call that it reaches, as the Dijkstra cost matrix lets it), found by a
// small search over the centroid links alone. An end becomes a set of target
// terms: an ordinary end is its own target; a centroid end is reached through
// the tails of the links entering it, each with that link's weight.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hierarchy/hierarchy_data.hpp"

namespace routelace {

// A node reached from a start without the hierarchy: the start itself, or a
// node reached over centroid links. Graph indices.
struct ChainLabel {
  std::int32_t node;
  double cost;
  std::int32_t parent;  // -1 for the start
};

struct StartSet {
  std::int32_t start = -1;  // graph index; -1 for a node not in the graph
  std::vector<ChainLabel> chain;
  std::unordered_map<std::int32_t, std::uint32_t> chain_at;  // node -> entry of chain
  std::vector<std::pair<std::uint32_t, double>> seeds;       // (position, cost)

  const ChainLabel* label(std::int32_t node) const {
    auto found = chain_at.find(node);
    return found == chain_at.end() ? nullptr : &chain[found->second];
  }
  double chain_cost(std::int32_t node) const;
};

// Seeds of the start with graph index `start` (-1: none). `expandable`, when
// given, flags by graph index the centroids whose links a search may also
// leave by (the centroid starts of a cost matrix); the start always may.
StartSet make_start_set(const HierarchyData& data, std::int32_t start, const std::vector<std::uint8_t>* expandable);

// One stored incoming link of a centroid end, by graph index: what a
// hierarchy search reaches the end through. Not batch/matrix_cells.hpp's
// MatrixTail, which places such a tail in a cost matrix's column plan by
// target slot.
struct TailTerm {
  std::int32_t node;  // graph index of the tail
  double weight;
};

struct EndTerms {
  std::int32_t end = -1;  // graph index; -1 for a node not in the graph
  bool centroid = false;
  std::vector<TailTerm> tails;  // centroid ends: the tails other than the end itself
};

EndTerms make_end_terms(const HierarchyData& data, std::int32_t end);

// The route from the start to a chain label, as graph indices.
std::vector<std::int32_t> chain_route(const StartSet& start, std::int32_t node);

}  // namespace routelace
