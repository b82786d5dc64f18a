// Trees from customizable-hierarchy sweeps: the shared topology, the engine
// with one customization per class, and the per-worker search that turns a
// sweep's costs into a tree.
#include "assignment/customizable_tree.hpp"

#include <algorithm>
#include <cassert>

#include "assignment/shortest_tree.hpp"
#include "cch/metric.hpp"
#include "cch/source_sweep.hpp"

namespace routelace::assignment {

namespace {

// Relative slack of the test "the head costs what the tail plus the link
// costs": far above the rounding of a route's sum in any order, far below
// any difference between two routes that matters to a gap.
constexpr double kTightSlack = 1e-12;

// One class's customization and its link costs.
struct ClassMetric {
  std::vector<double> cost;  // per link
  cch::Metric metric;
};

class SweepSearch final : public TreeSearch {
 public:
  SweepSearch(const Problem& problem, const cch::Topology& topology, const std::vector<ClassMetric>& classes)
      : problem_(problem),
        table_(problem.links()),
        topology_(topology),
        classes_(classes),
        sweep_(topology),
        work_(static_cast<std::size_t>(table_.node_count)) {}

  TreeView grow(std::size_t c, std::size_t o, CheckpointCountdown& countdown) override {
    const NodeIndex origin = problem_.classes[c].origin[o];
    const ClassMetric& weights = classes_[c];
    std::span<const double> by_rank = sweep_.costs_by_rank(weights.metric, origin);
    if (!walk_tight_links(origin, by_rank, weights.cost, countdown)) {
      // The walk left sweep costs on nodes it never met, which Dijkstra's
      // reset (of the nodes in order alone) would not clear.
      std::fill(work_.cost.begin(), work_.cost.end(), kInfinity);
      grow_tree(table_, weights.cost, origin, work_, countdown);
    }
    return {work_.cost.data(), work_.tree_link.data(), work_.order};
  }

 private:
  bool walk_tight_links(NodeIndex origin, std::span<const double> by_rank, std::span<const double> link_cost,
                        CheckpointCountdown& countdown);

  const Problem& problem_;
  const LinkTable& table_;
  const cch::Topology& topology_;
  const std::vector<ClassMetric>& classes_;
  cch::SourceSweep sweep_;
  TreeWorkspace work_;
};

// False when some ordinary node the sweep reached was not met.
bool SweepSearch::walk_tight_links(NodeIndex origin, std::span<const double> by_rank, std::span<const double> link_cost,
                                   CheckpointCountdown& countdown) {
  TreeWorkspace& work = work_;
  for (NodeIndex v : work.order) work.tree_link[static_cast<std::size_t>(v)] = -1;
  work.order.clear();
  work.reached_zones.clear();
  const std::int64_t* out_begin = table_.out_begin.data();
  const NodeIndex* head = table_.head.data();
  const std::uint8_t* zone = table_.zone.data();
  const std::int32_t* rank_of_node = topology_.rank_of_node.data();
  const double* cost_of_link = link_cost.data();
  double* cost = work.cost.data();
  LinkIndex* tree_link = work.tree_link.data();
  // The sweep's costs by node first: the walk then reads them where it reads
  // its links, in node order, not scattered over the ranks. Until the walk
  // meets a node, its entry is that target; afterwards, the cost along the
  // tree. A zone starts at +inf and keeps its least cost over its tails.
  std::size_t reached = 0;
  for (std::size_t v = 0; v < work.cost.size(); ++v) {
    const std::int32_t rank = rank_of_node[v];
    const double target = rank < 0 ? kInfinity : by_rank[static_cast<std::size_t>(rank)];
    cost[v] = target;
    reached += target < kInfinity;
  }
  std::size_t met = zone[origin] ? 0 : 1;
  cost[origin] = 0.0;
  work.order.push_back(origin);
  for (std::size_t at = 0; at < work.order.size(); ++at) {
    const NodeIndex v = work.order[at];
    countdown.tick();
    const double base = cost[v];
    for (std::int64_t a = out_begin[v]; a < out_begin[v + 1]; ++a) {
      const NodeIndex w = head[a];
      if (w == origin) continue;
      const double through = base + cost_of_link[a];
      // Zones are leaves whose cost is the least over their tails, all of
      // which the walk meets before it ends.
      if (zone[w]) {
        if (!(through < cost[w])) continue;
        if (cost[w] == kInfinity) work.reached_zones.push_back(w);
        cost[w] = through;
        tree_link[w] = static_cast<LinkIndex>(a);
        continue;
      }
      if (tree_link[w] >= 0) continue;
      const double target = cost[w];
      if (!(through <= target + kTightSlack * target)) continue;
      // The cost along the tree, so that loads and their costs agree.
      cost[w] = through;
      tree_link[w] = static_cast<LinkIndex>(a);
      work.order.push_back(w);
      ++met;
    }
  }
  work.order.insert(work.order.end(), work.reached_zones.begin(), work.reached_zones.end());
  return met == reached;
}

class SweepTrees final : public TreeEngine {
 public:
  SweepTrees(const Problem& problem, const cch::Topology& topology, std::size_t workers)
      : problem_(problem), topology_(topology), workers_(workers), classes_(problem.classes.size()) {}
  // The customization runs on the loading thread's workers; it takes a
  // fraction of a second on a city, so a Ctrl-C waits for it.
  void reweight(std::size_t c, std::span<const double> link_cost) override {
    ClassMetric& weights = classes_[c];
    weights.cost.assign(link_cost.begin(), link_cost.end());
    weights.metric = cch::customize(topology_, weights.cost, static_cast<std::int64_t>(workers_), nullptr);
  }
  std::unique_ptr<TreeSearch> make_search() override {
    return std::make_unique<SweepSearch>(problem_, topology_, classes_);
  }

 private:
  const Problem& problem_;
  const cch::Topology& topology_;
  std::size_t workers_;
  std::vector<ClassMetric> classes_;
};

}  // namespace

CustomizableTrees::CustomizableTrees(const LinkTable& table, std::span<const double> x, std::span<const double> y,
                                     std::size_t workers, Interrupt& interrupt) {
  assert(x.size() == y.size() && "coordinates come in pairs");
  cch::TopologyInput input{table.node_count, table.tail, table.head, x, y, table.zone};
  const auto threads = static_cast<std::int64_t>(workers);
  topology_ = cch::build_topology(input, cch::compute_order(input, threads, &interrupt), &interrupt);
}

std::unique_ptr<TreeEngine> CustomizableTrees::engine(const Problem& problem, std::size_t workers) const {
  return std::make_unique<SweepTrees>(problem, topology_, workers);
}

std::shared_ptr<const CustomizableTrees> choose_trees(EngineKind kind, const LinkTable& table,
                                                      std::span<const double> x, std::span<const double> y,
                                                      std::size_t workers, Interrupt& interrupt) {
  if (kind == EngineKind::automatic)
    kind = table.node_count >= kCustomizableFromNodes ? EngineKind::customizable : EngineKind::dijkstra;
  if (kind != EngineKind::customizable) return nullptr;
  return std::make_shared<const CustomizableTrees>(table, x, y, workers, interrupt);
}

}  // namespace routelace::assignment
