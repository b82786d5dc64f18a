// Point-to-point queries: a bidirectional upward search with stall-on-demand
// between the seeds of a start and the target terms of an end, and the
// unpacking of the route it finds into links of the graph.
#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "hierarchy/contraction_hierarchy.hpp"

namespace routelace {

namespace {

// The arc a -> b by positions: an upward arc of a when b ranks higher,
// otherwise a downward arc of b. Validation guarantees it for every shortcut
// half and every parent link a search records.
const HierarchyArc& find_arc(const HierarchyData& data, std::uint32_t a, std::uint32_t b) {
  const HierarchyArc* arc = arc_between(data, a, b);
  if (arc == nullptr) throw std::logic_error("contraction hierarchy arc missing");
  return *arc;
}

// Appends the graph indices of the links that arc a -> b stands for, after a.
void unpack_arc(const HierarchyData& data, std::uint32_t a, std::uint32_t b, std::vector<std::int32_t>& route) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{a, b}};
  while (!stack.empty()) {
    auto [tail, head] = stack.back();
    stack.pop_back();
    const HierarchyArc& arc = find_arc(data, tail, head);
    if (arc.middle < 0) {
      route.push_back(data.graph_index[head]);
      continue;
    }
    auto middle = static_cast<std::uint32_t>(arc.middle);
    stack.push_back({middle, head});
    stack.push_back({tail, middle});
  }
}

}  // namespace

std::int32_t ContractionHierarchy::checked_index(NodeId node_id) const {
  auto found = data_.index_of(node_id);
  if (!found) {
    std::ostringstream message;
    message << "node " << node_id << " is not in the graph";
    throw std::invalid_argument(message.str());
  }
  return *found;
}

namespace {

// The bidirectional search on seeded sides, alternating to the side with the
// smaller next cost, until neither side can still beat `best`. Lowers best
// and sets meet to the position where the two halves of a better route join.
template <bool kParents>
void meet_search(const HierarchyData& data, HierarchyQueryWorkspace& ws, double& best, std::int32_t& meet) {
  const SideArcs forward = forward_arcs(data);
  const SideArcs backward = backward_arcs(data);
  for (;;) {
    double forward_min = ws.forward.heap.empty() ? kInfinity : ws.forward.heap.top().cost;
    double backward_min = ws.backward.heap.empty() ? kInfinity : ws.backward.heap.top().cost;
    // Neither side can still find anything shorter.
    if (!(std::min(forward_min, backward_min) < best)) break;
    std::uint32_t at = 0;
    double cost = 0.0;
    const bool is_forward = forward_min <= backward_min;
    if (is_forward) {
      if (!settle_next<kParents>(ws.forward, forward, kInfinity, at, cost)) continue;
    } else {
      if (!settle_next<kParents>(ws.backward, backward, kInfinity, at, cost)) continue;
    }
    double through = cost + (is_forward ? ws.backward.dist[at] : ws.forward.dist[at]);
    if (through < best) {
      best = through;
      meet = static_cast<std::int32_t>(at);
    }
  }
}

}  // namespace

ContractionHierarchy::PointResult ContractionHierarchy::point_search(const StartSet& start, const EndTerms& end,
                                                                     HierarchyQueryWorkspace& ws,
                                                                     bool with_route) const {
  const std::size_t count = data_.rank_total();
  ws.forward.prepare(count);
  ws.backward.prepare(count);
  PointResult result;
  for (auto [at, cost] : start.seeds) ws.forward.seed(at, cost);
  if (end.end >= 0 && !end.centroid) ws.backward.seed(static_cast<std::uint32_t>(data_.position[end.end]), 0.0);
  for (const TailTerm& tail : end.tails) {
    if (data_.is_centroid(tail.node)) {
      double through = start.chain_cost(tail.node) + tail.weight;
      if (through < result.cost) result = {through, -1, tail.node, tail.node};
    } else if (tail.weight < kInfinity) {
      ws.backward.seed(static_cast<std::uint32_t>(data_.position[tail.node]), tail.weight);
    }
  }
  double best = result.cost;
  std::int32_t meet = -1;
  if (with_route)
    meet_search<true>(data_, ws, best, meet);
  else
    meet_search<false>(data_, ws, best, meet);
  if (meet >= 0) result = {best, meet, -1, -1};
  return result;
}

double ContractionHierarchy::ordinary_cost(std::uint32_t from, std::uint32_t to, HierarchyQueryWorkspace& ws) const {
  const std::size_t count = data_.rank_total();
  ws.forward.prepare(count);
  ws.backward.prepare(count);
  ws.forward.seed(from, 0.0);
  ws.backward.seed(to, 0.0);
  double best = kInfinity;
  std::int32_t meet = -1;
  meet_search<false>(data_, ws, best, meet);
  return best;
}

double ContractionHierarchy::shortest_path_cost(NodeId start, NodeId end) const {
  std::int32_t start_index = checked_index(start);
  std::int32_t end_index = checked_index(end);
  if (start == end) return 0.0;
  PooledWorkspace ws(pool_);
  if (!data_.is_centroid(start_index) && !data_.is_centroid(end_index))
    return ordinary_cost(static_cast<std::uint32_t>(data_.position[start_index]),
                         static_cast<std::uint32_t>(data_.position[end_index]), *ws);
  StartSet seeds = make_start_set(data_, start_index, nullptr);
  EndTerms terms = make_end_terms(data_, end_index);
  return point_search(seeds, terms, *ws, false).cost;
}

std::pair<double, NodeList> ContractionHierarchy::shortest_path(NodeId start, NodeId end) const {
  std::int32_t start_index = checked_index(start);
  std::int32_t end_index = checked_index(end);
  if (start == end) return {0.0, NodeList{start}};
  StartSet seeds = make_start_set(data_, start_index, nullptr);
  EndTerms terms = make_end_terms(data_, end_index);
  PooledWorkspace ws(pool_);
  PointResult found = point_search(seeds, terms, *ws, true);
  if (!(found.cost < kInfinity)) return {found.cost, NodeList{}};
  return {found.cost, unpack_route(seeds, end_index, found, *ws)};
}

NodeList ContractionHierarchy::unpack_route(const StartSet& start, std::int32_t end_index, const PointResult& found,
                                            HierarchyQueryWorkspace& ws) const {
  std::vector<std::int32_t> route;
  if (found.meet < 0) {
    route = chain_route(start, found.chain_tail);
  } else {
    // Upward half: from the meeting node back to a seed, then forwards.
    std::vector<std::uint32_t> up;
    for (std::int32_t at = found.meet; at >= 0; at = ws.forward.parent[at])
      up.push_back(static_cast<std::uint32_t>(at));
    std::reverse(up.begin(), up.end());
    route = chain_route(start, data_.graph_index[up.front()]);
    for (std::size_t k = 1; k < up.size(); ++k) unpack_arc(data_, up[k - 1], up[k], route);
    // Downward half: from the meeting node along the backward parents.
    auto at = static_cast<std::uint32_t>(found.meet);
    for (std::int32_t next = ws.backward.parent[at]; next >= 0; next = ws.backward.parent[at]) {
      unpack_arc(data_, at, static_cast<std::uint32_t>(next), route);
      at = static_cast<std::uint32_t>(next);
    }
  }
  if (data_.is_centroid(end_index)) route.push_back(end_index);
  NodeList ids;
  ids.reserve(route.size());
  for (std::int32_t index : route) ids.push_back(data_.node_ids[index]);
  return ids;
}

}  // namespace routelace
