// What a routelace.Network is natively: the link table, its named weights in
// link order, and node coordinates where the network has them. Built once and
// never changed, so every query may run without the interpreter lock and on
// several threads at once. The columns in the caller's row order are the form
// a snapshot is built from and pickled as.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "network/link_table.hpp"
#include "network/node_grid.hpp"
#include "network/workspace_pool.hpp"

namespace routelace::network {

// A network as columns by caller row: links tail[r] -> head[r], weights[w][r].
// A view: the arrays belong to the caller.
struct NetworkColumnsView {
  std::int64_t node_count = 0;
  std::span<const NodeIndex> tail, head;
  std::span<const std::uint8_t> zone;  // per node, or empty for none
  std::span<const std::string> weight_names;
  std::vector<std::span<const double>> weights;  // weights[w][row]
  std::span<const double> x, y;                  // per node, or both empty
};

// The same columns, owned (what a pickle is read into and written from).
struct NetworkColumns {
  std::int64_t node_count = 0;
  std::vector<NodeIndex> tail, head;
  std::vector<std::uint8_t> zone;
  std::vector<std::string> weight_names;
  std::vector<std::vector<double>> weights;
  std::vector<double> x, y;

  NetworkColumnsView view() const {
    NetworkColumnsView v{node_count, tail, head, zone, weight_names, {}, x, y};
    for (const auto& column : weights) v.weights.emplace_back(column);
    return v;
  }
};

// Throws std::invalid_argument naming the first fault: a count out of range,
// columns of different lengths, an endpoint that is no node, a NaN or
// negative weight (by weight and row), a repeated weight name, a coordinate
// that is not finite.
void validate_columns(const NetworkColumnsView& columns);

struct NetworkSnapshot {
  LinkTable links;
  std::vector<std::string> weight_names;
  std::vector<std::vector<double>> weights;  // weights[w][link], link order
  std::vector<double> x, y;                  // per node; empty when there are none

  bool has_coordinates() const { return !x.empty(); }
  // The weight column of that name, or std::nullopt.
  std::optional<std::span<const double>> weight(std::string_view name) const {
    for (std::size_t w = 0; w < weight_names.size(); ++w) {
      if (weight_names[w] == name) return std::span<const double>(weights[w]);
    }
    return std::nullopt;
  }
  // Search workspaces (without sums) kept between calls.
  LinkWorkspacePool& workspaces() const { return workspaces_; }
  // The grid for snapping points to nodes, built on first use (by one thread;
  // the others wait for it). Requires coordinates.
  const NodeGrid& node_grid() const {
    std::call_once(grid_once_, [this] { grid_ = std::make_unique<const NodeGrid>(x, y); });
    return *grid_;
  }

 private:
  mutable LinkWorkspacePool workspaces_;
  mutable std::once_flag grid_once_;
  mutable std::unique_ptr<const NodeGrid> grid_;
};

// The snapshot of valid columns (validate_columns first; this asserts). The
// columns are read, never kept.
std::shared_ptr<const NetworkSnapshot> build_network(const NetworkColumnsView& columns);
// The columns a snapshot was built from.
NetworkColumns columns_of(const NetworkSnapshot& network);

}  // namespace routelace::network
