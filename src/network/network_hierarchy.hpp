// The hierarchy engine of a network: a contraction hierarchy of one weight,
// built from the snapshot with dense node indices as its node IDs and the
// zones as its centroids, so that zones keep their one meaning (trip ends
// that no route passes through). Routes come back as caller rows: between
// two consecutive nodes of an unpacked route, the cheapest parallel link.
// Immutable once built and safe to query from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/interrupt.hpp"
#include "hierarchy/contraction_hierarchy.hpp"
#include "hierarchy/snapshot.hpp"
#include "network/network_queries.hpp"

namespace routelace::network {

class NetworkHierarchy {
 public:
  // Contracts the weight `weight_name` (a weight of the network) on
  // num_thread threads, stopping at the interrupt. Links of infinite weight
  // are closed and left out.
  NetworkHierarchy(std::shared_ptr<const NetworkSnapshot> network, const std::string& weight_name,
                   std::int64_t num_thread, Interrupt& interrupt);

  // The hierarchy `data` (checked in itself already, as loading a state
  // does) for the weight `weight_name` of network, checked against it: one
  // node per network node with the IDs 0 .. n - 1, the zones as centroids,
  // and every link of the hierarchy a link the network keeps for the weight,
  // at that weight. Throws std::invalid_argument naming the first fault.
  NetworkHierarchy(std::shared_ptr<const NetworkSnapshot> network, const std::string& weight_name, HierarchyData data);

  const NetworkSnapshot& network() const { return *network_; }
  const HierarchyData& hierarchy_data() const { return hierarchy_->data(); }
  const std::string& weight_name() const { return weight_name_; }
  std::span<const double> weight() const { return weight_; }

  // The cost, nodes and caller rows of the cheapest route origin ->
  // destination (+infinity, no nodes and no rows when there is none). One
  // point query, on the calling thread: it lasts microseconds, so it takes no
  // interrupt.
  struct OneRoute {
    double cost;
    NodeList nodes;
    std::vector<std::int32_t> rows;
  };
  OneRoute route(NodeIndex origin, NodeIndex destination) const;
  // As find_routes on the network: routes by point queries on the hierarchy;
  // costs alone (with_links false) by one small table per distinct origin
  // (its destinations' backward searches and one forward search), which
  // saves a forward search per pair that shares its origin.
  RouteSet routes(std::span<const NodeIndex> origins, std::span<const NodeIndex> destinations, bool with_links,
                  std::int64_t num_thread, Interrupt& interrupt) const;
  // As shortest_tree on the network. The costs come from one PHAST sweep of
  // the hierarchy, and each node's predecessor from one pass over the links
  // in tail order: the tail that reaches it cheapest. Where that tail costs
  // as much as the node (a link of weight 0, as far as doubles tell), such
  // choices could form a cycle, and the network's search gives the tree.
  ShortestTree tree(NodeIndex origin, Interrupt& interrupt) const;
  // As nearest_facility on the network, by a backward PHAST of the
  // hierarchy (hierarchy_nearest.cpp): between facilities of equal cost a
  // node may name another one than the network's search does.
  NearestFacility nearest(std::span<const NodeIndex> facilities, Interrupt& interrupt) const;
  // The origins x destinations cost table (row-major), +infinity where
  // unreachable, by bucket many-to-many on num_thread threads.
  void cost_table(std::span<const NodeIndex> origins, std::span<const NodeIndex> destinations, std::int64_t num_thread,
                  Interrupt& interrupt, std::span<double> cells) const;

 private:
  // Fills kept_begin_ and kept_; returns the hierarchy's graph snapshot.
  GraphSnapshot keep_cheapest_links();
  // The weight of the kept link tail -> head, or nullopt when there is none.
  std::optional<double> kept_weight(std::size_t tail, std::uint32_t head) const;
  // Throws unless data fits the network as the constructor from data says.
  void check_fits(const HierarchyData& data) const;
  // The costs of the pairs into costs, by origin groups on block_costs.
  void grouped_costs(std::span<const NodeIndex> origins, std::span<const NodeIndex> destinations,
                     std::int64_t num_thread, Interrupt& interrupt, std::span<double> costs) const;
  // The caller rows of the links between consecutive nodes of an unpacked route.
  std::vector<std::int32_t> rows_along(const NodeList& nodes) const;

  std::shared_ptr<const NetworkSnapshot> network_;
  std::string weight_name_;
  std::span<const double> weight_;
  std::unique_ptr<const ContractionHierarchy> hierarchy_;
  // The links the hierarchy was built from, one per (tail, head): the
  // cheapest of parallel links, by tail (kept_begin, node_count + 1 entries).
  // Compact, so that turning a route's nodes into rows misses the caches
  // twice per link rather than once per column of the link table.
  struct KeptLink {
    NodeIndex head;
    std::int32_t row;
    double weight;
  };
  std::vector<std::uint32_t> kept_begin_;
  std::vector<KeptLink> kept_;
};

}  // namespace routelace::network
