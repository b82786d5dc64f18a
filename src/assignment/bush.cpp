// Algorithm B's iterations: every bush in turn is improved and equilibrated
// against the current link times (a Gauss-Seidel sweep: each shift updates
// the times the next bush sees), then the solution's gap is measured with an
// all-or-nothing load under the new times.
#include "assignment/bush.hpp"

#include <cmath>
#include <limits>

#include "assignment/aon_load.hpp"
#include "assignment/bush_graph.hpp"
#include "assignment/shortest_tree.hpp"

namespace routelace::assignment {

namespace {

// Flow shifts per bush visit, ended early once the bush's largest cost
// difference is below kSettled of its costs.
constexpr int kShiftPasses = 4;
constexpr double kSettled = 1e-14;
// Bush flows below this many vehicles are rounding residues of flow shifts
// that approach zero without reaching it; they would keep links in the bush
// that block a shortcut. Dropping them changes the demand by far less than
// the smallest gap the method reports.
constexpr double kResidue = 1e-9;
constexpr int kExtraSweeps = 2;

class BushSolver final : public Solver {
 public:
  BushSolver(const Problem& problem, std::size_t workers)
      : problem_(problem),
        layout_(problem),
        loader_(problem, workers, true),
        scratch_(static_cast<std::size_t>(problem.links().node_count)) {}

  void run(double target_gap, std::int32_t max_iter, Interrupt& interrupt) override;
  std::span<const double> state() const override { return x_; }

 private:
  BushView view(std::size_t b) const {
    const DemandClass& demand_class = problem_.classes[bush_class_[b]];
    return {problem_.links(), demand_class.fixed_cost, demand_class.pce, demand_class.origin[bush_origin_[b]]};
  }
  void start(Interrupt& interrupt);
  void improve(std::size_t b);
  bool leads_to(const Bush& bush, NodeIndex from, NodeIndex to);
  void equilibrate(std::size_t b);
  void collect_state();
  void measure_current(Interrupt& interrupt, double seconds);

  const Problem& problem_;
  StateLayout layout_;
  AonLoader loader_;
  BushScratch scratch_;
  LinkState links_;
  std::vector<Bush> bushes_;
  std::vector<std::size_t> bush_class_, bush_origin_;
  std::vector<double> x_;
  std::vector<std::size_t> added_;
  std::vector<std::uint32_t> visited_;
  std::vector<NodeIndex> stack_;
  std::uint32_t stamp_ = 0;
  std::vector<double> min_cost_;
  std::int32_t iteration_ = 0;
  bool measured_ = false;
};

void BushSolver::start(Interrupt& interrupt) {
  const LinkTable& table = problem_.links();
  const std::size_t n = layout_.links;
  links_.flow.assign(n, 0.0);
  links_.time.assign(n, 0.0);
  links_.slope.assign(n, 0.0);
  problem_.delays.times(links_.flow, links_.time);
  TreeWorkspace tree(static_cast<std::size_t>(table.node_count));
  std::vector<double> node_flow(static_cast<std::size_t>(table.node_count), 0.0), cost(n);
  CheckpointCountdown countdown(&interrupt);
  std::vector<Bush> bushes;
  for (std::size_t c = 0; c < layout_.classes; ++c) {
    const DemandClass& demand_class = problem_.classes[c];
    loader_.class_cost(c, links_.time, cost);
    for (std::size_t o = 0; o < demand_class.origin.size(); ++o) {
      grow_tree(table, cost, demand_class.origin[o], tree, countdown);
      Bush bush{std::vector<std::uint8_t>(n, 0), std::vector<double>(n, 0.0)};
      for (NodeIndex v : tree.order) {
        const LinkIndex a = tree.tree_link[static_cast<std::size_t>(v)];
        if (a >= 0) bush.member[static_cast<std::size_t>(a)] = 1;
      }
      for (auto k = demand_class.destination_begin[o]; k < demand_class.destination_begin[o + 1]; ++k) {
        const auto d = static_cast<std::size_t>(demand_class.destination[static_cast<std::size_t>(k)]);
        if (tree.cost[d] != kInfinity) node_flow[d] += demand_class.demand[static_cast<std::size_t>(k)];
      }
      for (auto it = tree.order.rbegin(); it != tree.order.rend(); ++it) {
        const auto v = static_cast<std::size_t>(*it);
        const LinkIndex a = tree.tree_link[v];
        if (a >= 0 && node_flow[v] != 0.0) {
          bush.flow[static_cast<std::size_t>(a)] += node_flow[v];
          node_flow[static_cast<std::size_t>(table.tail[static_cast<std::size_t>(a)])] += node_flow[v];
        }
        node_flow[v] = 0.0;
      }
      for (std::size_t a = 0; a < n; ++a) links_.flow[a] += demand_class.pce * bush.flow[a];
      bushes.push_back(std::move(bush));
      bush_class_.push_back(c);
      bush_origin_.push_back(o);
    }
  }
  bushes_ = std::move(bushes);
  for (std::size_t a = 0; a < n; ++a) links_.refresh(problem_.delays, a);
  iteration_ = 1;
  collect_state();
}

// Drops the unused links (keeping each node's shortest-path link, so every
// node stays reachable), then adds two kinds of shortcut. First the links
// that shorten the longest used paths, U(u) + t < U(v), where U is the
// longest path over links with flow (the shortest where no flow arrives):
// that can close a cycle through a kept unused link, and then those are
// undone and the test is repeated with U over all bush links, where every
// bush link has U(u) + t <= U(v), so no cycle can form. Then the links that
// shorten the shortest paths, L(u) + t < L(v), wherever they close no cycle.
void BushSolver::improve(std::size_t b) {
  const BushView v = view(b);
  Bush& bush = bushes_[b];
  const LinkTable& table = problem_.links();
  topological_order(v, bush, scratch_);
  shortest_labels(v, bush, links_, scratch_);
  for (std::size_t a = 0; a < layout_.links; ++a) {
    if (!bush.member[a] || bush.flow[a] > kResidue) continue;
    bush.flow[a] = 0.0;
    if (scratch_.min_link[static_cast<std::size_t>(table.head[a])] != static_cast<LinkIndex>(a)) bush.member[a] = 0;
  }
  topological_order(v, bush, scratch_);
  const std::size_t reached = scratch_.order.size();
  min_cost_ = scratch_.min_cost;
  auto eligible = [&](std::size_t a) {
    const NodeIndex tail = table.tail[a], head = table.head[a];
    return !bush.member[a] && tail != head && head != v.origin &&
           scratch_.position[static_cast<std::size_t>(tail)] >= 0 &&
           (tail == v.origin || !table.zone[static_cast<std::size_t>(tail)]);
  };
  auto add_shortcuts = [&](const std::vector<double>& label) {
    added_.clear();
    for (std::size_t a = 0; a < layout_.links; ++a) {
      if (!eligible(a)) continue;
      if (label[static_cast<std::size_t>(table.tail[a])] + v.cost(links_, a) <
          label[static_cast<std::size_t>(table.head[a])])
        added_.push_back(a);
    }
    for (std::size_t a : added_) bush.member[a] = 1;
  };
  longest_labels(v, bush, links_, true, scratch_);
  for (NodeIndex node : scratch_.order) {
    const auto at = static_cast<std::size_t>(node);
    if (scratch_.max_link[at] < 0) scratch_.max_cost[at] = min_cost_[at];
  }
  add_shortcuts(scratch_.max_cost);
  topological_order(v, bush, scratch_);
  if (scratch_.order.size() != reached) {
    for (std::size_t a : added_) bush.member[a] = 0;
    topological_order(v, bush, scratch_);
    longest_labels(v, bush, links_, false, scratch_);
    add_shortcuts(scratch_.max_cost);
    topological_order(v, bush, scratch_);
  }
  std::size_t forward = 0;
  added_.clear();
  for (std::size_t a = 0; a < layout_.links; ++a) {
    const auto tail = static_cast<std::size_t>(table.tail[a]), head = static_cast<std::size_t>(table.head[a]);
    if (!eligible(a) || !(min_cost_[tail] + v.cost(links_, a) < min_cost_[head])) continue;
    if (scratch_.position[tail] < scratch_.position[head]) {
      bush.member[a] = 1;
      ++forward;
    } else {
      added_.push_back(a);
    }
  }
  if (forward) topological_order(v, bush, scratch_);
  // A shortcut against the order closes a cycle only if the bush already
  // leads from its head to its tail; the order alone cannot tell.
  for (std::size_t a : added_) {
    if (leads_to(bush, table.head[a], table.tail[a])) continue;
    bush.member[a] = 1;
    topological_order(v, bush, scratch_);
  }
}

// Whether the bush has a path from `from` to `to`: a depth-first search that
// never goes past `to` in the topological order.
bool BushSolver::leads_to(const Bush& bush, NodeIndex from, NodeIndex to) {
  const LinkTable& table = problem_.links();
  const std::int32_t limit = scratch_.position[static_cast<std::size_t>(to)];
  ++stamp_;
  visited_.resize(static_cast<std::size_t>(table.node_count), 0);
  stack_.assign(1, from);
  visited_[static_cast<std::size_t>(from)] = stamp_;
  while (!stack_.empty()) {
    const NodeIndex u = stack_.back();
    stack_.pop_back();
    if (u == to) return true;
    for (std::int64_t a = table.out_begin[static_cast<std::size_t>(u)];
         a < table.out_begin[static_cast<std::size_t>(u) + 1]; ++a) {
      const auto link = static_cast<std::size_t>(a);
      const auto w = static_cast<std::size_t>(table.head[link]);
      if (!bush.member[link] || visited_[w] == stamp_ || scratch_.position[w] > limit) continue;
      visited_[w] = stamp_;
      stack_.push_back(table.head[link]);
    }
  }
  return false;
}

void BushSolver::equilibrate(std::size_t b) {
  const BushView v = view(b);
  Bush& bush = bushes_[b];
  for (int pass = 0; pass < kShiftPasses; ++pass) {
    shortest_labels(v, bush, links_, scratch_);
    longest_labels(v, bush, links_, true, scratch_);
    double deepest = 0.0;
    for (NodeIndex node : scratch_.order)
      deepest = std::max(deepest, scratch_.max_cost[static_cast<std::size_t>(node)]);
    const double largest = shift_flows(v, problem_.delays, bush, links_, scratch_);
    if (largest <= kSettled * deepest) break;
  }
}

// The class flows as sums of their bushes in a fixed order, which also
// resets the totals from any drift of the incremental updates.
void BushSolver::collect_state() {
  const std::size_t n = layout_.links;
  std::vector<double> x(layout_.size, 0.0);
  for (std::size_t b = 0; b < bushes_.size(); ++b) {
    const Bush& bush = bushes_[b];
    double* flow = x.data() + layout_.class_flow(bush_class_[b]);
    for (std::size_t a = 0; a < n; ++a) flow[a] += bush.flow[a];
  }
  total_flow(problem_, layout_, x, links_.flow);
  for (std::size_t a = 0; a < n; ++a) links_.refresh(problem_.delays, a);
  x_ = std::move(x);
}

void BushSolver::measure_current(Interrupt& interrupt, double seconds) {
  std::vector<double> load(layout_.size);
  const double shortest = loader_.load(links_.time, load, interrupt);
  measured_ = true;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  records_.push_back(
      measure(problem_, iteration_, experienced_cost(problem_, layout_, x_, links_.time), shortest, nan, seconds));
}

void BushSolver::run(double target_gap, std::int32_t max_iter, Interrupt& interrupt) {
  const RunClock clock(seconds_);
  if (iteration_ == 0) start(interrupt);
  for (;;) {
    interrupt.checkpoint();
    if (!measured_) measure_current(interrupt, clock.seconds());
    if (records_.back().relative_gap <= target_gap || iteration_ >= max_iter) return;
    // A stop inside the sweep leaves x_ at the last measured solution; the
    // bushes stay feasible, so a later run goes on from them.
    for (std::size_t b = 0; b < bushes_.size(); ++b) {
      interrupt.checkpoint();
      improve(b);
      equilibrate(b);
    }
    // Sweeps that only shift flow settle the interactions between origins
    // that the first sweep leaves behind, at a fraction of its cost.
    for (int sweep = 0; sweep < kExtraSweeps; ++sweep) {
      for (std::size_t b = 0; b < bushes_.size(); ++b) {
        interrupt.checkpoint();
        topological_order(view(b), bushes_[b], scratch_);
        equilibrate(b);
      }
    }
    collect_state();
    ++iteration_;
    measured_ = false;
  }
}

}  // namespace

std::unique_ptr<Solver> make_bush_solver(const Problem& problem, std::size_t workers) {
  return std::make_unique<BushSolver>(problem, workers);
}

}  // namespace routelace::assignment
