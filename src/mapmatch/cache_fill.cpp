// Searches that fill the result caches, kept as search trees (see
// result_cache.hpp), and the direct-successor overrides of the global cache.
#include "mapmatch/cache_fill.hpp"

#include <algorithm>
#include <unordered_set>

#include "batch/batch_scheme.hpp"
#include "engine/dijkstra.hpp"
#include "engine/weight_select.hpp"

namespace routelace {

namespace {

// A dense tree costs 12 bytes per graph node, a sparse one 24 per reported
// node (its hash table included): dense wins from half the graph on.
bool dense_is_smaller(std::size_t reported, std::size_t node_total) { return reported * 2 >= node_total; }

struct TreeWorker {
  WorkspacePool::Lease lease;
  std::vector<NodeIndex> reported;
  // node index -> position in a sparse tree; only reported nodes' slots are
  // written and read, so it is never reset.
  std::vector<std::int32_t> position;
};

SearchTree tree_from_search(const CGraph& graph, const search_workspace& ws, double cut_off, TreeWorker& worker) {
  SearchTree tree;
  std::vector<NodeIndex>& reported = worker.reported;
  reported.clear();
  for_each_reported(ws, cut_off, [&](NodeIndex i, double) { reported.push_back(i); });
  const auto node_total = static_cast<std::size_t>(graph.node_count());
  if (dense_is_smaller(reported.size(), node_total)) {
    const std::size_t span = reported.empty() ? 0 : static_cast<std::size_t>(reported.back()) + 1;
    tree.cost.assign(span, kInfinity);
    tree.pred.assign(span, -1);
    for (NodeIndex i : reported) {
      tree.cost[static_cast<std::size_t>(i)] = ws.dist[static_cast<std::size_t>(i)];
      tree.pred[static_cast<std::size_t>(i)] = ws.pred[static_cast<std::size_t>(i)];
    }
    return tree;
  }
  if (worker.position.size() < node_total) worker.position.resize(node_total);
  for (std::size_t p = 0; p < reported.size(); ++p)
    worker.position[static_cast<std::size_t>(reported[p])] = static_cast<std::int32_t>(p);
  tree.node_id.resize(reported.size());
  tree.cost.resize(reported.size());
  tree.pred.resize(reported.size());
  for (std::size_t p = 0; p < reported.size(); ++p) {
    auto i = static_cast<std::size_t>(reported[p]);
    tree.node_id[p] = graph.node_at(reported[p]);
    tree.cost[p] = ws.dist[i];
    // A reported node's predecessor was expanded, so it is reported too.
    NodeIndex before = ws.pred[i];
    tree.pred[p] = before == -1 ? -1 : worker.position[static_cast<std::size_t>(before)];
  }
  tree.index_sparse_nodes();
  return tree;
}

// One search per origin on worker threads, no target, kept as trees.
std::vector<SearchTree> trees_from_each(const GraphAlgorithms& graph, const NodeList& origins, double cut_off,
                                        const std::string& weight_name, std::size_t workers, Interrupt& interrupt) {
  WeightView adjacency = select_index_adjacency(graph, weight_name);
  std::vector<SearchTree> trees(origins.size());
  run_batch(
      origins.size(), workers, interrupt,
      [&] {
        return TreeWorker{graph.lease_workspace(), {}, {}};
      },
      [&](std::size_t i, TreeWorker& worker) {
        search_workspace& ws = worker.lease->search;
        run_dijkstra(graph, adjacency, NodeList{origins[i]}, kNoTarget, cut_off, ws, Tracking::kPaths, &interrupt);
        trees[i] = tree_from_search(graph, ws, cut_off, worker);
      });
  return trees;
}

void override_direct_successors(const GraphAlgorithms& graph, NodeId origin, const std::string& weight_name,
                                SearchTree& entry) {
  auto origin_index = graph.index_of(origin);
  if (!origin_index || !graph.is_links_key(origin)) return;
  auto name_id = graph.attribute_id(weight_name);
  std::vector<std::pair<NodeId, double>> heads;
  // Links touching a centroid are held apart from the ordinary links and are
  // deliberately not visited.
  for (std::uint32_t record_id : graph.outgoing_links(*origin_index)) {
    const LinkRecord& link = graph.link(record_id);
    if (!(link.stores & kOrdinaryLink)) continue;
    double weight = name_id ? graph.find_attribute(link, *name_id).value_or(0.0) : 0.0;
    heads.emplace_back(graph.node_at(link.head), weight);
  }
  // One link per (tail, head): the heads are distinct, so their order is free.
  std::sort(heads.begin(), heads.end());
  entry.override_node.clear();
  entry.override_cost.clear();
  for (auto [head, weight] : heads) {
    entry.override_node.push_back(head);
    entry.override_cost.push_back(weight);
  }
}

}  // namespace

void calc_global_cache(const GraphAlgorithms& graph, ResultCache& global, const NodeList& origins, double cut_off,
                       std::int64_t thread_num, const std::string& weight_name, Interrupt& interrupt) {
  std::vector<SearchTree> trees =
      trees_from_each(graph, origins, cut_off, weight_name, worker_count(thread_num), interrupt);
  for (std::size_t i = 0; i < origins.size(); ++i) {
    SearchTree& entry = global[origins[i]];
    entry = std::move(trees[i]);
    override_direct_successors(graph, origins[i], weight_name, entry);
  }
}

void fill_temp_cache(const GraphAlgorithms& graph, ResultCache& temp, std::span<const CandidateRow> rows,
                     double cut_off, const std::string& weight_name, std::int64_t num_thread, Interrupt& interrupt) {
  NodeList origins;
  std::unordered_set<NodeId> listed;
  for (const CandidateRow& row : rows)
    if (!temp.contains(row.from_node) && listed.insert(row.from_node).second) origins.push_back(row.from_node);
  std::vector<SearchTree> trees = trees_from_each(graph, origins, cut_off, weight_name,
                                                  worker_count(std::max<std::int64_t>(num_thread, 1)), interrupt);
  for (std::size_t i = 0; i < origins.size(); ++i) temp.emplace(origins[i], std::move(trees[i]));
}

}  // namespace routelace
