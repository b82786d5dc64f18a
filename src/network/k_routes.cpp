// Yen's algorithm over the link table. Routes are held as link indices while
// searching and turned into caller rows at the end.
#include "network/k_routes.hpp"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "network/link_search.hpp"

namespace routelace::network {

namespace {

struct Candidate {
  double cost;
  std::vector<LinkIndex> links;
  // Cheapest first, equal costs by link indices: at cost 7, links {1, 4} come before {1, 5}. The
  // tie-break keeps distinct routes of equal cost apart in the candidate set.
  bool operator<(const Candidate& other) const {
    return cost < other.cost || (cost == other.cost && links < other.links);
  }
};

// The links to `destination` in ws, from the seed on.
std::vector<LinkIndex> links_to(const LinkTable& table, const LinkSearchWorkspace& ws, NodeIndex destination) {
  std::vector<LinkIndex> links;
  // Walks parent links backwards until a node has none, so the list needs reversing. Call it only
  // after a search that reached the destination, and before the next one reuses ws.
  for (NodeIndex v = destination; ws.parent(v) >= 0; v = table.tail[static_cast<std::size_t>(ws.parent(v))]) {
    links.push_back(ws.parent(v));
  }
  std::reverse(links.begin(), links.end());
  return links;
}

// Node i of a route is the tail of its link i; i may equal links.size(), which gives the last
// node.
NodeIndex node_at(const LinkTable& table, NodeIndex origin, const std::vector<LinkIndex>& links, std::size_t i) {
  return i == 0 ? origin : table.head[static_cast<std::size_t>(links[i - 1])];
}

}  // namespace

RouteSet k_cheapest_routes(const NetworkSnapshot& network, std::span<const double> weight, NodeIndex origin,
                           NodeIndex destination, std::int64_t k, Interrupt& interrupt) {
  const LinkTable& table = network.links;
  LinkWorkspacePool::Lease lease = network.workspaces().take(static_cast<std::size_t>(table.node_count));
  LinkSearchWorkspace& ws = *lease;
  auto search = [&](NodeIndex from, const SearchBounds& bans) {
    ws.begin();
    seed_search(ws, std::span<const NodeIndex>(&from, 1));
    SearchBounds bounds = bans;
    bounds.stop_node = destination;
    run_link_search<Direction::kForward>(table, weight, ws, bounds, &interrupt, [](NodeIndex, NodeIndex, LinkIndex) {});
    return ws.cost(destination);
  };

  std::vector<Candidate> accepted;
  if (k > 0) {
    const double cost = search(origin, SearchBounds{});
    if (cost != kInfinity) accepted.push_back({cost, links_to(table, ws, destination)});
  }
  std::set<Candidate> candidates;
  // Different spurs can produce the same route. Its links stay here even after it leaves
  // candidates, so it is never queued twice.
  std::set<std::vector<LinkIndex>> seen;
  if (!accepted.empty()) seen.insert(accepted.front().links);
  std::vector<std::uint8_t> banned_node(static_cast<std::size_t>(table.node_count), 0);
  std::vector<std::uint8_t> banned_link(table.link_count(), 0);
  SearchBounds bans;
  bans.banned_node = banned_node;
  bans.banned_link = banned_link;
  while (!accepted.empty() && static_cast<std::int64_t>(accepted.size()) < k) {
    const std::vector<LinkIndex> previous = accepted.back().links;
    double root_cost = 0.0;
    // Each link of the last accepted route is left once: links before i form the fixed root, and
    // the search from the spur finds a new ending.
    for (std::size_t i = 0; i < previous.size(); ++i) {
      interrupt.checkpoint();
      const NodeIndex spur = node_at(table, origin, previous, i);
      std::vector<LinkIndex> lifted;
      for (const Candidate& route : accepted) {
        // Bans the next link of every accepted route with the same root. With {a, b, c} and {a, d,
        // c} accepted and i = 1, both b and d are banned, which forces a new ending.
        if (route.links.size() > i &&
            std::equal(previous.begin(), previous.begin() + static_cast<std::ptrdiff_t>(i), route.links.begin())) {
          banned_link[static_cast<std::size_t>(route.links[i])] = 1;
          lifted.push_back(route.links[i]);
        }
      }
      const double spur_cost = search(spur, bans);
      if (spur_cost != kInfinity) {
        // With link weights 2, 3, 4 and i = 2, root_cost is 5; a spur search costing 6 gives a
        // candidate of 11.
        Candidate found{root_cost + spur_cost, {previous.begin(), previous.begin() + static_cast<std::ptrdiff_t>(i)}};
        std::vector<LinkIndex> tail = links_to(table, ws, destination);
        found.links.insert(found.links.end(), tail.begin(), tail.end());
        if (seen.insert(found.links).second) candidates.insert(std::move(found));
      }
      // Link bans hold for this spur only, while node bans build up along the route.
      for (LinkIndex link : lifted) banned_link[static_cast<std::size_t>(link)] = 0;
      // The spur joins the root: later spurs may not return to it.
      banned_node[static_cast<std::size_t>(spur)] = 1;
      root_cost += weight[static_cast<std::size_t>(previous[i])];
    }
    // Clears just the nodes marked above, so the next accepted route starts with no bans.
    for (std::size_t i = 0; i < previous.size(); ++i)
      banned_node[static_cast<std::size_t>(node_at(table, origin, previous, i))] = 0;
    // Fewer than k routes exist, so the result is shorter than asked.
    if (candidates.empty()) break;
    // Set elements are const; extracting the node lets the route be moved out instead of copied.
    accepted.push_back(std::move(candidates.extract(candidates.begin()).value()));
  }

  RouteSet out;
  // Route r owns rows offsets[r] up to offsets[r + 1]: routes of 3 and 2 links give 0, 3, 5. With
  // no route, the single 0 remains.
  out.offsets.push_back(0);
  for (const Candidate& route : accepted) {
    out.costs.push_back(route.cost);
    for (LinkIndex link : route.links) out.rows.push_back(table.row[static_cast<std::size_t>(link)]);
    out.offsets.push_back(static_cast<std::int64_t>(out.rows.size()));
  }
  return out;
}

}  // namespace routelace::network
