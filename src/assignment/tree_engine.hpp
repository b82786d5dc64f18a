// The seam between the all-or-nothing load and whatever grows its per-origin
// shortest-path trees: Dijkstra searches on small networks (dijkstra_trees),
// hierarchy sweeps on large ones. A load re-weights the engine once per class
// and then asks worker threads for the trees of its origins, each origin of
// each class once per load, in any order and on any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "common/interrupt.hpp"
#include "network/link_table.hpp"

namespace routelace::assignment {

using network::LinkIndex;

// One origin's tree, read-only, valid until the searcher that made it grows
// the next one. cost[v] is the shortest cost (kInfinity when unreached),
// tree_link[v] the link into v on its path (-1 at the origin and at unreached
// nodes), and order holds every reached node after its tree parent, so that
// walking it backwards passes each node's flow to its parent exactly once.
struct TreeView {
  const double* cost = nullptr;
  const LinkIndex* tree_link = nullptr;
  std::span<const NodeIndex> order;
};

// A worker's query object: its own workspace, made on the worker's thread.
class TreeSearch {
 public:
  virtual ~TreeSearch() = default;
  // The tree of origin position o of class c under the costs of the last
  // reweight(c, ...). Reaches countdown.tick() about once per settled node.
  virtual TreeView grow(std::size_t c, std::size_t o, CheckpointCountdown& countdown) = 0;
};

class TreeEngine {
 public:
  virtual ~TreeEngine() = default;
  // Sets class c's cost per link (link order, non-negative). Called on the
  // loading thread while no search of class c runs.
  virtual void reweight(std::size_t c, std::span<const double> link_cost) = 0;
  // A searcher for one worker; several may grow trees at once, each origin
  // of a class by one searcher per load.
  virtual std::unique_ptr<TreeSearch> make_search() = 0;
};

}  // namespace routelace::assignment
