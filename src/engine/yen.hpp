// Yen's k shortest loopless paths. The first route comes from the index-based
// Dijkstra search; every further route joins a root (a prefix of the route
// accepted last) to a spur route found by the bidirectional kernel while the
// root's nodes and the links that would repeat a found route are blocked.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/interrupt.hpp"
#include "common/types.hpp"
#include "engine/graph_algorithms.hpp"

namespace routelace {

// Candidate routes by cost, then by the route as a sequence of node IDs
// (a proper prefix counts as smaller). An equal route already queued is
// refused, so the queue never holds a route twice.
class candidate_queue {
 public:
  struct Entry {
    double cost;
    NodeList route;
  };

  // Returns false, changing nothing, when an equal route is queued.
  bool push(double cost, NodeList route);
  bool empty() const { return heap_.empty(); }
  // Removes and returns the top entry; the queue must not be empty.
  Entry pop();

 private:
  std::vector<Entry> heap_;
  std::set<NodeList> queued_;
};

// Cost of a route read from a forward view: for each consecutive pair (u, v)
// the weight of u's first link to v, nothing when u has no link to v. A route
// of one node costs 0.0. A node u with no links in the view raises
// std::out_of_range "invalid unordered_map<K, T> key".
double path_cost(const CGraph& graph, const WeightView& forward, const NodeList& route);

// Up to num loopless routes from source to target, cheapest first. Raises
// std::invalid_argument for a negative num, then std::runtime_error "source
// node not in graph" / "target node not in graph" for nodes that are not keys
// of the ordinary link map, and "Target node is unreachable" when no first
// route exists (also for num 0, which otherwise returns nothing). Before any
// search it hands the row count of the selected index view to
// announce_row_count. Errors inside a spur search only drop that spur's
// candidate, except a negative link weight, which is raised. With an
// interrupt, the spur passes stop with Interrupted once a stop is requested.
std::vector<NodeList> k_shortest_paths(const GraphAlgorithms& graph, NodeId source, NodeId target, std::int32_t num,
                                       const std::string& weight_name,
                                       const std::function<void(std::size_t)>& announce_row_count,
                                       Interrupt* interrupt = nullptr);

}  // namespace routelace
