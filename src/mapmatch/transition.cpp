/*
 * Builds the transition columns from routes held in a result cache. Rows are first grouped by seq,
 * then each pair of neighbouring groups is one unit of parallel work. For each candidate pairing,
 * a route is looked up between the two tail nodes, reduced to its cost and the nodes next to its
 * ends, and passed through the connection rules to give rt and gap. The threads share the groups,
 * graph and cache for reading and write to separate ranges of the columns. In temporary-cache mode
 * the fill has to finish before the loop starts reading.
 */
#include "mapmatch/transition.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>

#include "batch/batch_scheme.hpp"
#include "mapmatch/cache_fill.hpp"
#include "mapmatch/connection_rules.hpp"

namespace routelace {

// Seqs 3, 3, 5 give begin {0, 2, 3}, that is two groups, the last entry closing the final one.
// Empty input leaves begin as {0}, so group_count() is 0 rather than wrapping below zero.
CandidateGroups group_candidates(std::vector<CandidateRow> rows) {
  auto by_seq = [](const CandidateRow& a, const CandidateRow& b) { return a.seq < b.seq; };
  // Matchers hand their candidates over point by point already.
  if (!std::is_sorted(rows.begin(), rows.end(), by_seq)) std::stable_sort(rows.begin(), rows.end(), by_seq);
  CandidateGroups groups;
  groups.begin.push_back(0);
  for (std::size_t i = 1; i < rows.size(); ++i)
    if (rows[i].seq != rows[i - 1].seq) groups.begin.push_back(i);
  if (!rows.empty()) groups.begin.push_back(rows.size());
  groups.rows = std::move(rows);
  return groups;
}

namespace {

// What the classification needs of a route: its cost and the nodes next to
// both ends. cost -1.0 with no nodes stands for "no route"; node_count only
// tells one node from two or more.
struct Route {
  double cost;
  std::size_t node_count;
  NodeId second;
  NodeId second_to_last;
};
constexpr Route kNoRoute{-1.0, 0, 0, 0};

// Holds references only, so it must not outlive the arguments of transition_loop. One instance
// serves the whole team, which is possible because its methods are const and change nothing.
struct RouteSource {
  const CGraph& graph;
  const ResultCache& routes;
  bool direct_links;
  std::optional<std::uint32_t> weight_id;
  const std::string& weight_name;

  const SearchTree* entry_of(NodeId origin) const {
    auto entry = routes.find(origin);
    return entry == routes.end() ? nullptr : &entry->second;
  }

  // The direct link is tried before the null check on entry, so a tail without a cached search can
  // still reach a neighbouring node.
  Route lookup(const SearchTree* entry, NodeId tail, NodeId head) const {
    if (direct_links) {
      if (const LinkRecord* link = graph.find_ordinary_link(tail, head)) {
        std::optional<double> weight;
        if (weight_id) weight = graph.find_attribute(*link, *weight_id);
        // An attribute name the graph does not know leaves weight_id empty and ends here too, at
        // the first direct link met; no default weight is substituted.
        if (!weight) throw std::runtime_error("Missing weight '" + weight_name + "' in edge");
        return {*weight, 2, head, tail};
      }
    }
    if (!entry) return kNoRoute;
    std::optional<CachedRoute> found = find_cached_route(graph, *entry, head);
    if (!found) return kNoRoute;
    // The entry's origin is the tail: an override's path is [tail, head].
    if (found->override_position != -1) return {found->cost, 2, head, tail};
    return tree_route(*entry, found->tree_position, found->cost);
  }

  // The ends of a tree path without assembling it. The node count is only
  // told apart as one node (the origin) or more.
  Route tree_route(const SearchTree& entry, std::int32_t position, double cost) const {
    const std::int32_t* pred = entry.pred.data();
    std::int32_t before = pred[position];
    // The zeros are fillers, not node ids: classify tests node_count before comparing them, so a
    // candidate at node 0 cannot match by accident.
    if (before == -1) return {cost, 1, 0, 0};
    // Climbs until the parent is the origin, whose own pred is -1. For positions 0, 4, 7, 9 from
    // origin to head, first_hop stops at 4 and before is 7. The return above guarantees that
    // position has a parent, so pred is not indexed with -1.
    std::int32_t first_hop = position;
    while (pred[pred[first_hop]] != -1) first_hop = pred[first_hop];
    return {cost, 2, entry.node_at(graph, first_hop), entry.node_at(graph, before)};
  }
};

struct Transition {
  double rt;
  double gap;
};

Transition classify(const CandidateRow& p, const CandidateRow& q, const Route& route, double gps_distance,
                    double not_conn_cost) {
  // Only a route that leaves along P itself counts; one that enters Q's tail
  // through Q's head runs against Q.
  const bool two_or_more = route.node_count >= 2;
  const LanecastConnection c = lanecast_connection(
      p, q, {route.cost, two_or_more && route.second == p.to_node, two_or_more && route.second_to_last == q.to_node});
  // An unjoined pair gets the same cost in both columns; a joined one travelling 120 against a GPS
  // distance of 100 gets rt 120 and gap 20.
  if (!c.joined) return {not_conn_cost, not_conn_cost};
  return {c.travelled, std::fabs(c.travelled - gps_distance)};
}

void compute_pair(const RouteSource& source, const CandidateGroups& groups, std::size_t j, double gps_distance,
                  double not_conn_cost, std::size_t out, TransitionColumns& columns) {
  const CandidateRow* a_begin = groups.rows.data() + groups.begin[j];
  const CandidateRow* a_end = groups.rows.data() + groups.begin[j + 1];
  const CandidateRow* b_begin = a_end;
  const CandidateRow* b_end = groups.rows.data() + groups.begin[j + 2];
  for (const CandidateRow* p = a_begin; p != a_end; ++p) {
    // Looked up once per P, since its routes to every Q start at the same tail.
    const SearchTree* entry = source.entry_of(p->from_node);
    for (const CandidateRow* q = b_begin; q != b_end; ++q, ++out) {
      Route route = source.lookup(entry, p->from_node, q->from_node);
      Transition result = classify(*p, *q, route, gps_distance, not_conn_cost);
      columns.f[out] = p->seq;
      columns.t[out] = q->seq;
      columns.fl[out] = p->single_link_id;
      columns.tl[out] = q->single_link_id;
      columns.gap[out] = result.gap;
      columns.rt[out] = result.rt;
    }
  }
}

}  // namespace

TransitionColumns transition_loop(const CGraph& graph, const CandidateGroups& groups, const GpsDistances& gps_distances,
                                  const ResultCache& routes, bool direct_links, const std::string& weight_name,
                                  double not_conn_cost, std::int64_t num_thread, Interrupt& interrupt) {
  TransitionColumns columns;
  const std::size_t group_count = groups.group_count();
  if (group_count < 2) return columns;
  const std::size_t pair_count = group_count - 1;

  // Each pair owns the output range [offsets[j], offsets[j + 1]).
  std::vector<std::uint64_t> offsets(pair_count + 1, 0);
  // Groups of 2, 3 and 4 candidates give offsets 0, 6, 18.
  for (std::size_t j = 0; j < pair_count; ++j) {
    std::uint64_t a_size = groups.begin[j + 1] - groups.begin[j];
    std::uint64_t b_size = groups.begin[j + 2] - groups.begin[j + 1];
    offsets[j + 1] = offsets[j] + a_size * b_size;
  }
  const std::size_t row_total = offsets[pair_count];
  // Sized before the team starts, because the threads write by index and a resize among them would
  // move the storage.
  columns.f.assign(row_total, -1);
  columns.t.assign(row_total, -1);
  columns.fl.assign(row_total, -1);
  columns.tl.assign(row_total, -1);
  columns.gap.assign(row_total, not_conn_cost);
  columns.rt.assign(row_total, not_conn_cost);

  const RouteSource source{graph, routes, direct_links, graph.attribute_id(weight_name), weight_name};
  const std::int64_t team =
      std::min<std::int64_t>({std::max<std::int64_t>(num_thread, 1), static_cast<std::int64_t>(pair_count),
                              static_cast<std::int64_t>(hardware_threads())});
  const auto signed_pairs = static_cast<std::int64_t>(pair_count);

  std::atomic<bool> failed{false};
  std::exception_ptr first_failure;
#pragma omp parallel for schedule(dynamic, 1) num_threads(static_cast <int>(team))
  for (std::int64_t j = 0; j < signed_pairs; ++j) {
    // After a failure the remaining pairs are skipped, not computed.
    if (failed.load(std::memory_order_relaxed)) continue;
    // An exception may not leave an OpenMP region, so an interruption or a missing weight is
    // caught here and carried out through first_failure.
    try {
      interrupt.checkpoint();
      auto pair = static_cast<std::size_t>(j);
      // Keyed by the earlier point's seq; without an entry the distance is 0.0 and gap equals the
      // magnitude of the travelled distance.
      auto gps = gps_distances.find(groups.rows[groups.begin[pair]].seq);
      double gps_distance = gps == gps_distances.end() ? 0.0 : gps->second;
      compute_pair(source, groups, pair, gps_distance, not_conn_cost, offsets[pair], columns);
    } catch (...) {
      bool expected = false;
      // Only the thread that raises the flag writes the failure.
      if (failed.compare_exchange_strong(expected, true)) first_failure = std::current_exception();
    }
  }
  // The parallel loop ends in a barrier, so no thread can still be writing first_failure here.
  if (first_failure) std::rethrow_exception(first_failure);
  return columns;
}

TransitionColumns lanecast_transitions(const GraphAlgorithms& graph, LanecastCaches& caches,
                                       std::vector<CandidateRow> rows, const GpsDistances& gps_distances,
                                       const TransitionSettings& settings, Interrupt& interrupt) {
  // Grouping comes first because it takes over the rows, and the fill then reads them from groups.
  // The cut_off setting goes only to that fill, so it does not limit routes taken from the global
  // cache.
  CandidateGroups groups = group_candidates(std::move(rows));
  if (!settings.use_global_cache)
    fill_temp_cache(graph, caches.temp_cache_result, groups.rows, settings.cut_off, settings.weight_name,
                    settings.num_thread, interrupt);
  const ResultCache& routes = settings.use_global_cache ? caches.global_cache_result : caches.temp_cache_result;
  return transition_loop(graph, groups, gps_distances, routes, !settings.use_global_cache, settings.weight_name,
                         settings.not_conn_cost, settings.num_thread, interrupt);
}

}  // namespace routelace
