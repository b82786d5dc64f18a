// Each query is one task per search on the batch scheme; a worker's
// workspace is made on its own thread (see batch_scheme.hpp).
#include "network/network_queries.hpp"

#include <algorithm>
#include <cassert>

#include "batch/batch_scheme.hpp"
#include "network/link_search.hpp"

namespace routelace::network {

namespace {

// Answers route, skim, reach and nearest-facility queries by running link searches and copying the
// labels they leave into result arrays. The batched queries give run_batch a factory for a
// worker's state and a task that begins the workspace, seeds it, sets the bounds, searches and
// then reads the labels, in that order. Labels must be read before the task ends, because the
// worker's next task reuses the workspace. Tasks share the snapshot for reading and write only to
// slots of their own origins or pairs, so they need no locks. Results of unknown length are
// gathered apart and joined in input order after the batch.
constexpr auto kNoImprove = [](NodeIndex, NodeIndex, LinkIndex) {};

// The links of the route to `destination` in ws, from the origin on.
void append_route_links(const LinkTable& table, const LinkSearchWorkspace& ws, NodeIndex destination,
                        std::vector<std::int32_t>& rows) {
  // Marks where this route starts, so that the final reversal leaves entries already in `rows`
  // alone.
  const std::size_t first = rows.size();
  // Walks back from the destination: the parent link gives the caller's row, and its tail is the
  // next node to look at. The seeded origin has a negative parent, which ends the walk, so an
  // origin that is also the destination adds nothing.
  for (NodeIndex v = destination; ws.parent(v) >= 0; v = table.tail[static_cast<std::size_t>(ws.parent(v))]) {
    rows.push_back(table.row[static_cast<std::size_t>(ws.parent(v))]);
  }
  std::reverse(rows.begin() + static_cast<std::ptrdiff_t>(first), rows.end());
}

}  // namespace

// Sorts positions rather than the origins themselves, then records where the origin changes.
// Origins {7, 3, 7} give order {1, 0, 2} and begin {0, 1, 3}: node 3 owns position 1, node 7
// positions 0 and 2.
OriginGroups group_by_origin(std::span<const NodeIndex> origins) {
  OriginGroups groups;
  groups.order.resize(origins.size());
  for (std::size_t i = 0; i < origins.size(); ++i) groups.order[i] = i;
  // Stability keeps the pairs of one origin in input order.
  std::stable_sort(groups.order.begin(), groups.order.end(),
                   [&](std::size_t x, std::size_t y) { return origins[x] < origins[y]; });
  for (std::size_t k = 0; k < origins.size(); ++k)
    if (k == 0 || origins[groups.order[k]] != origins[groups.order[k - 1]]) groups.begin.push_back(k);
  // The closing bound lets pairs(g) read begin[g + 1] for the last group. With no origins it is
  // the only entry, so size() is 0.
  groups.begin.push_back(origins.size());
  return groups;
}

RouteSet find_routes(const NetworkSnapshot& network, std::span<const double> weight, std::span<const NodeIndex> origins,
                     std::span<const NodeIndex> destinations, bool with_links, std::int64_t num_thread,
                     Interrupt& interrupt) {
  assert(origins.size() == destinations.size() && "pairs of equal length");
  const LinkTable& table = network.links;
  RouteSet out;
  out.costs.assign(origins.size(), kInfinity);
  // One list per pair, so tasks can append without sharing a vector. Without links there are no
  // lists, and the joining loops below then leave the offsets at zero.
  std::vector<std::vector<std::int32_t>> rows(with_links ? origins.size() : 0);
  // One search per origin, ending once all of its destinations are settled.
  // A search pops nodes in the same order whatever stops it, so every pair
  // gets the label (and route) its own search would give.
  const OriginGroups groups = group_by_origin(origins);
  // The flags belong to the worker because each group has its own destinations.
  struct WorkerState {
    LinkWorkspacePool::Lease lease;
    std::vector<std::uint8_t> is_destination;  // all zero between tasks
  };
  run_batch(
      groups.size(), worker_count(num_thread), interrupt,
      [&] {
        return WorkerState{network.workspaces().take(static_cast<std::size_t>(table.node_count)),
                           std::vector<std::uint8_t>(static_cast<std::size_t>(table.node_count), 0)};
      },
      [&](std::size_t g, WorkerState& state) {
        const std::span<const std::size_t> pairs = groups.pairs(g);
        LinkSearchWorkspace& ws = *state.lease;
        ws.begin();
        // A group is never empty and all of its pairs have the same origin, so the first pair's
        // origin seeds for all.
        seed_search(ws, origins.subspan(pairs[0], 1));
        SearchBounds bounds;
        for (std::size_t i : pairs) {
          auto& flag = state.is_destination[static_cast<std::size_t>(destinations[i])];
          // Counts nodes, not pairs: destinations {5, 5, 8} give 2. A node settles once, so
          // counting the repeat would keep the search waiting for a target that never comes.
          bounds.target_count += flag == 0;
          flag = 1;
        }
        bounds.stop_flags = state.is_destination;
        run_link_search<Direction::kForward>(table, weight, ws, bounds, &interrupt, kNoImprove);
        for (std::size_t i : pairs) {
          // Undoes just the flags this group set, which restores the all-zero state without a pass
          // over every node. Clearing a repeated destination twice does no harm.
          state.is_destination[static_cast<std::size_t>(destinations[i])] = 0;
          out.costs[i] = ws.cost(destinations[i]);
          if (with_links && ws.is_labelled(destinations[i])) append_route_links(table, ws, destinations[i], rows[i]);
        }
      });
  out.offsets.assign(origins.size() + 1, 0);
  // Running totals: routes of 2, 0 and 3 links give offsets 0, 2, 2, 5, so a pair without links
  // has an empty range.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out.offsets[i + 1] = out.offsets[i] + static_cast<std::int64_t>(rows[i].size());
  }
  out.rows.reserve(static_cast<std::size_t>(out.offsets.back()));
  for (const auto& route : rows) out.rows.insert(out.rows.end(), route.begin(), route.end());
  return out;
}

void skim_table(const NetworkSnapshot& network, std::span<const double> weight,
                std::span<const std::span<const double>> also, std::span<const NodeIndex> origins,
                std::span<const NodeIndex> destinations, std::int64_t num_thread, Interrupt& interrupt,
                std::span<double> costs, std::span<double> sums) {
  const LinkTable& table = network.links;
  const std::size_t cells = origins.size() * destinations.size();
  assert(costs.size() == cells && sums.size() == cells * also.size() && "output tables sized by the caller");
  if (cells == 0) return;
  // Shared and read-only: the destinations whose settling ends a search.
  std::vector<std::uint8_t> is_destination(static_cast<std::size_t>(table.node_count), 0);
  std::size_t distinct = 0;
  // All origins share these destinations, so one pass before the batch is enough. A repeated
  // destination counts once here but still gets a column of its own in the tables.
  for (NodeIndex d : destinations) {
    auto& flag = is_destination[static_cast<std::size_t>(d)];
    distinct += flag == 0;
    flag = 1;
  }
  const std::size_t sum_count = also.size();
  run_batch(
      origins.size(), worker_count(num_thread), interrupt,
      [&] { return LinkSearchWorkspace(static_cast<std::size_t>(table.node_count), sum_count); },
      [&](std::size_t i, LinkSearchWorkspace& ws) {
        ws.begin();
        seed_search(ws, origins.subspan(i, 1));
        SearchBounds bounds;
        bounds.stop_flags = is_destination;
        bounds.target_count = distinct;
        // Runs when `link` gives `to` a better label. It overwrites all sums of `to`, so they
        // follow the same route as its cost: 4.0 at `from` plus 1.5 on the link gives 5.5,
        // whatever stood there before. `link` counts in link order, so the columns of `also` must
        // be in that order too.
        auto carry_sums = [&](NodeIndex to, NodeIndex from, LinkIndex link) {
          const double* before = ws.sums(from);
          double* after = ws.sums(to);
          for (std::size_t a = 0; a < sum_count; ++a) after[a] = before[a] + also[a][static_cast<std::size_t>(link)];
        };
        if (sum_count == 0) {
          run_link_search<Direction::kForward>(table, weight, ws, bounds, &interrupt, kNoImprove);
        } else {
          run_link_search<Direction::kForward>(table, weight, ws, bounds, &interrupt, carry_sums);
        }
        for (std::size_t j = 0; j < destinations.size(); ++j) {
          // With 2 origins and 3 destinations, origin 1 and destination 2 share cell 5; the second
          // attribute's table starts at 6, so its value goes to 11.
          const std::size_t cell = i * destinations.size() + j;
          const bool reached = ws.is_labelled(destinations[j]);
          costs[cell] = reached ? ws.cost(destinations[j]) : kInfinity;
          for (std::size_t a = 0; a < sum_count; ++a)
            sums[a * cells + cell] = reached ? ws.sums(destinations[j])[a] : kInfinity;
        }
      });
}

Reach reach_within(const NetworkSnapshot& network, std::span<const double> weight, std::span<const NodeIndex> origins,
                   double cut_off, std::int64_t num_thread, Interrupt& interrupt) {
  const LinkTable& table = network.links;
  // How much an origin reaches is known only after its search, so each task fills its own lists.
  struct OneOrigin {
    std::vector<NodeIndex> nodes;
    std::vector<double> node_costs;
    std::vector<std::int32_t> link_rows;
    std::vector<double> link_costs;
  };
  std::vector<OneOrigin> found(origins.size());
  run_batch(
      origins.size(), worker_count(num_thread), interrupt,
      [&] { return network.workspaces().take(static_cast<std::size_t>(table.node_count)); },
      [&](std::size_t i, LinkWorkspacePool::Lease& lease) {
        LinkSearchWorkspace& ws = *lease;
        ws.begin();
        seed_search(ws, origins.subspan(i, 1));
        SearchBounds bounds;
        // No stop flags are set, so the cut-off is the only bound given to this search.
        bounds.cut_off = cut_off;
        run_link_search<Direction::kForward>(table, weight, ws, bounds, &interrupt, kNoImprove);
        OneOrigin& mine = found[i];
        for (NodeIndex v : ws.reached()) {
          mine.nodes.push_back(v);
          mine.node_costs.push_back(ws.cost(v));
          // A zone may end a trip but not be passed through, so its outgoing links count only when
          // it is the origin.
          if (table.is_zone(v) && v != origins[i]) continue;
          const auto u = static_cast<std::size_t>(v);
          for (std::int64_t link = table.out_begin[u]; link < table.out_begin[u + 1]; ++link) {
            // Looks at every link out of the node, not just those on cheapest routes, so this cost
            // may exceed the label of the link's head. With cut_off 10 and a node at 7, a link of
            // weight 3 is kept at 10 and one of weight 4 is dropped.
            const double end_cost = ws.cost(v) + weight[static_cast<std::size_t>(link)];
            if (!(end_cost <= cut_off)) continue;
            mine.link_rows.push_back(table.row[static_cast<std::size_t>(link)]);
            mine.link_costs.push_back(end_cost);
          }
        }
      });
  Reach reach;
  reach.node_offsets.assign(1, 0);
  reach.link_offsets.assign(1, 0);
  // Joins in origin order, whichever worker finished first, and closes each origin's range by
  // pushing the size reached so far.
  for (OneOrigin& mine : found) {
    reach.nodes.insert(reach.nodes.end(), mine.nodes.begin(), mine.nodes.end());
    reach.node_costs.insert(reach.node_costs.end(), mine.node_costs.begin(), mine.node_costs.end());
    reach.link_rows.insert(reach.link_rows.end(), mine.link_rows.begin(), mine.link_rows.end());
    reach.link_costs.insert(reach.link_costs.end(), mine.link_costs.begin(), mine.link_costs.end());
    reach.node_offsets.push_back(static_cast<std::int64_t>(reach.nodes.size()));
    reach.link_offsets.push_back(static_cast<std::int64_t>(reach.link_rows.size()));
    // Drops the origin's lists once copied, rather than holding both copies until the end.
    mine = OneOrigin{};
  }
  return reach;
}

NearestFacility nearest_facility(const NetworkSnapshot& network, std::span<const double> weight,
                                 std::span<const NodeIndex> facilities, Interrupt& interrupt) {
  const LinkTable& table = network.links;
  const auto node_count = static_cast<std::size_t>(table.node_count);
  NearestFacility out;
  out.cost.assign(node_count, kInfinity);
  out.facility.assign(node_count, -1);
  LinkSearchWorkspace ws(node_count);
  ws.begin();
  // Seeded in order, so a facility listed twice keeps its first position.
  for (std::size_t f = 0; f < facilities.size(); ++f) {
    const NodeIndex v = facilities[f];
    // For facilities {4, 9, 4}, node 4 keeps position 0 and node 9 gets 1; the last entry is
    // skipped before it can overwrite the 0.
    if (ws.is_labelled(v)) continue;
    seed_search(ws, facilities.subspan(f, 1));
    out.facility[static_cast<std::size_t>(v)] = static_cast<std::int32_t>(f);
  }
  // In a backward search `from` lies nearer the facility, so `to` takes over its facility with
  // each better label. That keeps position and cost in step.
  auto carry_facility = [&](NodeIndex to, NodeIndex from, LinkIndex) {
    out.facility[static_cast<std::size_t>(to)] = out.facility[static_cast<std::size_t>(from)];
  };
  run_link_search<Direction::kBackward>(table, weight, ws, SearchBounds{}, &interrupt, carry_facility);
  // Nodes the search did not reach keep the +infinity and -1 assigned at the start.
  for (NodeIndex v : ws.reached()) out.cost[static_cast<std::size_t>(v)] = ws.cost(v);
  return out;
}

}  // namespace routelace::network
