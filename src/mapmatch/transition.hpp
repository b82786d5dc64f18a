// The transition table of a map matcher: for every pair of consecutive GPS
// points and every pairing of their candidate links, the route distance from
// the first projection to the second (rt) and its deviation from the GPS
// distance (gap). Routes come from a result cache, so the per-pair work is a
// few hash lookups; the pairs run on an OpenMP team.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/interrupt.hpp"
#include "engine/graph_algorithms.hpp"
#include "mapmatch/candidate_row.hpp"
#include "mapmatch/result_cache.hpp"

namespace routelace {

// seq -> straight distance from that GPS point to the next one.
using GpsDistances = std::unordered_map<std::int32_t, double>;

// Candidates grouped by seq: rows stably sorted by seq (input order within a
// group); group k is rows[begin[k], begin[k + 1]).
struct CandidateGroups {
  std::vector<CandidateRow> rows;
  std::vector<std::size_t> begin;

  std::size_t group_count() const { return begin.size() - 1; }
};
CandidateGroups group_candidates(std::vector<CandidateRow> rows);

// Six columns of equal length; row order: pairs by ascending earlier seq,
// then candidates of the earlier point in input order, each with the
// candidates of the later point in input order.
struct TransitionColumns {
  std::vector<std::int32_t> f, t, fl, tl;
  std::vector<double> gap, rt;
};

struct TransitionSettings {
  bool use_global_cache;
  double not_conn_cost;
  std::int64_t num_thread;  // below 1 runs one thread
  double cut_off;           // bound of the temporary-cache searches
  std::string weight_name;  // weight of those searches and of the direct-link test
};

// The pairs of consecutive groups on an OpenMP team of at most num_thread
// threads (at least one; never more than the hardware threads or pairs),
// dynamic schedule in chunks of one pair. Routes are looked up in `routes`;
// with direct_links, an ordinary link between the two tails is used first
// and must carry weight_name, else std::runtime_error "Missing weight '<name>'
// in edge" is raised after the team has finished (the first one wins; the
// remaining pairs are skipped). The result does not depend on the team size.
// The calling thread reaches interrupt's checkpoint before each pair it
// takes, the others read its flag; once a stop is requested the remaining
// pairs are skipped and Interrupted is thrown after the team has finished.
TransitionColumns transition_loop(const CGraph& graph, const CandidateGroups& groups, const GpsDistances& gps_distances,
                                  const ResultCache& routes, bool direct_links, const std::string& weight_name,
                                  double not_conn_cost, std::int64_t num_thread, Interrupt& interrupt);

// The whole calculation: groups the rows; without the global cache fills the
// temporary cache for every candidate tail it lacks (left there for later
// calls) and takes routes from direct links and that cache; with it, takes
// routes from the global cache only and computes or stores nothing. Stops
// with Interrupted once `interrupt` requests it; the temporary cache then
// holds what it held before, or every entry the call needed.
TransitionColumns lanecast_transitions(const GraphAlgorithms& graph, LanecastCaches& caches,
                                       std::vector<CandidateRow> rows, const GpsDistances& gps_distances,
                                       const TransitionSettings& settings, Interrupt& interrupt);

}  // namespace routelace
