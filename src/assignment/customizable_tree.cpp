// Trees from customizable-hierarchy sweeps: the engine, its prepared metric
// and the per-worker search that turns sweep costs into a tree.
#include "assignment/customizable_tree.hpp"

#include <algorithm>
#include <cassert>

#include "cch/metric.hpp"
#include "cch/source_sweep.hpp"
#include "cch/topology.hpp"

namespace routelace::assignment {

namespace {

// Relative slack of the test "the head costs what the tail plus the link
// costs": far above the rounding of a route's sum in any order, far below
// any difference between two routes that matters to a gap.
constexpr double kTightSlack = 1e-12;

class SweepSearch final : public TreeSearch {
 public:
  SweepSearch(const LinkTable& table, const cch::Topology& topology, const cch::Metric& metric,
              std::span<const double> cost)
      : table_(table), topology_(topology), metric_(metric), cost_(cost), sweep_(topology) {}

  void grow(NodeIndex origin, TreeWorkspace& work, CheckpointCountdown& countdown) override {
    std::span<const double> by_rank = sweep_.costs_by_rank(metric_, origin);
    if (walk_tight_links(origin, by_rank, work, countdown)) return;
    // The walk left sweep costs on nodes it never met, which Dijkstra's
    // reset (of the nodes in order alone) would not clear.
    std::fill(work.cost.begin(), work.cost.end(), kInfinity);
    grow_tree(table_, cost_, origin, work, countdown);
  }

 private:
  bool walk_tight_links(NodeIndex origin, std::span<const double> by_rank, TreeWorkspace& work,
                        CheckpointCountdown& countdown);

  const LinkTable& table_;
  const cch::Topology& topology_;
  const cch::Metric& metric_;
  std::span<const double> cost_;
  cch::SourceSweep sweep_;
};

// False when some ordinary node the sweep reached was not met.
bool SweepSearch::walk_tight_links(NodeIndex origin, std::span<const double> by_rank, TreeWorkspace& work,
                                   CheckpointCountdown& countdown) {
  for (NodeIndex v : work.order) work.tree_link[static_cast<std::size_t>(v)] = -1;
  work.order.clear();
  work.reached_zones.clear();
  const std::int64_t* out_begin = table_.out_begin.data();
  const NodeIndex* head = table_.head.data();
  const std::uint8_t* zone = table_.zone.data();
  const std::int32_t* rank_of_node = topology_.rank_of_node.data();
  const double* cost_of_link = cost_.data();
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

class CustomizedCosts final : public PreparedCosts {
 public:
  CustomizedCosts(const LinkTable& table, const cch::Topology& topology, cch::Metric metric,
                  std::span<const double> cost)
      : table_(table), topology_(topology), metric_(std::move(metric)), cost_(cost) {}
  std::unique_ptr<TreeSearch> search() const override {
    return std::make_unique<SweepSearch>(table_, topology_, metric_, cost_);
  }

 private:
  const LinkTable& table_;
  const cch::Topology& topology_;
  cch::Metric metric_;
  std::span<const double> cost_;
};

class CustomizableEngine final : public TreeEngine {
 public:
  CustomizableEngine(const LinkTable& table, cch::Topology topology) : table_(table), topology_(std::move(topology)) {}
  std::unique_ptr<PreparedCosts> prepare(std::span<const double> link_cost, std::size_t workers,
                                         Interrupt& interrupt) const override {
    cch::Metric metric = cch::customize(topology_, link_cost, static_cast<std::int64_t>(workers), &interrupt);
    return std::make_unique<CustomizedCosts>(table_, topology_, std::move(metric), link_cost);
  }

 private:
  const LinkTable& table_;
  cch::Topology topology_;
};

}  // namespace

std::unique_ptr<TreeEngine> make_customizable_engine(const LinkTable& table, std::span<const double> x,
                                                     std::span<const double> y, std::size_t workers,
                                                     Interrupt& interrupt) {
  assert(x.size() == y.size() && "coordinates come in pairs");
  cch::TopologyInput input{table.node_count, table.tail, table.head, x, y, table.zone};
  const auto threads = static_cast<std::int64_t>(workers);
  std::vector<std::int32_t> order = cch::compute_order(input, threads, &interrupt);
  return std::make_unique<CustomizableEngine>(table, cch::build_topology(input, std::move(order), &interrupt));
}

}  // namespace routelace::assignment
