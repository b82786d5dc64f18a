// Dijkstra trees behind the tree-engine seam: the engine keeps each class's
// costs, a search its own workspace.
#include "assignment/dijkstra_trees.hpp"

#include <vector>

#include "assignment/shortest_tree.hpp"

namespace routelace::assignment {

namespace {

class DijkstraTrees final : public TreeEngine {
 public:
  explicit DijkstraTrees(const Problem& problem) : problem_(problem), class_cost_(problem.classes.size()) {}
  void reweight(std::size_t c, std::span<const double> link_cost) override {
    class_cost_[c].assign(link_cost.begin(), link_cost.end());
  }
  std::unique_ptr<TreeSearch> make_search() override;

  const Problem& problem_;
  std::vector<std::vector<double>> class_cost_;
};

class DijkstraSearch final : public TreeSearch {
 public:
  explicit DijkstraSearch(const DijkstraTrees& engine)
      : engine_(engine), work_(static_cast<std::size_t>(engine.problem_.links().node_count)) {}

  TreeView grow(std::size_t c, std::size_t o, CheckpointCountdown& countdown) override {
    grow_tree(engine_.problem_.links(), engine_.class_cost_[c], engine_.problem_.classes[c].origin[o], work_,
              countdown);
    return {work_.cost.data(), work_.tree_link.data(), work_.order};
  }

 private:
  const DijkstraTrees& engine_;
  TreeWorkspace work_;
};

std::unique_ptr<TreeSearch> DijkstraTrees::make_search() { return std::make_unique<DijkstraSearch>(*this); }

}  // namespace

std::unique_ptr<TreeEngine> make_dijkstra_trees(const Problem& problem) {
  return std::make_unique<DijkstraTrees>(problem);
}

}  // namespace routelace::assignment
