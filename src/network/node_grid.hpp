// Snapping points to the nearest node: a uniform grid over the nodes'
// coordinates, about two nodes per cell, searched ring by ring outward from
// the point's cell until no unvisited cell can hold a nearer node. Distances
// are planar, in the coordinates' own units.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/interrupt.hpp"
#include "common/types.hpp"

namespace routelace::network {

class NodeGrid {
 public:
  // x and y per node, of equal length, finite.
  NodeGrid(std::span<const double> x, std::span<const double> y);

  // The nearest node to each point into `nodes` (the lowest index among
  // equally near ones) with its distance into `distances`; -1 and +infinity
  // when the grid has no nodes.
  void nearest(std::span<const double> px, std::span<const double> py, std::span<NodeIndex> nodes,
               std::span<double> distances, Interrupt& interrupt) const;

 private:
  std::int64_t cell_of(double value, double low, double size, std::int64_t count) const;
  // The squared distance from the point to the nearest cell outside the
  // square of cells within `ring` of (cx, cy); +infinity when none is outside.
  double unvisited_squared(double px, double py, std::int64_t cx, std::int64_t cy, std::int64_t ring) const;

  std::span<const double> x_, y_;
  double min_x_ = 0, min_y_ = 0, cell_size_ = 1;
  std::int64_t columns_ = 0, rows_ = 0;
  std::vector<std::int64_t> cell_begin_;  // columns * rows + 1
  std::vector<NodeIndex> cell_nodes_;
};

}  // namespace routelace::network
