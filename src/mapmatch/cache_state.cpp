// Saving and restoring the result caches. Each cache is a list of entries
// (origin, cost map, path map) laid out as flat arrays: per entry the number
// of costs and of paths, then all costs' nodes and values, all paths' nodes,
// lengths and steps.
#include "mapmatch/cache_state.hpp"

#include <cstdint>
#include <string>
#include <unordered_set>

namespace routelace {

namespace {

void save_cache(const ResultCache& cache, const std::string& prefix, StateWriter& out) {
  std::vector<std::int32_t> origins, cost_nodes, path_nodes, path_steps;
  std::vector<std::uint32_t> cost_counts, path_counts, path_lengths;
  std::vector<double> cost_values;
  for (const auto& [origin, entry] : cache) {
    origins.push_back(origin);
    cost_counts.push_back(static_cast<std::uint32_t>(entry.cost.size()));
    for (const auto& [node, cost] : entry.cost) {
      cost_nodes.push_back(node);
      cost_values.push_back(cost);
    }
    path_counts.push_back(static_cast<std::uint32_t>(entry.paths.size()));
    for (const auto& [node, path] : entry.paths) {
      path_nodes.push_back(node);
      path_lengths.push_back(static_cast<std::uint32_t>(path.size()));
      path_steps.insert(path_steps.end(), path.begin(), path.end());
    }
  }
  out.put(prefix + "origins", origins);
  out.put(prefix + "cost_counts", cost_counts);
  out.put(prefix + "cost_nodes", cost_nodes);
  out.put(prefix + "cost_values", cost_values);
  out.put(prefix + "path_counts", path_counts);
  out.put(prefix + "path_nodes", path_nodes);
  out.put(prefix + "path_lengths", path_lengths);
  out.put(prefix + "path_steps", path_steps);
}

// Sum of counts, refusing one that does not match the array it divides.
std::size_t total_of(const std::vector<std::uint32_t>& counts, const std::string& name, std::size_t expected) {
  std::uint64_t total = 0;
  for (std::uint32_t count : counts) total += count;
  expect_length(name.c_str(), expected, total);
  return static_cast<std::size_t>(total);
}

ResultCache load_cache(StateReader& in, const std::string& prefix) {
  auto origins = in.take<std::int32_t>(prefix + "origins");
  auto cost_counts = in.take<std::uint32_t>(prefix + "cost_counts");
  auto cost_nodes = in.take<std::int32_t>(prefix + "cost_nodes");
  auto cost_values = in.take<double>(prefix + "cost_values");
  auto path_counts = in.take<std::uint32_t>(prefix + "path_counts");
  auto path_nodes = in.take<std::int32_t>(prefix + "path_nodes");
  auto path_lengths = in.take<std::uint32_t>(prefix + "path_lengths");
  auto path_steps = in.take<std::int32_t>(prefix + "path_steps");
  expect_length((prefix + "cost_counts").c_str(), cost_counts.size(), origins.size());
  expect_length((prefix + "path_counts").c_str(), path_counts.size(), origins.size());
  total_of(cost_counts, prefix + "cost_nodes", cost_nodes.size());
  expect_length((prefix + "cost_values").c_str(), cost_values.size(), cost_nodes.size());
  total_of(path_counts, prefix + "path_nodes", path_nodes.size());
  expect_length((prefix + "path_lengths").c_str(), path_lengths.size(), path_nodes.size());
  total_of(path_lengths, prefix + "path_steps", path_steps.size());

  ResultCache cache;
  cache.reserve(origins.size());
  std::size_t cost_at = 0, path_at = 0, step_at = 0;
  for (std::size_t e = 0; e < origins.size(); ++e) {
    dis_and_path& entry = cache[origins[e]];
    if (cache.size() != e + 1)
      throw StateError("origin " + std::to_string(origins[e]) + " has two entries in " + prefix + "origins");
    entry.cost.reserve(cost_counts[e]);
    for (std::uint32_t k = 0; k < cost_counts[e]; ++k, ++cost_at)
      if (!entry.cost.emplace(cost_nodes[cost_at], cost_values[cost_at]).second)
        throw StateError("an entry of " + prefix + "cost_nodes names a node twice");
    entry.paths.reserve(path_counts[e]);
    for (std::uint32_t k = 0; k < path_counts[e]; ++k, ++path_at) {
      auto first = path_steps.begin() + static_cast<std::ptrdiff_t>(step_at);
      step_at += path_lengths[path_at];
      if (!entry.paths.emplace(path_nodes[path_at], NodeList(first, path_steps.begin() + step_at)).second)
        throw StateError("an entry of " + prefix + "path_nodes names a node twice");
    }
  }
  return cache;
}

}  // namespace

void save_cache_state(const LanecastCaches& caches, StateWriter& out) {
  save_cache(caches.global_cache_result, "global_cache_", out);
  save_cache(caches.temp_cache_result, "temp_cache_", out);
}

LanecastCaches load_cache_state(StateReader& in) {
  LanecastCaches caches;
  caches.global_cache_result = load_cache(in, "global_cache_");
  caches.temp_cache_result = load_cache(in, "temp_cache_");
  return caches;
}

}  // namespace routelace
