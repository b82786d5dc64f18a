// Dijkstra trees for the all-or-nothing loads: the fresh search, the repair
// of a kept tree under new costs, and the tree order rebuilt after a repair.
#include "assignment/dijkstra_trees.hpp"

#include <cassert>
#include <vector>

#include "assignment/shortest_tree.hpp"

namespace routelace::assignment {

namespace {

// The links in node runs, those into non-zones first (begin .. zone_begin)
// and those into zones after (zone_begin .. begin of the next node).
struct ArcGraph {
  std::vector<std::int32_t> begin;  // node_count + 1 entries
  std::vector<std::int32_t> zone_begin;
  std::vector<NodeIndex> head;
  std::vector<LinkIndex> link;
};

ArcGraph make_arc_graph(const LinkTable& table) {
  const auto node_count = static_cast<std::size_t>(table.node_count);
  ArcGraph graph;
  graph.begin.resize(node_count + 1);
  graph.zone_begin.resize(node_count);
  graph.head.reserve(table.link_count());
  graph.link.reserve(table.link_count());
  for (std::size_t v = 0; v < node_count; ++v) {
    graph.begin[v] = static_cast<std::int32_t>(graph.head.size());
    for (int to_zone = 0; to_zone < 2; ++to_zone) {
      if (to_zone) graph.zone_begin[v] = static_cast<std::int32_t>(graph.head.size());
      for (auto a = table.out_begin[v]; a < table.out_begin[v + 1]; ++a) {
        const NodeIndex w = table.head[static_cast<std::size_t>(a)];
        if (table.is_zone(w) != (to_zone != 0)) continue;
        graph.head.push_back(w);
        graph.link.push_back(static_cast<LinkIndex>(a));
      }
    }
  }
  graph.begin[node_count] = static_cast<std::int32_t>(graph.head.size());
  return graph;
}

// An origin's last tree: the link into each node and an order of the
// reached nodes. Not valid while a repair writes it (an interrupted one
// leaves it so, and the next load grows that tree afresh).
struct KeptTree {
  std::vector<LinkIndex> tree_link;
  std::vector<NodeIndex> order;
  bool valid = false;
};

class DijkstraTrees final : public TreeEngine {
 public:
  DijkstraTrees(const Problem& problem, bool keep)
      : problem_(problem), graph_(make_arc_graph(problem.links())), classes_(problem.classes.size()) {
    std::size_t slots = 0;
    for (std::size_t c = 0; c < problem.classes.size(); ++c) {
      classes_[c].first_slot = slots;
      slots += problem.classes[c].origin.size();
    }
    if (keep) kept_.resize(slots);
  }
  void reweight(std::size_t c, std::span<const double> link_cost) override {
    ClassCosts& costs = classes_[c];
    costs.by_link.assign(link_cost.begin(), link_cost.end());
    costs.by_arc.resize(graph_.link.size());
    for (std::size_t arc = 0; arc < graph_.link.size(); ++arc)
      costs.by_arc[arc] = link_cost[static_cast<std::size_t>(graph_.link[arc])];
  }
  std::unique_ptr<TreeSearch> make_search() override;

  struct ClassCosts {
    std::size_t first_slot = 0;
    std::vector<double> by_link, by_arc;
  };
  const Problem& problem_;
  ArcGraph graph_;
  std::vector<ClassCosts> classes_;
  std::vector<KeptTree> kept_;  // per origin of each class; empty: none kept
};

class DijkstraSearch final : public TreeSearch {
 public:
  explicit DijkstraSearch(DijkstraTrees& engine)
      : engine_(engine),
        table_(engine.problem_.links()),
        node_count_(static_cast<std::size_t>(table_.node_count)),
        cost_(node_count_, kInfinity),
        tree_link_(node_count_, -1),
        order_(node_count_),
        heap_(node_count_) {}

  TreeView grow(std::size_t c, std::size_t o, CheckpointCountdown& countdown) override;

 private:
  template <bool kRepair>
  void relax(NodeIndex v, const double* arc_cost, bool& changed);
  void grow_fresh(NodeIndex origin, const double* arc_cost, CheckpointCountdown& countdown);
  bool repair(NodeIndex origin, const KeptTree& kept, std::size_t c, CheckpointCountdown& countdown);
  void rebuild_order(NodeIndex origin);
  void keep(KeptTree& kept) const;

  DijkstraTrees& engine_;
  const LinkTable& table_;
  std::size_t node_count_;
  std::vector<double> cost_;
  std::vector<LinkIndex> tree_link_;
  std::vector<NodeIndex> order_;  // order_[0 .. reached_) is the tree's order
  std::size_t reached_ = 0;
  // Nodes first reached by a relaxation that leaves them out of the order:
  // zones in a fresh search, anything new in a repair.
  std::vector<NodeIndex> first_reached_;
  NodeHeap heap_;
  std::vector<std::int32_t> child_count_, child_begin_;
  std::vector<NodeIndex> children_;
};

std::unique_ptr<TreeSearch> DijkstraTrees::make_search() { return std::make_unique<DijkstraSearch>(*this); }

// Lowers the nodes that v's links reach more cheaply. Non-zones enter the
// heap; a zone only takes its cost, as a leaf. A repair also marks the
// change and collects the zones it reaches for the first time (none while
// the costs stay finite, as the reachable set then never changes).
template <bool kRepair>
void DijkstraSearch::relax(NodeIndex v, const double* arc_cost, bool& changed) {
  const ArcGraph& graph = engine_.graph_;
  const auto at = static_cast<std::size_t>(v);
  const double base = cost_[at];
  const std::int32_t zone_begin = graph.zone_begin[at], end = graph.begin[at + 1];
  for (std::int32_t arc = graph.begin[at]; arc < zone_begin; ++arc) {
    const auto w = static_cast<std::size_t>(graph.head[static_cast<std::size_t>(arc)]);
    const double candidate = base + arc_cost[arc];
    if (!(candidate < cost_[w])) continue;
    if (kRepair) {
      if (cost_[w] == kInfinity) first_reached_.push_back(static_cast<NodeIndex>(w));
      changed = true;
    }
    heap_.push_or_lower(static_cast<NodeIndex>(w), candidate);
    cost_[w] = candidate;
    tree_link_[w] = graph.link[static_cast<std::size_t>(arc)];
  }
  for (std::int32_t arc = zone_begin; arc < end; ++arc) {
    const auto w = static_cast<std::size_t>(graph.head[static_cast<std::size_t>(arc)]);
    const double candidate = base + arc_cost[arc];
    if (!(candidate < cost_[w])) continue;
    if (cost_[w] == kInfinity) first_reached_.push_back(static_cast<NodeIndex>(w));
    if (kRepair) changed = true;
    cost_[w] = candidate;
    tree_link_[w] = graph.link[static_cast<std::size_t>(arc)];
  }
}

void DijkstraSearch::grow_fresh(NodeIndex origin, const double* arc_cost, CheckpointCountdown& countdown) {
  bool changed = false;
  first_reached_.clear();
  reached_ = 0;
  cost_[static_cast<std::size_t>(origin)] = 0.0;
  heap_.push_or_lower(origin, 0.0);
  while (!heap_.empty()) {
    const NodeIndex v = heap_.pop();
    countdown.tick();
    order_[reached_++] = v;
    relax<false>(v, arc_cost, changed);
  }
  // The zones follow as leaves: nothing continues from them.
  for (NodeIndex zone : first_reached_) order_[reached_++] = zone;
}

// Costs along the kept tree under the new costs (each an upper bound: the
// cost of a real path), one relaxing pass in the kept order, then Dijkstra
// from every node that pass lowered. A node popped at cost k is never
// lowered again, as every later key is at least k. Returns whether the tree
// changed.
bool DijkstraSearch::repair(NodeIndex origin, const KeptTree& kept, std::size_t c, CheckpointCountdown& countdown) {
  const DijkstraTrees::ClassCosts& costs = engine_.classes_[c];
  const double* link_cost = costs.by_link.data();
  const NodeIndex* tail = table_.tail.data();
  reached_ = kept.order.size();
  assert(reached_ > 0 && kept.order[0] == origin && "a kept tree starts at its origin");
  order_[0] = origin;
  cost_[static_cast<std::size_t>(origin)] = 0.0;
  for (std::size_t i = 1; i < reached_; ++i) {
    const NodeIndex v = kept.order[i];
    const LinkIndex link = kept.tree_link[static_cast<std::size_t>(v)];
    order_[i] = v;
    tree_link_[static_cast<std::size_t>(v)] = link;
    cost_[static_cast<std::size_t>(v)] =
        cost_[static_cast<std::size_t>(tail[static_cast<std::size_t>(link)])] + link_cost[link];
  }
  bool changed = false;
  first_reached_.clear();
  for (std::size_t i = 0; i < reached_; ++i) {
    const NodeIndex v = order_[i];
    countdown.tick();
    if (v == origin || !table_.is_zone(v)) relax<true>(v, costs.by_arc.data(), changed);
  }
  while (!heap_.empty()) {
    const NodeIndex v = heap_.pop();
    countdown.tick();
    relax<true>(v, costs.by_arc.data(), changed);
  }
  if (changed) rebuild_order(origin);
  return changed;
}

// A breadth-first order of the tree from its parent links: the kept order
// no longer puts every node after its parent once a repair moved links.
void DijkstraSearch::rebuild_order(NodeIndex origin) {
  for (NodeIndex v : first_reached_) order_[reached_++] = v;
  child_count_.resize(node_count_, 0);
  child_begin_.resize(node_count_);
  children_.resize(node_count_);
  auto parent = [&](NodeIndex v) {
    return static_cast<std::size_t>(table_.tail[static_cast<std::size_t>(tree_link_[static_cast<std::size_t>(v)])]);
  };
  for (std::size_t i = 0; i < reached_; ++i)
    if (order_[i] != origin) ++child_count_[parent(order_[i])];
  std::int32_t next = 0;
  for (std::size_t i = 0; i < reached_; ++i) {
    const auto v = static_cast<std::size_t>(order_[i]);
    child_begin_[v] = next;
    next += child_count_[v];
  }
  for (std::size_t i = 0; i < reached_; ++i)
    if (order_[i] != origin) children_[static_cast<std::size_t>(child_begin_[parent(order_[i])]++)] = order_[i];
  order_[0] = origin;
  std::size_t filled = 1;
  for (std::size_t i = 0; i < filled; ++i) {
    const auto v = static_cast<std::size_t>(order_[i]);
    // child_begin_[v] now ends v's run of children.
    for (std::int32_t k = child_begin_[v] - child_count_[v]; k < child_begin_[v]; ++k)
      order_[filled++] = children_[static_cast<std::size_t>(k)];
    child_count_[v] = 0;
  }
  assert(filled == reached_ && "every reached node hangs from the origin");
}

void DijkstraSearch::keep(KeptTree& kept) const {
  kept.tree_link.resize(node_count_, -1);
  kept.order.assign(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(reached_));
  for (std::size_t i = 0; i < reached_; ++i) {
    const auto v = static_cast<std::size_t>(order_[i]);
    kept.tree_link[v] = tree_link_[v];
  }
}

TreeView DijkstraSearch::grow(std::size_t c, std::size_t o, CheckpointCountdown& countdown) {
  for (std::size_t i = 0; i < reached_; ++i) {
    const auto v = static_cast<std::size_t>(order_[i]);
    cost_[v] = kInfinity;
    tree_link_[v] = -1;
  }
  reached_ = 0;
  const DijkstraTrees::ClassCosts& costs = engine_.classes_[c];
  const NodeIndex origin = engine_.problem_.classes[c].origin[o];
  KeptTree* kept = engine_.kept_.empty() ? nullptr : &engine_.kept_[costs.first_slot + o];
  if (kept && kept->valid) {
    kept->valid = false;
    if (repair(origin, *kept, c, countdown)) keep(*kept);
  } else {
    if (kept) kept->valid = false;
    grow_fresh(origin, costs.by_arc.data(), countdown);
    if (kept) keep(*kept);
  }
  if (kept) kept->valid = true;
  return {cost_.data(), tree_link_.data(), std::span<const NodeIndex>(order_.data(), reached_)};
}

}  // namespace

std::unique_ptr<TreeEngine> make_dijkstra_trees(const Problem& problem, bool keep_trees, std::size_t budget_bytes) {
  std::size_t slots = 0;
  for (const DemandClass& demand_class : problem.classes) slots += demand_class.origin.size();
  const auto node_count = static_cast<std::size_t>(problem.links().node_count);
  const bool fits = node_count == 0 || slots <= budget_bytes / (2 * sizeof(std::int32_t) * node_count);
  return std::make_unique<DijkstraTrees>(problem, keep_trees && fits);
}

}  // namespace routelace::assignment
