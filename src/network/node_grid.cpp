// The grid is a counting sort of the nodes by cell.
#include "network/node_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace routelace::network {

// Sorts nodes into square cells and finds the nearest node to a point by searching rings of cells
// around it. The constructor counts nodes per cell, turns the counts into start positions and
// places the nodes; nearest then reads those arrays without changing them. cell_of serves both
// sides, so nodes and query points are mapped to cells by the same rule. The grid keeps views of x
// and y, not copies, so the arrays must outlive it.
NodeGrid::NodeGrid(std::span<const double> x, std::span<const double> y) : x_(x), y_(y) {
  const std::size_t n = x.size();
  if (n == 0) return;
  const auto [lo_x, hi_x] = std::minmax_element(x.begin(), x.end());
  const auto [lo_y, hi_y] = std::minmax_element(y.begin(), y.end());
  min_x_ = *lo_x;
  min_y_ = *lo_y;
  const double width = *hi_x - *lo_x, height = *hi_y - *lo_y;
  const double area = std::max(width, 1e-300) * std::max(height, 1e-300);
  // Aims at two nodes per cell: 100 nodes over 100 by 50 give sqrt(2 * 5000 / 100) = 10.
  cell_size_ = std::sqrt(2.0 * area / static_cast<double>(n));
  // If all nodes share one point, the product of the two tiny floors underflows to 0. The size
  // then becomes 1 and the grid a single cell.
  if (!(cell_size_ > 0.0) || !std::isfinite(cell_size_)) cell_size_ = std::max({width, height, 1.0});
  // Keep the grid near n cells even for degenerate extents (all on a line).
  cell_size_ = std::max(cell_size_, std::max(width, height) / static_cast<double>(n));
  // The extra cell holds nodes on the upper edge: a width of 100 with cells of 10 gives 11
  // columns.
  columns_ = static_cast<std::int64_t>(width / cell_size_) + 1;
  rows_ = static_cast<std::int64_t>(height / cell_size_) + 1;
  cell_begin_.assign(static_cast<std::size_t>(columns_ * rows_) + 1, 0);
  std::vector<std::int64_t> cell(n);
  for (std::size_t v = 0; v < n; ++v) {
    cell[v] = cell_of(y[v], min_y_, cell_size_, rows_) * columns_ + cell_of(x[v], min_x_, cell_size_, columns_);
    // Counts sit one place to the right, so the running sum turns them into starts: 2, 0 and 3
    // nodes give 0, 2, 2, 5.
    ++cell_begin_[static_cast<std::size_t>(cell[v]) + 1];
  }
  for (std::size_t c = 1; c < cell_begin_.size(); ++c) cell_begin_[c] += cell_begin_[c - 1];
  cell_nodes_.resize(n);
  // A moving copy of the starts, since cell_begin_ itself must stay intact for lookups.
  std::vector<std::int64_t> next(cell_begin_.begin(), cell_begin_.end() - 1);
  for (std::size_t v = 0; v < n; ++v)
    cell_nodes_[static_cast<std::size_t>(next[static_cast<std::size_t>(cell[v])]++)] = static_cast<NodeIndex>(v);
}

// Points outside the grid fall into the border cell on their side. The limits are tested on the
// double, because converting one too large for the integer type is undefined.
std::int64_t NodeGrid::cell_of(double value, double low, double size, std::int64_t count) const {
  const double position = std::floor((value - low) / size);
  if (!(position > 0.0)) return 0;  // also NaN
  if (position >= static_cast<double>(count - 1)) return count - 1;
  return static_cast<std::int64_t>(position);
}

double NodeGrid::unvisited_squared(double px, double py, std::int64_t cx, std::int64_t cy, std::int64_t ring) const {
  // The unvisited cells lie in up to four strips beyond the visited square:
  // left, right, below and above it. The squared distance to the nearest
  // strip bounds every node not yet seen, wherever the point is.
  const double x_end = min_x_ + static_cast<double>(columns_) * cell_size_;
  const double y_end = min_y_ + static_cast<double>(rows_) * cell_size_;
  // Squared distance from the point to a rectangle, 0 when the point is inside it.
  auto to_box = [&](double x0, double x1, double y0, double y1) {
    const double dx = std::max({x0 - px, 0.0, px - x1}), dy = std::max({y0 - py, 0.0, py - y1});
    return dx * dx + dy * dy;
  };
  double nearest = std::numeric_limits<double>::infinity();
  auto edge = [&](std::int64_t cells, double low) { return low + static_cast<double>(cells) * cell_size_; };
  // With cells of 10 from 0, cx 3 and ring 1, columns 2 to 4 are visited: the left strip ends at
  // 20 and the right one starts at 50. A strip counts only if the grid has cells there.
  if (cx - ring > 0) nearest = std::min(nearest, to_box(min_x_, edge(cx - ring, min_x_), min_y_, y_end));
  if (cx + ring < columns_ - 1) nearest = std::min(nearest, to_box(edge(cx + ring + 1, min_x_), x_end, min_y_, y_end));
  if (cy - ring > 0) nearest = std::min(nearest, to_box(min_x_, x_end, min_y_, edge(cy - ring, min_y_)));
  if (cy + ring < rows_ - 1) nearest = std::min(nearest, to_box(min_x_, x_end, edge(cy + ring + 1, min_y_), y_end));
  return nearest;
}

void NodeGrid::nearest(std::span<const double> px, std::span<const double> py, std::span<NodeIndex> nodes,
                       std::span<double> distances, Interrupt& interrupt) const {
  CheckpointCountdown countdown(&interrupt);
  for (std::size_t q = 0; q < px.size(); ++q) {
    countdown.tick();
    NodeIndex best = -1;
    double best_squared = std::numeric_limits<double>::infinity();
    if (!cell_nodes_.empty()) {
      const std::int64_t cx = cell_of(px[q], min_x_, cell_size_, columns_);
      const std::int64_t cy = cell_of(py[q], min_y_, cell_size_, rows_);
      const std::int64_t widest = std::max(columns_, rows_);
      // A ring of the grid's larger dimension covers every cell from any start, so the loop always
      // ends.
      for (std::int64_t ring = 0; ring <= widest; ++ring) {
        for (std::int64_t gy = cy - ring; gy <= cy + ring; ++gy) {
          if (gy < 0 || gy >= rows_) continue;
          const bool edge_row = gy == cy - ring || gy == cy + ring;
          // The top and bottom rows of a ring are walked in full; rows between them jump 2 * ring,
          // touching only the left and right cells, as the inner ones belong to earlier rings.
          for (std::int64_t gx = cx - ring; gx <= cx + ring; gx += edge_row ? 1 : 2 * ring) {
            if (gx >= 0 && gx < columns_) {
              const auto c = static_cast<std::size_t>(gy * columns_ + gx);
              for (std::int64_t k = cell_begin_[c]; k < cell_begin_[c + 1]; ++k) {
                const NodeIndex v = cell_nodes_[static_cast<std::size_t>(k)];
                const double dx = x_[static_cast<std::size_t>(v)] - px[q], dy = y_[static_cast<std::size_t>(v)] - py[q];
                const double squared = dx * dx + dy * dy;
                // Cells are not visited in index order, so ties need the explicit comparison to
                // yield the lowest index.
                if (squared < best_squared || (squared == best_squared && v < best)) {
                  best_squared = squared;
                  best = v;
                }
              }
            }
            if (ring == 0) break;
          }
        }
        const double unvisited = unvisited_squared(px[q], py[q], cx, cy, ring);
        // An equal distance goes on, because an unseen node just as near may have a lower index:
        // with a best of 4, a bound of 4 continues and 9 stops. Until a node is found the best is
        // +infinity, so empty rings do not end the search.
        if (!(unvisited <= best_squared)) break;  // also +infinity: every cell visited
      }
    }
    nodes[q] = best;
    // The search compares squares, so one root per point is enough; without nodes it stays
    // +infinity.
    distances[q] = std::sqrt(best_squared);
  }
}

}  // namespace routelace::network
