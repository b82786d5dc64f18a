// An assignment problem as the solvers read it: the network snapshot, the
// links' delay functions, the demand classes and the optional select-link
// set, all in dense indices and link order. The binding validates everything
// before it builds one; nothing here changes while a solver runs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "assignment/vdf.hpp"
#include "network/network_snapshot.hpp"

namespace routelace::assignment {

using network::LinkIndex;
using network::LinkTable;

class CustomizableTrees;

// One class of travellers: its OD table (origins, each with a run of
// destinations and their demand), its passenger-car equivalent, and the
// fixed part of its generalized cost per link (toll and distance terms).
struct DemandClass {
  std::vector<NodeIndex> origin;
  std::vector<std::int64_t> destination_begin;  // origin.size() + 1 entries
  std::vector<NodeIndex> destination;
  std::vector<double> demand;
  double pce = 1.0;
  std::vector<double> fixed_cost;  // per link, link order

  std::size_t od_count() const { return destination.size(); }
  double total_demand() const;
};

struct Problem {
  std::shared_ptr<const network::NetworkSnapshot> network;
  LinkDelays delays;
  std::vector<DemandClass> classes;
  std::vector<std::uint8_t> selected;  // per link; empty: no select-link analysis
  // When set, all-or-nothing loads take their trees from this customizable
  // hierarchy of the network (customizable_tree.hpp); null: Dijkstra trees.
  std::shared_ptr<const CustomizableTrees> hierarchy;

  const network::LinkTable& links() const { return network->links; }
  std::size_t link_count() const { return network->links.link_count(); }
  bool has_selection() const { return !selected.empty(); }
};

// Where each part of a flow state lives in one flat vector, so that the
// convex combinations of the link-based methods treat all parts alike: the
// link flows of every class (vehicles), then, with a selection, the link
// flows and the OD table of the demand that uses a selected link.
struct StateLayout {
  std::size_t links = 0;
  std::size_t classes = 0;
  bool selection = false;
  std::vector<std::size_t> od_offset;  // per class, into the selected OD block
  std::size_t size = 0;

  explicit StateLayout(const Problem& problem);
  std::size_t class_flow(std::size_t c) const { return c * links; }
  std::size_t selected_flow(std::size_t c) const { return (classes + c) * links; }
  std::size_t selected_od(std::size_t c) const { return 2 * classes * links + od_offset[c]; }
};

// Total flows in passenger-car units: the sum over classes of pce times flow.
void total_flow(const Problem& problem, const StateLayout& layout, std::span<const double> state,
                std::span<double> out);

}  // namespace routelace::assignment
