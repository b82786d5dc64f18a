// The measures that every method reports the same way.
#include "assignment/solver.hpp"

namespace routelace::assignment {

// Derives times, costs and gap records from a flow state. Classes are first combined into
// passenger-car totals for the delay functions, whereas experienced cost is summed over each
// class's own vehicle flows.
std::vector<double> link_times(const Problem& problem, std::span<const double> state) {
  const StateLayout layout(problem);
  std::vector<double> flow(layout.links), time(layout.links);
  total_flow(problem, layout, state, flow);
  problem.delays.times(flow, time);
  return time;
}

double experienced_cost(const Problem& problem, const StateLayout& layout, std::span<const double> state,
                        std::span<const double> link_time) {
  double total = 0.0;
  for (std::size_t c = 0; c < layout.classes; ++c) {
    const double* flow = state.data() + layout.class_flow(c);
    const std::vector<double>& fixed = problem.classes[c].fixed_cost;
    for (std::size_t a = 0; a < layout.links; ++a) total += flow[a] * (link_time[a] + fixed[a]);
  }
  return total;
}

double beckmann_objective(const Problem& problem, std::span<const double> state) {
  const StateLayout layout(problem);
  std::vector<double> flow(layout.links);
  total_flow(problem, layout, state, flow);
  double objective = problem.delays.integral_sum(flow);
  for (std::size_t c = 0; c < layout.classes; ++c) {
    const double* class_flow = state.data() + layout.class_flow(c);
    const DemandClass& demand_class = problem.classes[c];
    // Weighting the fixed cost by pce makes the objective's derivative in a class's link flow pce
    // * (time + fixed cost), so a class's cheapest paths do not depend on its pce.
    for (std::size_t a = 0; a < layout.links; ++a)
      objective += demand_class.pce * demand_class.fixed_cost[a] * class_flow[a];
  }
  return objective;
}

// Both costs must cover the same demand at the same link costs. Experienced 110, shortest 100 and
// demand 20 give a relative gap of 10 / 110, about 0.091, and an average excess of 0.5. A zero
// denominator yields 0 instead of a division.
IterationRecord measure(const Problem& problem, std::int32_t iteration, double experienced, double shortest,
                        double step, double seconds) {
  double demand = 0.0;
  for (const DemandClass& demand_class : problem.classes) demand += demand_class.total_demand();
  const double excess = experienced - shortest;
  return {iteration, experienced > 0.0 ? excess / experienced : 0.0, demand > 0.0 ? excess / demand : 0.0, step,
          seconds};
}

}  // namespace routelace::assignment
