// The elimination-tree walk shared by the queries, and the unpacking of arc
// slots into links. Internal to the customizable hierarchy's queries.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "cch/endpoints.hpp"
#include "cch/query.hpp"

namespace routelace::cch {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

struct WalkSeed {
  std::int32_t rank;
  double cost;
};

// Labels the ancestors of the seeds in rank order through upward slots
// (forward) or downward slots (backward); ranks above `bound` are not
// expanded. A seed's slot entry is -1 - (its index in seeds). The path is
// left in `path` (ascending) for the caller to read and then to reset.
void walk(const Topology& topology, const Metric& metric, std::span<const WalkSeed> seeds, bool forward, double bound,
          std::vector<double>& dist, std::vector<std::int32_t>& slot, std::vector<std::int32_t>& path,
          std::vector<std::uint8_t>& on_path);

// The same labels without the slots that gave them, for queries that need
// costs only.
void walk_costs(const Topology& topology, const Metric& metric, std::span<const WalkSeed> seeds, bool forward,
                double bound, std::vector<double>& dist, std::vector<std::int32_t>& path,
                std::vector<std::uint8_t>& on_path);

void reset(std::vector<double>& dist, std::vector<std::int32_t>& path, std::vector<std::uint8_t>& on_path);

// Seeds of the ordinary chain entries, with the entry of each.
void start_seeds(const Topology& topology, const StartLabels& labels, std::vector<WalkSeed>& seeds,
                 std::vector<std::int32_t>& entries);

// Appends the links that slot stands for, in route order.
void unpack_slot(const Topology& topology, const Metric& metric, std::int32_t slot, std::vector<std::int32_t>& links);

// RAII lease of a pooled workspace.
class Lease {
 public:
  Lease(WorkspacePool& pool, std::size_t ranks) : pool_(pool), workspace_(pool.take(ranks)) {}
  ~Lease() { pool_.give(std::move(workspace_)); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  QueryWorkspace& operator*() { return *workspace_; }
  QueryWorkspace* operator->() { return workspace_.get(); }

 private:
  WorkspacePool& pool_;
  std::unique_ptr<QueryWorkspace> workspace_;
};

}  // namespace routelace::cch
