#include "mapmatch/cache_fill.hpp"

#include <algorithm>
#include <unordered_set>

#include "batch/source_batches.hpp"

namespace routelace {

namespace {

void override_direct_successors(const GraphAlgorithms& graph, NodeId origin,
                                const std::string& weight_name, dis_and_path& entry) {
  auto origin_index = graph.index_of(origin);
  if (!origin_index || !graph.is_links_key(origin)) return;
  auto name_id = graph.attribute_id(weight_name);
  // Links touching a centroid are held apart from the ordinary links and are
  // deliberately not visited.
  for (std::uint32_t record_id : graph.outgoing_links(*origin_index)) {
    const LinkRecord& link = graph.link(record_id);
    if (!(link.stores & kOrdinaryLink)) continue;
    double weight = name_id ? graph.find_attribute(link, *name_id).value_or(0.0) : 0.0;
    NodeId head = graph.node_at(link.head);
    entry.cost[head] = weight;
    entry.paths[head] = NodeList{origin, head};
  }
}

}  // namespace

void calc_global_cache(const GraphAlgorithms& graph, ResultCache& global, const NodeList& origins,
                       double cut_off, std::int64_t thread_num, const std::string& weight_name,
                       Interrupt& interrupt) {
  std::vector<dis_and_path> results =
      one_to_all_from_each(graph, origins, cut_off, weight_name, thread_num, interrupt);
  for (std::size_t i = 0; i < origins.size(); ++i) {
    dis_and_path& entry = global[origins[i]];
    entry = std::move(results[i]);
    override_direct_successors(graph, origins[i], weight_name, entry);
  }
}

void fill_temp_cache(const GraphAlgorithms& graph, ResultCache& temp,
                     std::span<const CandidateRow> rows, double cut_off,
                     const std::string& weight_name, std::int64_t num_thread,
                     Interrupt& interrupt) {
  NodeList origins;
  std::unordered_set<NodeId> listed;
  for (const CandidateRow& row : rows)
    if (!temp.contains(row.from_node) && listed.insert(row.from_node).second)
      origins.push_back(row.from_node);
  std::vector<dis_and_path> results = one_to_all_from_each(
      graph, origins, cut_off, weight_name, std::max<std::int64_t>(num_thread, 1), interrupt);
  for (std::size_t i = 0; i < origins.size(); ++i) temp.emplace(origins[i], std::move(results[i]));
}

}  // namespace routelace
