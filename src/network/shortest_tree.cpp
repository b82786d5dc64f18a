// The one-to-all search of Network.tree: a Dijkstra kernel of its own rather
// than the general link search, because it labels every node it reaches and
// the output arrays can be the labels. There are no stamps, reached lists or
// bounds to keep, and nothing to copy out when the search ends.
#include <cassert>

#include "network/link_search.hpp"
#include "network/network_queries.hpp"

namespace routelace::network {

ShortestTree shortest_tree(const NetworkSnapshot& network, std::span<const double> weight, NodeIndex origin,
                           Interrupt& interrupt) {
  const LinkTable& table = network.links;
  const auto node_count = static_cast<std::size_t>(table.node_count);
  assert(origin >= 0 && static_cast<std::size_t>(origin) < node_count && "origin is a node index");
  ShortestTree tree;
  tree.cost.assign(node_count, kInfinity);
  tree.predecessor.assign(node_count, kNoPredecessor);
  tree.parent_row.assign(node_count, -1);
  double* __restrict const cost = tree.cost.data();
  NodeIndex* __restrict const predecessor = tree.predecessor.data();
  std::int32_t* __restrict const parent_row = tree.parent_row.data();
  const std::int64_t* __restrict const out_begin = table.out_begin.data();
  const NodeIndex* __restrict const head = table.head.data();
  const std::int32_t* __restrict const row = table.row.data();
  const double* __restrict const link_weight = weight.data();
  const std::uint8_t* __restrict const zone = table.zone.data();
  // __restrict: the outputs are fresh arrays that no input shares, so the
  // loop need not reload the inputs' pointers after every store.
  // A pooled workspace lends its queue, whose capacity is kept between calls.
  LinkWorkspacePool::Lease lease = network.workspaces().take(node_count);
  SearchQueue& queue = (*lease).queue();
  queue.clear();
  CheckpointCountdown countdown(&interrupt);
  cost[origin] = 0.0;
  queue.push(0.0, origin);
  while (!queue.empty()) {
    countdown.tick();
    const auto [node_cost, node] = queue.pop();
    const auto v = static_cast<std::size_t>(node);
    // Lazy deletion: labels improve strictly, so each node's final cost is
    // queued once and every costlier entry of it is stale.
    if (node_cost > cost[v]) continue;
    if (zone[v] != 0 && node != origin) continue;  // a zone is a trip end only
    const std::int64_t first = out_begin[v], last = out_begin[v + 1];
    // The heads' labels are scattered: ask for all of them before reading any.
    for (std::int64_t link = first; link < last; ++link) __builtin_prefetch(cost + head[link]);
    for (std::int64_t link = first; link < last; ++link) {
      const auto l = static_cast<std::size_t>(link);
      const auto next = static_cast<std::size_t>(head[l]);
      const double next_cost = node_cost + link_weight[l];
      // Strictly better only: the first of equal labels wins, as in every search.
      if (next_cost < cost[next]) {
        cost[next] = next_cost;
        predecessor[next] = node;
        parent_row[next] = row[l];
        queue.push(next_cost, static_cast<NodeIndex>(next));
      }
    }
  }
  return tree;
}

}  // namespace routelace::network
