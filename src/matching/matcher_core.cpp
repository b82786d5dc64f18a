// Building a matcher: which links can be matched, the segment grid over
// them, and the hierarchy of their cheapest parallel links. Zones take no
// part: their links are never candidates and no route passes through them.
#include "matching/matcher_core.hpp"

#include <cmath>
#include <numeric>

#include "batch/batch_scheme.hpp"
#include "hierarchy/contraction.hpp"
#include "matching/match_workspace.hpp"

namespace routelace::matching {

namespace {

std::vector<std::uint8_t> matchable_links(const MatcherLinks& links) {
  std::vector<std::uint8_t> flags(links.tail.size());
  for (std::size_t l = 0; l < flags.size(); ++l) {
    const bool zoned = !links.zone.empty() && (links.zone[static_cast<std::size_t>(links.tail[l])] ||
                                               links.zone[static_cast<std::size_t>(links.head[l])]);
    flags[l] = std::isfinite(links.cost[l]) && !zoned ? 1 : 0;
  }
  return flags;
}

}  // namespace

std::int32_t MatcherCore::cheapest_link(std::int32_t tail, std::int32_t head) const {
  std::int32_t best = kNoLink;
  for (auto l = links_.out_begin[static_cast<std::size_t>(tail)];
       l < links_.out_begin[static_cast<std::size_t>(tail) + 1]; ++l) {
    const auto at = static_cast<std::size_t>(l);
    if (links_.head[at] != head || !matchable_[at]) continue;
    if (best == kNoLink || links_.cost[at] < links_.cost[static_cast<std::size_t>(best)])
      best = static_cast<std::int32_t>(l);
  }
  return best;
}

namespace {

// The graph the hierarchy contracts: node IDs are the dense indices, zones are
// centroids without links, and each (tail, head) pair keeps its cheapest
// matchable link, the one the route fill will name.
HierarchyData contract_links(const MatcherCore& core, std::int64_t num_thread) {
  const MatcherLinks& links = core.links();
  GraphSnapshot snapshot;
  snapshot.weight_name = "length";
  snapshot.node_ids.resize(static_cast<std::size_t>(links.node_count));
  std::iota(snapshot.node_ids.begin(), snapshot.node_ids.end(), 0);
  snapshot.centroid.assign(snapshot.node_ids.size(), 0);
  if (!links.zone.empty()) snapshot.centroid = links.zone;
  for (std::size_t l = 0; l < links.tail.size(); ++l) {
    if (!core.matchable(l) || links.tail[l] == links.head[l]) continue;
    if (core.cheapest_link(links.tail[l], links.head[l]) != static_cast<std::int32_t>(l)) continue;
    snapshot.ordinary.push_back({links.tail[l], links.head[l], links.cost[l]});
  }
  return contract_snapshot(std::move(snapshot), num_thread);
}

std::vector<std::int32_t> positions_of_nodes(const ContractionHierarchy& hierarchy, std::int32_t node_count) {
  std::vector<std::int32_t> positions(static_cast<std::size_t>(node_count), -1);
  const HierarchyData& data = hierarchy.data();
  for (std::int32_t node = 0; node < node_count; ++node)
    if (auto index = data.index_of(node)) positions[static_cast<std::size_t>(node)] = data.position[*index];
  return positions;
}

}  // namespace

MatcherCore::MatcherCore(MatcherLinks links, LinkShapes shapes, MatchParameters parameters, std::int64_t num_thread,
                         std::unique_ptr<HierarchyData> hierarchy)
    : links_(std::move(links)),
      shapes_(std::move(shapes)),
      parameters_(parameters),
      matchable_(matchable_links(links_)),
      grid_(shapes_, matchable_),
      hierarchy_(hierarchy ? std::move(*hierarchy) : contract_links(*this, num_thread)),
      hierarchy_positions_(positions_of_nodes(hierarchy_, links_.node_count)),
      pool_limit_(hardware_threads()) {}

MatcherCore::~MatcherCore() = default;

std::unique_ptr<MatchWorkspace> MatcherCore::take_workspace() const {
  {
    std::lock_guard<std::mutex> lock(pool_mutex_);
    if (!pool_.empty()) {
      std::unique_ptr<MatchWorkspace> ws = std::move(pool_.back());
      pool_.pop_back();
      return ws;
    }
  }
  return std::make_unique<MatchWorkspace>();
}

void MatcherCore::give_back(std::unique_ptr<MatchWorkspace> ws) const {
  std::lock_guard<std::mutex> lock(pool_mutex_);
  // Enough for every thread of the machine; more would only hold memory.
  if (pool_.size() < pool_limit_) pool_.push_back(std::move(ws));
}

PooledMatchWorkspace::~PooledMatchWorkspace() { core_.give_back(std::move(ws_)); }

std::vector<TraceMatch> MatcherCore::match_many(std::span<const TraceView> traces, std::int64_t num_thread,
                                                Interrupt& interrupt) const {
  std::vector<TraceMatch> results(traces.size());
  // Each worker makes its own workspace on its own thread; the traces are
  // independent, so the results do not depend on the worker count.
  run_batch(
      traces.size(), worker_count(std::max<std::int64_t>(num_thread, 1)), interrupt,
      [this] { return std::make_unique<PooledMatchWorkspace>(*this); },
      [&](std::size_t i, std::unique_ptr<PooledMatchWorkspace>& ws) {
        results[i] = match(traces[i], **ws, interrupt);
      });
  return results;
}

}  // namespace routelace::matching
