// Where all-or-nothing loading gets its per-origin shortest-path trees. An
// engine is built once per problem and never changes; prepare() readies one
// cost per link (a class's generalized cost in one iteration), and each
// worker then asks the prepared costs for a search of its own, which fills
// a TreeWorkspace (its contract in shortest_tree.hpp) origin by origin. Two
// engines: Dijkstra on the link table (no preparation), and the customizable
// hierarchy (a customization per prepare, then a sweep per origin), which
// wins once a network has tens of thousands of nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "assignment/shortest_tree.hpp"
#include "common/interrupt.hpp"

namespace routelace::assignment {

class TreeSearch {
 public:
  virtual ~TreeSearch() = default;
  // The tree of origin under the prepared costs, into work (reused across
  // origins). Reaches countdown.tick() every so often.
  virtual void grow(NodeIndex origin, TreeWorkspace& work, CheckpointCountdown& countdown) = 0;
};

class PreparedCosts {
 public:
  virtual ~PreparedCosts() = default;
  // A search for one worker; call it on that worker's thread so that its
  // scratch memory is the worker's own.
  virtual std::unique_ptr<TreeSearch> search() const = 0;
};

class TreeEngine {
 public:
  virtual ~TreeEngine() = default;
  // Readies link_cost (per link, link order, finite and non-negative), which
  // must outlive the result, on `workers` threads of the calling thread.
  virtual std::unique_ptr<PreparedCosts> prepare(std::span<const double> link_cost, std::size_t workers,
                                                 Interrupt& interrupt) const = 0;
};

enum class EngineKind { automatic, dijkstra, customizable };

// Networks of at least this many nodes get the customizable hierarchy under
// EngineKind::automatic: below it, the hierarchy's order and its per-iteration
// customization cost more than the Dijkstra trees they save.
inline constexpr std::int32_t kCustomizableFromNodes = 20'000;

std::unique_ptr<TreeEngine> make_dijkstra_engine(const LinkTable& table);

// The engine of `kind` for the table (which must outlive it); the
// customizable one computes its order and topology here, on `workers`
// threads, with the node coordinates when there are any (per node, or empty).
std::unique_ptr<TreeEngine> make_tree_engine(EngineKind kind, const LinkTable& table, std::span<const double> x,
                                             std::span<const double> y, std::size_t workers, Interrupt& interrupt);

}  // namespace routelace::assignment
