// Yen's algorithm: the candidate queue, route costs and the spur passes.
#include "engine/yen.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/bidirectional.hpp"
#include "engine/dijkstra.hpp"
#include "engine/negative_weight.hpp"
#include "engine/weight_select.hpp"

namespace routelace {

namespace {

// Cost order with NaN after every number, so that the heap order stays a
// strict weak order whatever the link weights hold.
bool cost_before(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// The heap comparator: true when a is popped after b.
bool popped_after(const candidate_queue::Entry& a, const candidate_queue::Entry& b) {
  if (cost_before(b.cost, a.cost)) return true;
  if (cost_before(a.cost, b.cost)) return false;
  return b.route < a.route;
}

// The weight of u's first link to v in the forward view, 0.0 when there is
// none; u must have links there.
double first_link_weight(const CGraph& graph, const WeightView& forward, NodeId u, NodeId v) {
  auto u_index = graph.index_of(u);
  const IndexAdjacency& arcs = forward.arcs;
  if (!u_index || arcs.row_or_empty(static_cast<std::size_t>(*u_index)).empty())
    throw std::out_of_range("invalid unordered_map<K, T> key");
  auto v_index = graph.index_of(v);
  if (!v_index) return 0.0;
  for (const Arc& arc : arcs.row(static_cast<std::size_t>(*u_index)))
    if (arc.node == *v_index) return arc.weight;
  return 0.0;
}

// What dijkstra_all reports for target when searching from source with no
// cost bound, without assembling the paths of every other labelled node.
std::optional<candidate_queue::Entry> first_route(const CGraph& graph, const WeightView& index_view, NodeId source,
                                                  NodeId target, search_workspace& ws, Interrupt* interrupt) {
  if (source == target) return candidate_queue::Entry{0.0, NodeList{target}};
  run_dijkstra(graph, index_view, NodeList{source}, target, kInfinity, ws, Tracking::kPaths, interrupt);
  auto target_index = graph.index_of(target);
  if (!target_index || !(ws.dist[*target_index] < kInfinity)) return std::nullopt;
  NodeList route;
  for (NodeIndex walk = *target_index; walk != -1; walk = ws.pred[walk]) route.push_back(graph.node_at(walk));
  std::reverse(route.begin(), route.end());
  return candidate_queue::Entry{ws.dist[*target_index], std::move(route)};
}

struct SpurViews {
  const CGraph& graph;
  const WeightView& forward;
  const WeightView& reverse;
  NodeId target;
  Interrupt* interrupt;
};

// One spur pass over the route accepted last: for each spur node, block the
// links by which found routes with the same root leave it, search from it
// with the root before it blocked, and queue root + spur route.
void spur_pass(const SpurViews& views, const std::vector<NodeList>& found, candidate_queue& queue,
               BidirectionalWorkspace& ws) {
  const NodeList& last = found.back();
  BlockedNodes blocked_nodes;
  BlockedLinks blocked_links;
  // The root cost summed link by link, in the order path_cost adds them.
  double root_cost = 0.0;
  for (std::size_t i = 1; i < last.size(); ++i) {
    if (views.interrupt) views.interrupt->checkpoint();
    if (i > 1) root_cost += first_link_weight(views.graph, views.forward, last[i - 2], last[i - 1]);
    for (const NodeList& route : found)
      if (route.size() > i && std::equal(last.begin(), last.begin() + i, route.begin()))
        blocked_links.emplace(route[i - 1], route[i]);
    try {
      dis_and_path spur =
          bidirectional_dijkstra(views.graph, views.reverse, views.forward, NodeList{last[i - 1]}, views.target,
                                 kInfinity, blocked_nodes, blocked_links, ws, views.interrupt);
      double spur_cost = spur.cost[views.target];
      const NodeList& spur_route = spur.paths[views.target];
      if (spur_cost < kInfinity && !spur_route.empty()) {
        NodeList candidate(last.begin(), last.begin() + i);
        candidate.insert(candidate.end(), spur_route.begin() + 1, spur_route.end());
        queue.push(spur_cost + root_cost, std::move(candidate));
      }
    } catch (const NegativeWeightError&) {
      throw;
    } catch (const std::exception&) {
      // Deliberate: a failed spur search only means this spur node yields no
      // candidate; the enumeration goes on with the next one. An
      // interruption is no std::exception and ends the enumeration.
    }
    blocked_nodes.insert(last[i - 1]);
  }
}

}  // namespace

bool candidate_queue::push(double cost, NodeList route) {
  if (!queued_.insert(route).second) return false;
  heap_.push_back(Entry{cost, std::move(route)});
  std::push_heap(heap_.begin(), heap_.end(), popped_after);
  return true;
}

candidate_queue::Entry candidate_queue::pop() {
  std::pop_heap(heap_.begin(), heap_.end(), popped_after);
  Entry top = std::move(heap_.back());
  heap_.pop_back();
  queued_.erase(top.route);
  return top;
}

double path_cost(const CGraph& graph, const WeightView& forward, const NodeList& route) {
  double cost = 0.0;
  for (std::size_t i = 1; i < route.size(); ++i) cost += first_link_weight(graph, forward, route[i - 1], route[i]);
  return cost;
}

std::vector<NodeList> k_shortest_paths(const GraphAlgorithms& graph, NodeId source, NodeId target, std::int32_t num,
                                       const std::string& weight_name,
                                       const std::function<void(std::size_t)>& announce_row_count,
                                       Interrupt* interrupt) {
  if (num < 0) throw std::invalid_argument("num must not be negative, got " + std::to_string(num));
  if (!graph.is_links_key(source)) throw std::runtime_error("source node not in graph");
  if (!graph.is_links_key(target)) throw std::runtime_error("target node not in graph");
  WeightView forward = select_out_adjacency(graph, weight_name);
  WeightView reverse = select_in_adjacency(graph, weight_name);
  WeightView index_view = select_index_adjacency(graph, weight_name);
  announce_row_count(index_view.arcs.row_count());

  const auto wanted = static_cast<std::size_t>(num);
  const SpurViews views{graph, forward, reverse, target, interrupt};
  std::vector<NodeList> found;
  candidate_queue queue;
  WorkspacePool::Lease lease = graph.lease_workspace();
  for (;;) {
    if (found.empty()) {
      auto first = first_route(graph, index_view, source, target, lease->search, interrupt);
      if (!first) throw std::runtime_error("Target node is unreachable");
      queue.push(first->cost, std::move(first->route));
    } else {
      spur_pass(views, found, queue, lease->bidirectional);
    }
    if (queue.empty()) break;
    found.push_back(queue.pop().route);
    if (found.size() >= wanted) break;
  }
  if (found.size() > wanted) found.resize(wanted);
  return found;
}

}  // namespace routelace
