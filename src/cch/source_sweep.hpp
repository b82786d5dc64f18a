// One-to-all costs of the ordinary nodes, by rank, into scratch a caller
// keeps across many starts: the sweep of single_source_costs without its
// per-call allocations, its thread pool and its zone ends, for callers that
// run thousands of sweeps on their own threads (the assignment's trees).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cch/endpoints.hpp"
#include "cch/query.hpp"

namespace routelace::cch {

// The sweep itself: fills dist (rank_count entries) with the cost from start
// to every ordinary node by rank, +inf where unreachable, using ws as scratch
// (left clean), and returns the start's labels, which a caller needs for the
// zone ends.
StartLabels sweep_costs_by_rank(const Topology& topology, const Metric& metric, QueryWorkspace& ws, std::int32_t start,
                                std::vector<double>& dist);

class SourceSweep {
 public:
  explicit SourceSweep(const Topology& topology);

  // The cost from start (a node index, a zone or not) to every ordinary node,
  // indexed by rank, +inf where unreachable. A zone start leaves through its
  // own links only. The span stays valid until the next call.
  std::span<const double> costs_by_rank(const Metric& metric, std::int32_t start);

 private:
  const Topology& topology_;
  QueryWorkspace workspace_;
  std::vector<double> dist_;
};

}  // namespace routelace::cch
