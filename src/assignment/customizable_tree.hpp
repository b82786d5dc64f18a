// The tree engine on the customizable hierarchy, for large networks. The
// topology is built once per problem from the link table (link i of the
// hierarchy is link i of the table) and shared by every loader; a loader's
// engine customizes it at each reweight; each tree is a sweep for the costs
// of all nodes, then a breadth-first walk from the origin over the links
// whose head costs what their tail plus the link costs (to within 1e-12
// relative: the sweep sums a route's links in another order). The walk takes
// each node's first such link in the order it meets them, so the tree is
// deterministic, acyclic even among zero-cost links, and the walk's order is
// a topological order for loading. Should rounding ever leave a reachable
// node unmet, that origin's tree is grown by Dijkstra instead.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "assignment/problem.hpp"
#include "assignment/tree_engine.hpp"
#include "cch/topology.hpp"

namespace routelace::assignment {

enum class EngineKind { automatic, dijkstra, customizable };

// Networks of at least this many nodes get the customizable hierarchy under
// EngineKind::automatic: below it, the hierarchy's order and its
// customization per iteration cost more than the Dijkstra trees they save.
inline constexpr std::int32_t kCustomizableFromNodes = 20'000;

class CustomizableTrees {
 public:
  // The order (by the node coordinates when given: per node, or empty) and
  // the topology of the table's network, on `workers` threads.
  CustomizableTrees(const LinkTable& table, std::span<const double> x, std::span<const double> y, std::size_t workers,
                    Interrupt& interrupt);
  // An engine for one loader of problem (whose network is the table's); it
  // customizes on `workers` threads.
  std::unique_ptr<TreeEngine> engine(const Problem& problem, std::size_t workers) const;

  const cch::Topology& topology() const { return topology_; }

 private:
  cch::Topology topology_;
};

// The hierarchy that `kind` asks for on the table, or null for Dijkstra trees.
std::shared_ptr<const CustomizableTrees> choose_trees(EngineKind kind, const LinkTable& table,
                                                      std::span<const double> x, std::span<const double> y,
                                                      std::size_t workers, Interrupt& interrupt);

}  // namespace routelace::assignment
