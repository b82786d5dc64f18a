// The lanes of an all-or-nothing load and their fixed-order sum.
#include "assignment/aon_load.hpp"

#include <algorithm>

#include "assignment/customizable_tree.hpp"
#include "assignment/dijkstra_trees.hpp"
#include "batch/batch_scheme.hpp"

namespace routelace::assignment {

// What one task of load leaves behind: one entry per class and lane, written by the task that owns
// it and summed after the batch has ended, so tasks share no entry. The entries stay in lanes_
// from load to load, and load_lane resets each field before it adds anything.
struct AonLoader::LaneResult {
  std::vector<double> flow;           // per link
  std::vector<double> selected_flow;  // per link, with a selection
  double shortest_total = 0.0;
  std::optional<UnreachablePair> unreachable;
};

// One worker's searcher and scratch, made on the worker's own thread.
struct AonLoader::Worker {
  std::unique_ptr<TreeSearch> search;
  // Demand per node still to be passed up the tree. Both arrays must be all zero between origins;
  // load_tree restores that by clearing every entry it moves.
  std::vector<double> node_flow, selected_node_flow;
  std::vector<std::uint8_t> marked;
};

// The engine passed in wins, then the one of the problem's hierarchy, then Dijkstra trees;
// keep_orders matters in the last case only.
AonLoader::AonLoader(const Problem& problem, std::size_t workers, bool keep_orders, std::unique_ptr<TreeEngine> engine)
    : problem_(problem),
      layout_(problem),
      workers_(workers),
      engine_(engine              ? std::move(engine)
              : problem.hierarchy ? problem.hierarchy->engine(problem, workers)
                                  : make_dijkstra_trees(problem, keep_orders)) {}

// Defined here because destroying lanes_ needs the complete LaneResult, which the header only
// declares.
AonLoader::~AonLoader() = default;

void AonLoader::class_cost(std::size_t c, std::span<const double> link_time, std::span<double> out) const {
  const std::vector<double>& fixed = problem_.classes[c].fixed_cost;
  for (std::size_t a = 0; a < layout_.links; ++a) out[a] = link_time[a] + fixed[a];
}

namespace {

// Pushes the demand that ends at each node up the tree, in reverse settle
// order, so that every node's total passes to its tree link exactly once.
void load_tree(const LinkTable& table, const TreeView& tree, std::vector<double>& node_flow, double* link_flow) {
  // With 3 vehicles ending at u and 5 at v, whose tree link leaves u, v comes first, puts 5 on its
  // link and raises u to 8; u then puts 8 on its own link.
  for (auto it = tree.order.rbegin(); it != tree.order.rend(); ++it) {
    const auto v = static_cast<std::size_t>(*it);
    const double passing = node_flow[v];
    if (passing == 0.0) continue;
    node_flow[v] = 0.0;
    const LinkIndex link = tree.tree_link[v];
    // The origin has no tree link, so demand that reaches it, or starts and ends there, stops
    // here, already cleared.
    if (link < 0) continue;
    link_flow[link] += passing;
    node_flow[static_cast<std::size_t>(table.tail[static_cast<std::size_t>(link)])] += passing;
  }
}

// Marks, in settle order, the nodes whose tree path uses a selected link.
void mark_selected(const LinkTable& table, const TreeView& tree, const std::vector<std::uint8_t>& selected,
                   std::vector<std::uint8_t>& marked) {
  // A tail settles before its head, so the mark read from it belongs to this tree. Nodes outside
  // the order keep marks of an earlier tree, which is why load_lane tests for infinite cost before
  // it reads a mark.
  for (NodeIndex v : tree.order) {
    const LinkIndex link = tree.tree_link[static_cast<std::size_t>(v)];
    const auto at = static_cast<std::size_t>(v);
    marked[at] = link >= 0 && (selected[static_cast<std::size_t>(link)] ||
                               marked[static_cast<std::size_t>(table.tail[static_cast<std::size_t>(link)])]);
  }
}

}  // namespace

// Loads every kLanes-th origin of class c: lane 3 takes origins 3, 19, 35 and so on. Lanes run at
// the same time yet may write to the shared out, because each OD position k belongs to one origin
// and so to one lane.
void AonLoader::load_lane(std::size_t c, std::size_t lane, Worker& worker, LaneResult& result, std::span<double> out,
                          Interrupt& interrupt) const {
  const DemandClass& demand_class = problem_.classes[c];
  const LinkTable& table = problem_.links();
  result.flow.assign(layout_.links, 0.0);
  if (layout_.selection) result.selected_flow.assign(layout_.links, 0.0);
  result.shortest_total = 0.0;
  result.unreachable.reset();
  CheckpointCountdown countdown(&interrupt);
  for (std::size_t o = lane; o < demand_class.origin.size(); o += kLanes) {
    const TreeView tree = worker.search->grow(c, o, countdown);
    if (layout_.selection) mark_selected(table, tree, problem_.selected, worker.marked);
    const auto first = static_cast<std::size_t>(demand_class.destination_begin[o]);
    const auto last = static_cast<std::size_t>(demand_class.destination_begin[o + 1]);
    for (std::size_t k = first; k < last; ++k) {
      const auto d = static_cast<std::size_t>(demand_class.destination[k]);
      const double demand = demand_class.demand[k];
      // Skipping comes before the product below: zero demand times an infinite cost would be NaN
      // and spoil the total.
      if (tree.cost[d] == kInfinity) {
        // Origins ascend within a lane, so the first pair found is the lane's earliest. Pairs
        // without demand do not count as unreachable.
        if (demand > 0.0 && !result.unreachable)
          result.unreachable = UnreachablePair{c, o, demand_class.destination[k]};
        continue;
      }
      worker.node_flow[d] += demand;
      result.shortest_total += demand * tree.cost[d];
      if (!layout_.selection) continue;
      const bool uses_selection = worker.marked[d] != 0;
      out[layout_.selected_od(c) + k] = uses_selection ? demand : 0.0;
      // Demand is booked at its destination, so the second load_tree call puts it on every link of
      // its path, before and after the selected link.
      if (uses_selection) worker.selected_node_flow[d] += demand;
    }
    load_tree(table, tree, worker.node_flow, result.flow.data());
    if (layout_.selection) load_tree(table, tree, worker.selected_node_flow, result.selected_flow.data());
  }
}

double AonLoader::load(std::span<const double> link_time, std::span<double> out, Interrupt& interrupt) {
  const std::size_t classes = layout_.classes;
  cost_.resize(layout_.links);
  // All classes are re-weighted before any worker starts, since the workers' searches come from
  // this one engine. cost_ is overwritten for the next class, so reweight must not hold on to it.
  for (std::size_t c = 0; c < classes; ++c) {
    class_cost(c, link_time, cost_);
    engine_->reweight(c, cost_);
  }
  // Task numbers run class by class: with 2 classes there are 32 tasks, and task 19 is lane 3 of
  // class 1.
  lanes_.resize(classes * kLanes);
  // The flows below are added onto these zeros, and the selected demand of skipped pairs stays 0.
  std::fill(out.begin(), out.end(), 0.0);
  const auto node_count = static_cast<std::size_t>(problem_.links().node_count);
  run_batch(
      lanes_.size(), workers_, interrupt,
      [&] {
        Worker worker{engine_->make_search(), std::vector<double>(node_count, 0.0), {}, {}};
        if (layout_.selection) {
          worker.selected_node_flow.assign(node_count, 0.0);
          worker.marked.assign(node_count, 0);
        }
        return worker;
      },
      [&](std::size_t task, Worker& worker) {
        load_lane(task / kLanes, task % kLanes, worker, lanes_[task], out, interrupt);
      });
  double shortest_total = 0.0;
  unreachable_.reset();
  for (std::size_t c = 0; c < classes; ++c) {
    double* flow = out.data() + layout_.class_flow(c);
    double* selected = layout_.selection ? out.data() + layout_.selected_flow(c) : nullptr;
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      // Summing by lane number, not by order of completion, matters because rounding makes a sum
      // of doubles depend on its order.
      const LaneResult& result = lanes_[c * kLanes + lane];
      for (std::size_t a = 0; a < layout_.links; ++a) flow[a] += result.flow[a];
      if (selected)
        for (std::size_t a = 0; a < layout_.links; ++a) selected[a] += result.selected_flow[a];
      shortest_total += result.shortest_total;
      // The first pair in class, then origin order, whichever lane found it.
      const bool earlier = result.unreachable &&
                           (!unreachable_ || (unreachable_->demand_class == c &&
                                              result.unreachable->origin_position < unreachable_->origin_position));
      // Lane order is not origin order: lane 0 may report origin 16 and lane 2 origin 2, which
      // then replaces it. A pair kept from an earlier class is not replaced.
      if (earlier) unreachable_ = result.unreachable;
    }
  }
  return shortest_total;
}

}  // namespace routelace::assignment
