// Saving and restoring the result caches. Each cache is a list of entries,
// one search tree per origin, laid out as flat arrays: per entry the number
// of its sparse node IDs (0 for the dense layout), of its tree positions and
// of its overrides, then all entries' node IDs, costs, predecessors,
// override heads and override costs. The hash table of a sparse tree is not
// saved; it is rebuilt from the node IDs.
#include "mapmatch/cache_state.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace routelace {

namespace {

// Flattens each cache into parallel arrays and cuts them back into trees on loading. The writer
// makes a single pass over the map, so index e means the same entry in the origins and in all
// three count arrays, whatever order the map yields. The reader first proves that the counts add
// up to the array lengths, then walks the entries with running offsets and has read_tree check
// each slice before building a tree from it. Both caches take the same path and differ only in
// their name prefix. Results are returned by value, so a failed load hands the caller no partial
// cache.
void save_cache(const ResultCache& cache, const std::string& prefix, StateWriter& out) {
  std::vector<std::int32_t> origins, nodes, preds, override_nodes;
  std::vector<std::uint32_t> node_counts, tree_sizes, override_counts;
  std::vector<double> costs, override_costs;
  for (const auto& [origin, tree] : cache) {
    origins.push_back(origin);
    node_counts.push_back(static_cast<std::uint32_t>(tree.node_id.size()));
    nodes.insert(nodes.end(), tree.node_id.begin(), tree.node_id.end());
    tree_sizes.push_back(static_cast<std::uint32_t>(tree.cost.size()));
    costs.insert(costs.end(), tree.cost.begin(), tree.cost.end());
    preds.insert(preds.end(), tree.pred.begin(), tree.pred.end());
    override_counts.push_back(static_cast<std::uint32_t>(tree.override_node.size()));
    override_nodes.insert(override_nodes.end(), tree.override_node.begin(), tree.override_node.end());
    override_costs.insert(override_costs.end(), tree.override_cost.begin(), tree.override_cost.end());
  }
  out.put(prefix + "origins", origins);
  out.put(prefix + "node_counts", node_counts);
  out.put(prefix + "nodes", nodes);
  out.put(prefix + "tree_sizes", tree_sizes);
  out.put(prefix + "costs", costs);
  out.put(prefix + "preds", preds);
  out.put(prefix + "override_counts", override_counts);
  out.put(prefix + "override_nodes", override_nodes);
  out.put(prefix + "override_costs", override_costs);
}

// Refuses counts whose sum is not the length of the array they divide.
void expect_total(const std::vector<std::uint32_t>& counts, const std::string& name, std::size_t length) {
  // The sum is kept in 64 bits because 32-bit counts could wrap: two counts of 2147483648 would
  // add up to 0 and pass for an empty array.
  std::uint64_t total = 0;
  for (std::uint32_t count : counts) total += count;
  expect_length(name.c_str(), length, total);
}

// Whether following predecessors from any position ends at -1: a cycle
// would make path assembly loop forever.
bool predecessors_end(std::span<const std::int32_t> pred) {
  // Each walk marks its positions 1 and, once it has ended well, 2, so later walks stop where they
  // meet a finished one and the total work stays linear. With pred {1, 2, -1} the walk from 0
  // settles all three; with {1, 0} it comes back to 0 while that is still marked 1. Predecessors
  // must already be in range, since they index state directly.
  std::vector<std::uint8_t> state(pred.size(), 0);  // 0 unseen, 1 on this walk, 2 ends
  for (std::size_t start = 0; start < pred.size(); ++start) {
    auto p = static_cast<std::int32_t>(start);
    while (p != -1 && state[static_cast<std::size_t>(p)] == 0) {
      state[static_cast<std::size_t>(p)] = 1;
      p = pred[static_cast<std::size_t>(p)];
    }
    // A mark of 1 can only come from the current walk, because every earlier successful walk
    // raised its marks to 2.
    if (p != -1 && state[static_cast<std::size_t>(p)] == 1) return false;
    for (auto q = static_cast<std::int32_t>(start); q != -1 && state[static_cast<std::size_t>(q)] == 1;
         q = pred[static_cast<std::size_t>(q)])
      state[static_cast<std::size_t>(q)] = 2;
  }
  return true;
}

// Checks one entry's slices and builds its tree; `where` names the entry in error messages. The
// order of the checks matters: predecessors must be known to be in range before the cycle test
// follows them.
SearchTree read_tree(std::span<const std::int32_t> nodes, std::span<const double> costs,
                     std::span<const std::int32_t> preds, std::span<const std::int32_t> override_nodes,
                     std::span<const double> override_costs, std::int32_t graph_nodes, const std::string& where) {
  if (!nodes.empty() && nodes.size() != costs.size())
    throw StateError(where + " holds " + std::to_string(nodes.size()) + " node IDs for " +
                     std::to_string(costs.size()) + " tree positions");
  // A dense tree's positions are node indices of the graph.
  if (nodes.empty() && costs.size() > static_cast<std::size_t>(graph_nodes))
    throw StateError(where + " has more positions than the graph has nodes");
  // Sorting is done on a copy because the order of nodes is their position in the tree, which
  // costs and predecessors refer to. With a repeated ID, the hash lookup would only ever find the
  // position inserted first.
  std::vector<std::int32_t> sorted(nodes.begin(), nodes.end());
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) throw StateError(where + " names a node twice");
  // The size is cast to a signed type so that a negative predecessor is not converted to a huge
  // unsigned number in the comparison.
  for (std::int32_t p : preds)
    if (p < -1 || p >= static_cast<std::int64_t>(preds.size()))
      throw StateError(where + " has a predecessor out of range");
  if (!predecessors_end(preds)) throw StateError(where + " has predecessors that form a cycle");
  // Searching for a neighbour pair with a >= b catches both disorder and repeats: 3, 7, 7 is
  // refused at the second 7. SearchTree::override_of relies on this order for its binary search in
  // longer lists.
  if (std::adjacent_find(override_nodes.begin(), override_nodes.end(), std::greater_equal<>()) != override_nodes.end())
    throw StateError(where + " has override nodes out of order");

  SearchTree tree;
  tree.node_id.assign(nodes.begin(), nodes.end());
  tree.cost.assign(costs.begin(), costs.end());
  tree.pred.assign(preds.begin(), preds.end());
  tree.override_node.assign(override_nodes.begin(), override_nodes.end());
  tree.override_cost.assign(override_costs.begin(), override_costs.end());
  // Must follow the assignment of node_id, from which both the layout and the hash table are
  // derived.
  if (!tree.dense()) tree.index_sparse_nodes();
  return tree;
}

ResultCache load_cache(StateReader& in, const std::string& prefix, std::int32_t graph_nodes) {
  auto origins = in.take<std::int32_t>(prefix + "origins");
  auto node_counts = in.take<std::uint32_t>(prefix + "node_counts");
  auto nodes = in.take<std::int32_t>(prefix + "nodes");
  auto tree_sizes = in.take<std::uint32_t>(prefix + "tree_sizes");
  auto costs = in.take<double>(prefix + "costs");
  auto preds = in.take<std::int32_t>(prefix + "preds");
  auto override_counts = in.take<std::uint32_t>(prefix + "override_counts");
  auto override_nodes = in.take<std::int32_t>(prefix + "override_nodes");
  auto override_costs = in.take<double>(prefix + "override_costs");
  // These checks have to come before the loop below, because subspan does not check its bounds.
  // Arrays that share one set of counts, such as costs and preds, are compared with each other
  // instead of being summed twice.
  expect_length((prefix + "node_counts").c_str(), node_counts.size(), origins.size());
  expect_length((prefix + "tree_sizes").c_str(), tree_sizes.size(), origins.size());
  expect_length((prefix + "override_counts").c_str(), override_counts.size(), origins.size());
  expect_total(node_counts, prefix + "nodes", nodes.size());
  expect_total(tree_sizes, prefix + "costs", costs.size());
  expect_length((prefix + "preds").c_str(), preds.size(), costs.size());
  expect_total(override_counts, prefix + "override_nodes", override_nodes.size());
  expect_length((prefix + "override_costs").c_str(), override_costs.size(), override_nodes.size());

  ResultCache cache;
  cache.reserve(origins.size());
  // Start of the current entry in each group of arrays. With node_counts {3, 0} and tree_sizes {3,
  // 5}, the second entry takes no node IDs and positions 3 to 7 of costs and preds, so it is read
  // as dense.
  std::size_t node_at = 0, tree_at = 0, override_at = 0;
  for (std::size_t e = 0; e < origins.size(); ++e) {
    std::string where = "the " + prefix + "entry of origin " + std::to_string(origins[e]);
    SearchTree tree =
        read_tree(std::span(nodes).subspan(node_at, node_counts[e]), std::span(costs).subspan(tree_at, tree_sizes[e]),
                  std::span(preds).subspan(tree_at, tree_sizes[e]),
                  std::span(override_nodes).subspan(override_at, override_counts[e]),
                  std::span(override_costs).subspan(override_at, override_counts[e]), graph_nodes, where);
    // emplace leaves an existing key untouched and reports false, which is how a repeated origin
    // is noticed.
    if (!cache.emplace(origins[e], std::move(tree)).second) throw StateError(where + " appears twice");
    node_at += node_counts[e];
    tree_at += tree_sizes[e];
    override_at += override_counts[e];
  }
  return cache;
}

}  // namespace

// The prefixes keep the two caches' sections apart and must match those in load_cache_state.
void save_cache_state(const LanecastCaches& caches, StateWriter& out) {
  save_cache(caches.global_cache_result, "global_cache_", out);
  save_cache(caches.temp_cache_result, "temp_cache_", out);
}

LanecastCaches load_cache_state(StateReader& in, std::int32_t graph_nodes) {
  LanecastCaches caches;
  caches.global_cache_result = load_cache(in, "global_cache_", graph_nodes);
  caches.temp_cache_result = load_cache(in, "temp_cache_", graph_nodes);
  return caches;
}

}  // namespace routelace
