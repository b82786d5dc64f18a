#include "cch/endpoints.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <queue>

namespace routelace::cch {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

std::int32_t StartLabels::entry_of(std::int32_t node) const {
  for (std::size_t k = 0; k < chain.size(); ++k)
    if (chain[k].node == node) return static_cast<std::int32_t>(k);
  return -1;
}

double StartLabels::chain_cost(std::int32_t node) const {
  std::int32_t entry = entry_of(node);
  return entry < 0 ? kInf : chain[entry].cost;
}

StartLabels start_labels(const Topology& topology, const Metric& metric, std::int32_t start,
                         std::span<const std::uint8_t> expandable) {
  StartLabels labels;
  labels.start = start;
  if (start < 0) return labels;
  labels.chain.push_back({start, 0.0, -1, -1});
  if (!topology.is_zone(start)) return labels;
  // Only zones are ever expanded, and only zone links leave them, so this
  // small search labels every node it reaches exactly.
  using Entry = std::pair<double, std::int32_t>;  // (cost, chain entry)
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  queue.emplace(0.0, 0);
  while (!queue.empty()) {
    auto [cost, entry] = queue.top();
    queue.pop();
    const std::int32_t node = labels.chain[entry].node;
    if (cost > labels.chain[entry].cost || !topology.is_zone(node)) continue;
    if (node != start && (expandable.empty() || !expandable[node])) continue;
    for (std::int32_t k = topology.zone_out_begin[node]; k < topology.zone_out_begin[node + 1]; ++k) {
      const std::int32_t link = topology.zone_out_link[k];
      const double next = cost + metric.link_weight[link];
      if (!(next < kInf)) continue;
      const std::int32_t head = topology.link_head[link];
      std::int32_t at = labels.entry_of(head);
      if (at < 0) {
        at = static_cast<std::int32_t>(labels.chain.size());
        labels.chain.push_back({head, next, entry, link});
      } else if (next < labels.chain[at].cost) {
        labels.chain[at] = {head, next, entry, link};
      } else {
        continue;
      }
      queue.emplace(next, at);
    }
  }
  return labels;
}

std::vector<EndTerm> zone_end_terms(const Topology& topology, const Metric& metric, std::int32_t end) {
  std::vector<EndTerm> terms;
  for (std::int32_t k = topology.zone_in_begin[end]; k < topology.zone_in_begin[end + 1]; ++k) {
    const std::int32_t link = topology.zone_in_link[k];
    // The end stands for its tails and is then taken out of them, so a link
    // from the end to itself never counts (as in the Dijkstra cost matrix).
    if (topology.link_tail[link] != end) terms.push_back({topology.link_tail[link], metric.link_weight[link], link});
  }
  return terms;
}

std::vector<std::int32_t> chain_links(const StartLabels& labels, std::int32_t entry) {
  std::vector<std::int32_t> links;
  for (std::int32_t at = entry; at >= 0 && labels.chain[at].link >= 0; at = labels.chain[at].parent)
    links.push_back(labels.chain[at].link);
  std::reverse(links.begin(), links.end());
  return links;
}

}  // namespace routelace::cch
