// Dijkstra trees behind the tree-engine seam, and the pass that reuses an
// origin's last order instead of a heap.
#include "assignment/dijkstra_trees.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "assignment/shortest_tree.hpp"

namespace routelace::assignment {

namespace {

// An origin's order from the load before; empty until a tree was grown.
// Written only by the one search that grows that origin in a load.
struct KeptOrder {
  std::vector<NodeIndex> order;
};

class DijkstraTrees final : public TreeEngine {
 public:
  DijkstraTrees(const Problem& problem, bool keep)
      : problem_(problem), class_cost_(problem.classes.size()), first_slot_(problem.classes.size()) {
    std::size_t slots = 0;
    for (std::size_t c = 0; c < problem.classes.size(); ++c) {
      first_slot_[c] = slots;
      slots += problem.classes[c].origin.size();
    }
    if (keep) kept_.resize(slots);
  }
  void reweight(std::size_t c, std::span<const double> link_cost) override {
    class_cost_[c].assign(link_cost.begin(), link_cost.end());
  }
  std::unique_ptr<TreeSearch> make_search() override;

  const Problem& problem_;
  std::vector<std::vector<double>> class_cost_;
  std::vector<std::size_t> first_slot_;
  std::vector<KeptOrder> kept_;  // per origin of each class; empty: none kept
};

class DijkstraSearch final : public TreeSearch {
 public:
  explicit DijkstraSearch(DijkstraTrees& engine)
      : engine_(engine),
        table_(engine.problem_.links()),
        work_(static_cast<std::size_t>(table_.node_count)),
        passed_(static_cast<std::size_t>(table_.node_count), 0) {}

  TreeView grow(std::size_t c, std::size_t o, CheckpointCountdown& countdown) override;

 private:
  bool follow_order(std::span<const double> link_cost, NodeIndex origin, const std::vector<NodeIndex>& order,
                    CheckpointCountdown& countdown);
  void clear();

  DijkstraTrees& engine_;
  const LinkTable& table_;
  TreeWorkspace work_;
  std::vector<std::uint32_t> passed_;  // == stamp_: the pass has gone by the node
  std::uint32_t stamp_ = 0;
};

std::unique_ptr<TreeSearch> DijkstraTrees::make_search() { return std::make_unique<DijkstraSearch>(*this); }

void DijkstraSearch::clear() {
  for (NodeIndex v : work_.order) {
    work_.cost[static_cast<std::size_t>(v)] = kInfinity;
    work_.tree_link[static_cast<std::size_t>(v)] = -1;
  }
  work_.order.clear();
}

// One pass of relaxations over the nodes in the order of the origin's last
// tree, which under slowly changing costs is nearly always an order of the
// new tree too. If no link lowers a node the pass has already gone by, every
// node's cost was final when its links were relaxed, so the costs are
// shortest and the old order still puts each node after its new parent. A
// node the order lacks or leaves unreached fails the pass as well; false
// then, and the caller grows the tree afresh.
bool DijkstraSearch::follow_order(std::span<const double> link_cost, NodeIndex origin,
                                  const std::vector<NodeIndex>& order, CheckpointCountdown& countdown) {
  if (order.empty() || order[0] != origin) return false;
  if (++stamp_ == 0) {
    std::fill(passed_.begin(), passed_.end(), 0);
    stamp_ = 1;
  }
  const std::int64_t* out_begin = table_.out_begin.data();
  const NodeIndex* head = table_.head.data();
  const double* cost_of_link = link_cost.data();
  double* cost = work_.cost.data();
  LinkIndex* tree_link = work_.tree_link.data();
  std::uint32_t* passed = passed_.data();
  work_.order = order;
  cost[origin] = 0.0;
  std::size_t reached = 1;
  bool in_order = true;
  for (NodeIndex v : order) {
    countdown.tick();
    passed[v] = stamp_;
    const double base = cost[v];
    in_order &= base != kInfinity;
    if (v != origin && table_.is_zone(v)) continue;
    for (std::int64_t a = out_begin[v]; a < out_begin[v + 1]; ++a) {
      const NodeIndex w = head[a];
      const double candidate = base + cost_of_link[a];
      if (!(candidate < cost[w])) continue;
      in_order &= passed[w] != stamp_;
      reached += cost[w] == kInfinity;
      cost[w] = candidate;
      tree_link[w] = static_cast<LinkIndex>(a);
    }
  }
  return in_order && reached == order.size();
}

TreeView DijkstraSearch::grow(std::size_t c, std::size_t o, CheckpointCountdown& countdown) {
  const std::vector<double>& link_cost = engine_.class_cost_[c];
  const NodeIndex origin = engine_.problem_.classes[c].origin[o];
  KeptOrder* kept = engine_.kept_.empty() ? nullptr : &engine_.kept_[engine_.first_slot_[c] + o];
  bool done = false;
  if (kept) {
    clear();
    done = follow_order(link_cost, origin, kept->order, countdown);
  }
  if (!done) {
    if (kept) {
      // A failed pass may have reached nodes beyond its order.
      std::fill(work_.cost.begin(), work_.cost.end(), kInfinity);
      std::fill(work_.tree_link.begin(), work_.tree_link.end(), -1);
      work_.order.clear();
    }
    grow_tree(table_, link_cost, origin, work_, countdown);
    if (kept) kept->order = work_.order;
  }
  return {work_.cost.data(), work_.tree_link.data(), work_.order};
}

}  // namespace

std::unique_ptr<TreeEngine> make_dijkstra_trees(const Problem& problem, bool keep_orders, std::size_t budget_bytes) {
  std::size_t slots = 0;
  for (const DemandClass& demand_class : problem.classes) slots += demand_class.origin.size();
  const auto node_count = static_cast<std::size_t>(problem.links().node_count);
  const bool fits = node_count == 0 || slots <= budget_bytes / (sizeof(NodeIndex) * node_count);
  return std::make_unique<DijkstraTrees>(problem, keep_orders && fits);
}

}  // namespace routelace::assignment
