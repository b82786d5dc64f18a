// The assignment layer: the trees behind the tree-engine seam, checked as
// trees (the contract any engine meets) and against Bellman-Ford costs.
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "assignment/dijkstra_trees.hpp"
#include "check.hpp"

namespace {

using namespace routelace;
using assignment::Problem;
using assignment::TreeView;

// A random two-way core of `core` nodes, and after it `zones` zones, each
// tied to one or two core nodes by connector pairs (a zone with two
// connectors is a shortcut that no path may take through it).
Problem random_problem(std::mt19937& rng, int core, int zones) {
  std::vector<NodeIndex> tails, heads;
  std::uniform_int_distribution<int> node(0, core - 1);
  for (int v = 1; v < core; ++v) {
    const int u = std::uniform_int_distribution<int>(0, v - 1)(rng);
    tails.insert(tails.end(), {u, v});
    heads.insert(heads.end(), {v, u});
  }
  for (int extra = 0; extra < 2 * core; ++extra) {
    tails.push_back(node(rng));
    heads.push_back(node(rng));
  }
  std::vector<std::uint8_t> zone(static_cast<std::size_t>(core + zones), 0);
  Problem problem;
  problem.classes.resize(1);
  for (int z = core; z < core + zones; ++z) {
    zone[static_cast<std::size_t>(z)] = 1;
    for (int connector = 0; connector < 1 + z % 2; ++connector) {
      const int u = node(rng);
      tails.insert(tails.end(), {z, u});
      heads.insert(heads.end(), {u, z});
    }
    problem.classes[0].origin.push_back(z);
  }
  auto snapshot = std::make_shared<network::NetworkSnapshot>();
  snapshot->links = network::build_link_table(core + zones, tails, heads, zone);
  problem.network = snapshot;
  return problem;
}

// Costs by link; `ties` draws from a few values (zeros included), so that
// equal-cost paths abound.
std::vector<double> random_costs(std::mt19937& rng, std::size_t links, bool ties) {
  std::vector<double> cost(links);
  for (double& c : cost)
    c = ties ? std::uniform_int_distribution<int>(0, 3)(rng) : std::uniform_real_distribution<double>(0.1, 5.0)(rng);
  return cost;
}

// Costs add up along tree links, zones other than the origin are leaves,
// and the order holds exactly the reached nodes, each after its parent.
void check_tree(const Problem& problem, const std::vector<double>& cost, NodeIndex origin, const TreeView& tree) {
  const auto& table = problem.links();
  const auto n = static_cast<std::size_t>(table.node_count);
  std::vector<int> position(n, -1);
  for (std::size_t i = 0; i < tree.order.size(); ++i) position[static_cast<std::size_t>(tree.order[i])] = int(i);
  CHECK(!tree.order.empty() && tree.order[0] == origin);
  for (std::size_t v = 0; v < n; ++v) {
    const bool reached = tree.cost[v] != kInfinity;
    CHECK(reached == (position[v] >= 0));
    const auto link = tree.tree_link[v];
    if (!reached || static_cast<NodeIndex>(v) == origin) {
      CHECK(link == -1);
      continue;
    }
    const auto parent = static_cast<std::size_t>(table.tail[static_cast<std::size_t>(link)]);
    CHECK(table.head[static_cast<std::size_t>(link)] == static_cast<NodeIndex>(v));
    CHECK(position[parent] >= 0 && position[parent] < position[v]);
    CHECK(static_cast<NodeIndex>(parent) == origin || !table.is_zone(static_cast<NodeIndex>(parent)));
    CHECK(check::near(tree.cost[v], tree.cost[parent] + cost[static_cast<std::size_t>(link)]));
  }
}

// Costs from origin by Bellman-Ford rounds, never leaving a zone other
// than the origin.
std::vector<double> bellman_ford(const Problem& problem, const std::vector<double>& cost, NodeIndex origin) {
  const auto& table = problem.links();
  std::vector<double> best(static_cast<std::size_t>(table.node_count), kInfinity);
  best[static_cast<std::size_t>(origin)] = 0.0;
  for (bool lowered = true; lowered;) {
    lowered = false;
    for (std::size_t a = 0; a < table.link_count(); ++a) {
      const NodeIndex u = table.tail[a];
      if (u != origin && table.is_zone(u)) continue;
      const double candidate = best[static_cast<std::size_t>(u)] + cost[a];
      double& at_head = best[static_cast<std::size_t>(table.head[a])];
      if (candidate < at_head) {
        at_head = candidate;
        lowered = true;
      }
    }
  }
  return best;
}

// Load after load, mostly small changes as in an equilibration (where a
// kept order is reused) and now and then a new draw (where it fails).
void dijkstra_trees_are_shortest_path_trees() {
  std::mt19937 rng(20);
  for (int round = 0; round < 12; ++round) {
    const bool keep_orders = round % 2 == 0, ties = round % 4 >= 2;
    Problem problem = random_problem(rng, 30 + 10 * (round / 2), 8);
    auto engine = assignment::make_dijkstra_trees(problem, keep_orders);
    auto search = engine->make_search();
    CheckpointCountdown countdown(nullptr);
    std::vector<double> cost = random_costs(rng, problem.link_count(), ties);
    for (int load = 0; load < 12; ++load) {
      if (load % 4 == 3) {
        cost = random_costs(rng, cost.size(), ties);
      } else if (!ties) {
        for (double& c : cost) c *= std::uniform_real_distribution<double>(0.97, 1.03)(rng);
      }
      engine->reweight(0, cost);
      const auto& origins = problem.classes[0].origin;
      for (std::size_t o = 0; o < origins.size(); ++o) {
        const TreeView tree = search->grow(0, o, countdown);
        check_tree(problem, cost, origins[o], tree);
        const std::vector<double> expected = bellman_ford(problem, cost, origins[o]);
        for (std::size_t v = 0; v < expected.size(); ++v)
          CHECK(check::near(tree.cost[v], expected[v]) || (tree.cost[v] == kInfinity && expected[v] == kInfinity));
      }
    }
  }
}

}  // namespace

int main() {
  dijkstra_trees_are_shortest_path_trees();
  return check::report("assignment");
}
