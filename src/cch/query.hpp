// Queries on a customized hierarchy, all by node index (-1 for a node the
// caller could not find). Point queries walk the elimination tree: the ranks a
// search from a node can reach upward are exactly that node's ancestors, so
// each side relaxes the arcs of its ancestor path in rank order, with no
// priority queue, and the best meeting rank on both paths gives the cost.
// Zones are trip ends only: a zone start leaves through its own links (and,
// in a cost matrix, through other zone starts of the call it reaches, as the
// Dijkstra cost matrix does); a zone end is entered from the tails of its
// links. The cell rules are those of ContractionHierarchy.cost_matrix.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "cch/metric.hpp"
#include "cch/topology.hpp"
#include "common/interrupt.hpp"

namespace routelace::cch {

// Per-query scratch, one per worker: labels per rank, +inf between queries.
struct QueryWorkspace {
  explicit QueryWorkspace(std::size_t ranks);
  std::vector<double> forward, backward;
  std::vector<std::int32_t> forward_slot, backward_slot;  // the slot that labelled a rank, -1 for a seed
  std::vector<std::int32_t> forward_path, backward_path;  // ranks to reset
  std::vector<std::uint8_t> on_path;
};

class WorkspacePool {
 public:
  std::unique_ptr<QueryWorkspace> take(std::size_t ranks);
  void give(std::unique_ptr<QueryWorkspace> workspace);

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<QueryWorkspace>> free_;
};

struct Route {
  double cost;
  std::vector<std::int32_t> links;  // link indices, start to end; empty when unreachable or start == end
};

class Queries {
 public:
  Queries(const Topology& topology, const Metric& metric, WorkspacePool& pool)
      : topology_(topology), metric_(metric), pool_(pool) {}

  // Cost from start to end (both known): 0.0 when equal, +inf when unreachable.
  double cost(std::int32_t start, std::int32_t end) const;
  // The cost and the links of one shortest route.
  Route route(std::int32_t start, std::int32_t end) const;
  // The starts x ends matrix, row-major, with the cost matrix's cell rules:
  // 0.0 on equal indices; -1.0 for unknown ends, costs above cut_off and
  // unreachable zone ends; +inf for unreachable ordinary ends when cut_off is
  // +inf. Rows run on num_thread threads.
  void cost_matrix(std::span<const std::int32_t> starts, std::span<const std::int32_t> ends, double cut_off,
                   std::int64_t num_thread, std::span<double> cells, Interrupt* interrupt) const;
  // Cell i is cost_matrix({starts[i]}, {ends[i]}) with no cut_off.
  void pair_costs(std::span<const std::int32_t> starts, std::span<const std::int32_t> ends, std::int64_t num_thread,
                  std::span<double> cells, Interrupt* interrupt) const;
  // Costs from start (known) to every node in index order, +inf where
  // unreachable: the start's ancestor path, then one downward sweep over all
  // ranks. Row i of `costs` (node_count wide) for starts[i].
  void single_source_costs(std::span<const std::int32_t> starts, std::int64_t num_thread, std::span<double> costs,
                           Interrupt* interrupt) const;

  // The link entering every node on a shortest-route tree from start, -1 for
  // the start and unreachable nodes, given the start's single_source_costs
  // row: a breadth-first walk over links whose sum meets the head's cost (to
  // within 1e-12 relative, since a cost sums its links in a different order),
  // never leaving a zone but the start, so every node is found once.
  std::vector<std::int32_t> tree_links(std::int32_t start, std::span<const double> costs) const;

 private:
  const Topology& topology_;
  const Metric& metric_;
  WorkspacePool& pool_;
};

}  // namespace routelace::cch
