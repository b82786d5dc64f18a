// The immutable matcher: a network's links with their routing costs and
// shapes, the segment grid over the links a vehicle can be matched to, and a
// contraction hierarchy of the same links for the routes between candidates.
// Built once; every method is const, so any number of threads match traces
// on one matcher at once, each with its own MatchWorkspace.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "common/interrupt.hpp"
#include "hierarchy/contraction_hierarchy.hpp"
#include "matching/link_shapes.hpp"
#include "matching/match_parameters.hpp"
#include "matching/match_workspace.hpp"
#include "matching/segment_grid.hpp"

namespace routelace::matching {

// The links a matcher is built from, in link order (links of one tail are one
// run: out_begin is the CSR offset per node). Checked by the caller.
struct MatcherLinks {
  std::int32_t node_count = 0;
  std::vector<std::int64_t> out_begin;  // node_count + 1
  std::vector<std::int32_t> tail, head;
  std::vector<double> cost;        // routing weight, metres; +infinity closes a link
  std::vector<std::int32_t> row;   // the caller's row of each link
  std::vector<std::uint8_t> zone;  // per node; empty for none
};

// Where no link is, in per-point and per-link columns.
inline constexpr std::int32_t kNoLink = -1;

// Why a matching stops and the next one starts.
enum class BreakReason : std::uint8_t { kNoRoute = 0, kGap = 1 };

struct TraceBreak {
  std::int64_t point;          // the trace row where the next matching starts
  std::int64_t link_position;  // where its links start in TraceMatch::links
  BreakReason reason;
};

// The result of one trace, per point and per driven link.
struct TraceMatch {
  std::vector<std::int32_t> point_link;  // link, or kNoLink when unmatched
  std::vector<double> point_offset, point_lon, point_lat, point_distance, point_probability;
  std::vector<std::int32_t> links;  // link indices in driving order
  std::vector<TraceBreak> breaks;
  double length = 0.0;
};

// A trace: lon and lat per point, and time in seconds (empty when unknown).
// Checked by the caller: equal lengths, finite values, times non-decreasing.
struct TraceView {
  std::span<const double> lon, lat, time;
};

class MatcherCore {
 public:
  // Builds the grid and, when `hierarchy` is empty, contracts the links on
  // num_thread threads; a given hierarchy (from a pickle) must have been
  // validated and must cover node_count nodes.
  MatcherCore(MatcherLinks links, LinkShapes shapes, MatchParameters parameters, std::int64_t num_thread,
              std::unique_ptr<HierarchyData> hierarchy = nullptr);
  ~MatcherCore();

  const MatcherLinks& links() const { return links_; }
  const LinkShapes& shapes() const { return shapes_; }
  const MatchParameters& parameters() const { return parameters_; }
  const ContractionHierarchy& hierarchy() const { return hierarchy_; }
  const SegmentGrid& grid() const { return grid_; }
  // Per node, its position in the hierarchy (-1: none, as for zones).
  std::span<const std::int32_t> hierarchy_positions() const { return hierarchy_positions_; }
  // Whether a vehicle can be on link l: an open link between two non-zones.
  bool matchable(std::size_t l) const { return matchable_[l] != 0; }
  // The cheapest matchable link from tail to head, or kNoLink: the link the
  // hierarchy routes over between the two.
  std::int32_t cheapest_link(std::int32_t tail, std::int32_t head) const;

  // Matches one trace; `interrupt` is checked between points.
  TraceMatch match(const TraceView& trace, MatchWorkspace& ws, Interrupt& interrupt) const;
  // Matches traces on num_thread worker threads; result i is match(traces[i]).
  std::vector<TraceMatch> match_many(std::span<const TraceView> traces, std::int64_t num_thread,
                                     Interrupt& interrupt) const;
  // A workspace from the matcher's pool (a new one when the pool is empty),
  // and back: a workspace keeps arrays sized to the network, which a short
  // trace should not pay to allocate.
  std::unique_ptr<MatchWorkspace> take_workspace() const;
  void give_back(std::unique_ptr<MatchWorkspace> ws) const;

 private:
  MatcherLinks links_;
  LinkShapes shapes_;
  MatchParameters parameters_;
  std::vector<std::uint8_t> matchable_;
  SegmentGrid grid_;
  ContractionHierarchy hierarchy_;
  std::vector<std::int32_t> hierarchy_positions_;
  // Enough workspaces for every thread of the machine, counted once: the
  // count is a system call, and a short trace would pay it on every match.
  std::size_t pool_limit_;
  mutable std::mutex pool_mutex_;
  mutable std::vector<std::unique_ptr<MatchWorkspace>> pool_;
};

// A pooled workspace for the length of a scope.
class PooledMatchWorkspace {
 public:
  explicit PooledMatchWorkspace(const MatcherCore& core) : core_(core), ws_(core.take_workspace()) {}
  ~PooledMatchWorkspace();
  PooledMatchWorkspace(const PooledMatchWorkspace&) = delete;
  PooledMatchWorkspace& operator=(const PooledMatchWorkspace&) = delete;
  MatchWorkspace& operator*() const { return *ws_; }

 private:
  const MatcherCore& core_;
  std::unique_ptr<MatchWorkspace> ws_;
};

}  // namespace routelace::matching
