// Routes of many origin-destination pairs in one call, laid end to end, for
// callers that need a route per step of a long sequence (a matched trace):
// one call instead of one per pair, and one flat array instead of a list per
// route.
#include <cassert>

#include "hierarchy/contraction_hierarchy.hpp"

namespace routelace {

void ContractionHierarchy::shortest_paths(const NodeList& starts, const NodeList& ends, std::vector<double>& costs,
                                          NodeList& nodes, std::vector<std::int64_t>& offsets,
                                          Interrupt* interrupt) const {
  assert(starts.size() == ends.size() && "pair lists of different lengths");
  // Every node first, so that an unknown one refuses the call before any work.
  for (std::size_t i = 0; i < starts.size(); ++i) {
    checked_index(starts[i]);
    checked_index(ends[i]);
  }
  Interrupt& stop = interrupt_or_never(interrupt);
  costs.assign(starts.size(), 0.0);
  nodes.clear();
  offsets.assign(1, 0);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    stop.checkpoint();
    auto [cost, route] = shortest_path(starts[i], ends[i]);
    costs[i] = cost;
    nodes.insert(nodes.end(), route.begin(), route.end());
    offsets.push_back(static_cast<std::int64_t>(nodes.size()));
  }
}

}  // namespace routelace
