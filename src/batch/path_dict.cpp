// The searches of path_dict and path_dict_pairwise, on the worker scheme.
#include "batch/path_dict.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "batch/batch_scheme.hpp"
#include "batch/source_batches.hpp"
#include "engine/bidirectional.hpp"
#include "engine/search_method.hpp"
#include "engine/weight_select.hpp"

namespace routelace {

namespace {

// An asked end the graph holds: its ID and its dense index.
struct AskedEnd {
  NodeId node_id;
  NodeIndex node_index;
};

// Resolves the ends once for all starts. Ends the graph does not hold are dropped and so never
// appear in a path map; duplicates stay and are skipped in paths_to.
std::vector<AskedEnd> asked_ends(const CGraph& graph, const NodeList& ends) {
  std::vector<AskedEnd> asked;
  asked.reserve(ends.size());
  for (NodeId end : ends)
    if (auto found = graph.index_of(end)) asked.push_back({end, *found});
  return asked;
}

// The paths of the last search in ws to the asked ends it reports, read back
// from the predecessors; a reported node's predecessors are all reported.
PathMap paths_to(const CGraph& graph, const search_workspace& ws, double cut_off, const std::vector<AskedEnd>& asked) {
  PathMap paths;
  for (const AskedEnd& end : asked) {
    const double cost = ws.dist[static_cast<std::size_t>(end.node_index)];
    // The infinity test is needed on its own: with an infinite cut_off, an unreached node would
    // pass the second comparison.
    if (cost == kInfinity || cost > cut_off || paths.count(end.node_id)) continue;
    NodeList path;
    // Walks from the end back to the source, whose predecessor is -1, then reverses. Predecessors
    // 5 to 2 to 0 are collected in that order and come out as the nodes at 0, 2, 5.
    for (NodeIndex walk = end.node_index; walk != -1; walk = ws.pred[static_cast<std::size_t>(walk)])
      path.push_back(graph.node_at(walk));
    std::reverse(path.begin(), path.end());
    paths.emplace(end.node_id, std::move(path));
  }
  return paths;
}

}  // namespace

std::vector<PathMap> path_dict_searches(const GraphAlgorithms& graph, const NodeList& starts, const NodeList& ends,
                                        const std::string& method, double cut_off, const std::string& weight_name,
                                        std::int64_t num_thread, Interrupt& interrupt) {
  WeightView adjacency = select_index_adjacency(graph, weight_name);
  std::vector<PathMap> maps(starts.size());
  if (!method_searches(method)) return maps;
  const std::vector<AskedEnd> asked = asked_ends(graph, ends);
  run_batch(
      starts.size(), worker_count(num_thread), interrupt, [&] { return graph.lease_workspace(); },
      [&](std::size_t i, WorkspacePool::Lease& lease) {
        search_workspace& ws = lease->search;
        run_dijkstra(graph, adjacency, NodeList{starts[i]}, kNoTarget, cut_off, ws, Tracking::kPaths, &interrupt);
        // The paths must be read before this workspace runs another search, which overwrites the
        // costs and predecessors they come from.
        maps[i] = paths_to(graph, ws, cut_off, asked);
      });
  return maps;
}

std::vector<std::optional<NodeList>> pairwise_paths(const GraphAlgorithms& graph, const NodeList& starts,
                                                    const NodeList& ends, const std::string& method,
                                                    const std::string& weight_name, std::int64_t num_thread,
                                                    Interrupt& interrupt) {
  // Each task reads ends[i] for its start, so 3 starts with 2 ends would read past the list.
  if (ends.size() < starts.size())
    throw std::invalid_argument("path_dict_pairwise needs an end for every start: got " +
                                std::to_string(starts.size()) + " starts and " + std::to_string(ends.size()) + " ends");
  WeightView forward = select_out_adjacency(graph, weight_name);
  WeightView reverse = select_in_adjacency(graph, weight_name);
  std::vector<std::optional<NodeList>> slots(starts.size());
  // These slots hold no value at all, which callers can tell apart from the empty path of a pair
  // without a route.
  if (!method_searches(method)) return slots;

  // Empty sets that block nothing; all tasks share them read-only.
  const BlockedNodes no_nodes;
  const BlockedLinks no_links;
  const double no_cut_off = std::numeric_limits<double>::infinity();
  run_batch(
      starts.size(), worker_count(num_thread), interrupt, [&] { return graph.lease_workspace(); },
      [&](std::size_t i, WorkspacePool::Lease& lease) {
        // The reverse view goes before the forward one. Both have the same type, so swapping them
        // would still compile.
        dis_and_path found = bidirectional_dijkstra(graph, reverse, forward, NodeList{starts[i]}, ends[i], no_cut_off,
                                                    no_nodes, no_links, lease->bidirectional, &interrupt);
        // Indexing inserts an empty path when the search reported none for this end, so a searched
        // slot always holds a value.
        slots[i] = std::move(found.paths[ends[i]]);
      });
  return slots;
}

}  // namespace routelace
