// The flow-state layout and the few sums every solver needs.
#include "assignment/problem.hpp"

#include <algorithm>
#include <numeric>

namespace routelace::assignment {

// Fixes where each class's flows sit in the flat state vector, and weights those flows by pce into
// one total per link.
double DemandClass::total_demand() const { return std::accumulate(demand.begin(), demand.end(), 0.0); }

StateLayout::StateLayout(const Problem& problem)
    : links(problem.link_count()), classes(problem.classes.size()), selection(problem.has_selection()) {
  size = classes * links;
  if (!selection) return;
  std::size_t od_total = 0;
  for (const DemandClass& demand_class : problem.classes) {
    // The offset is taken before the class's own pairs are added: classes with 3 and 5 pairs start
    // at 0 and 3, and od_total ends at 8.
    od_offset.push_back(od_total);
    od_total += demand_class.od_count();
  }
  size = 2 * classes * links + od_total;
}

void total_flow(const Problem& problem, const StateLayout& layout, std::span<const double> state,
                std::span<double> out) {
  // Cleared first because the class loop only adds to out.
  std::fill(out.begin(), out.end(), 0.0);
  for (std::size_t c = 0; c < layout.classes; ++c) {
    const double pce = problem.classes[c].pce;
    const double* flow = state.data() + layout.class_flow(c);
    for (std::size_t a = 0; a < layout.links; ++a) out[a] += pce * flow[a];
  }
}

}  // namespace routelace::assignment
