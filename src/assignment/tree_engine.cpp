// The Dijkstra tree engine and the choice between the engines.
#include "assignment/tree_engine.hpp"

#include "assignment/customizable_tree.hpp"

namespace routelace::assignment {

namespace {

// Wraps the Dijkstra search as a tree engine and chooses between it and the customizable
// hierarchy. The engine prepares a set of link costs, the prepared costs hand out searches, and
// each search grows trees into the caller's workspace. The Dijkstra classes hold only a reference
// to the link table and a view of the costs, so both must outlive them.
class DijkstraSearch final : public TreeSearch {
 public:
  DijkstraSearch(const LinkTable& table, std::span<const double> cost) : table_(table), cost_(cost) {}
  void grow(NodeIndex origin, TreeWorkspace& work, CheckpointCountdown& countdown) override {
    grow_tree(table_, cost_, origin, work, countdown);
  }

 private:
  const LinkTable& table_;
  std::span<const double> cost_;
};

class DijkstraCosts final : public PreparedCosts {
 public:
  DijkstraCosts(const LinkTable& table, std::span<const double> cost) : table_(table), cost_(cost) {}
  std::unique_ptr<TreeSearch> search() const override { return std::make_unique<DijkstraSearch>(table_, cost_); }

 private:
  const LinkTable& table_;
  std::span<const double> cost_;
};

class DijkstraEngine final : public TreeEngine {
 public:
  explicit DijkstraEngine(const LinkTable& table) : table_(table) {}
  // Dijkstra reads the costs directly and needs no preprocessing, so the worker count and the
  // interrupt go unused.
  std::unique_ptr<PreparedCosts> prepare(std::span<const double> link_cost, std::size_t, Interrupt&) const override {
    return std::make_unique<DijkstraCosts>(table_, link_cost);
  }

 private:
  const LinkTable& table_;
};

}  // namespace

std::unique_ptr<TreeEngine> make_dijkstra_engine(const LinkTable& table) {
  return std::make_unique<DijkstraEngine>(table);
}

std::unique_ptr<TreeEngine> make_tree_engine(EngineKind kind, const LinkTable& table, std::span<const double> x,
                                             std::span<const double> y, std::size_t workers, Interrupt& interrupt) {
  // Resolved first, so that the test below sees a concrete kind; a network of exactly
  // kCustomizableFromNodes nodes gets the hierarchy.
  if (kind == EngineKind::automatic)
    kind = table.node_count >= kCustomizableFromNodes ? EngineKind::customizable : EngineKind::dijkstra;
  if (kind == EngineKind::customizable) return make_customizable_engine(table, x, y, workers, interrupt);
  return make_dijkstra_engine(table);
}

}  // namespace routelace::assignment
