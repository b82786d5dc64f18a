// The drawn shape of every link: a polyline of lon/lat vertices from the
// link's tail to its head (two vertices for a straight link), with the
// distance along the line at each vertex. Candidate search measures points
// against these lines; positions along a line are turned into the routing
// weight's unit in proportion to the line's length.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace routelace::matching {

struct LinkShapes {
  // Link l's vertices are [begin[l], begin[l + 1]) of lon, lat and along.
  std::vector<std::int64_t> begin;
  std::vector<double> lon, lat;
  std::vector<double> along;  // metres from the link's first vertex

  std::size_t link_count() const { return begin.empty() ? 0 : begin.size() - 1; }
  double line_length(std::size_t link) const { return along[static_cast<std::size_t>(begin[link + 1] - 1)]; }
};

// Shapes from vertex arrays: link l's vertices are [offsets[l], offsets[l +
// 1]) of lon and lat (at least two each; offsets non-decreasing from 0 to
// lon.size()). The caller has checked this.
LinkShapes shapes_from_vertices(std::span<const std::int64_t> offsets, std::span<const double> lon,
                                std::span<const double> lat);

// Straight shapes: link l runs from node tail[l] to node head[l] of the
// per-node lon and lat.
LinkShapes straight_shapes(std::span<const std::int32_t> tail, std::span<const std::int32_t> head,
                           std::span<const double> node_lon, std::span<const double> node_lat);

}  // namespace routelace::matching
