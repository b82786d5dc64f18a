// The spatial index of candidate search: every segment of every matchable
// link's shape, bucketed into a regular lon/lat grid by the cells its
// bounding box covers. A query visits the cells within a radius of a point,
// projects the point onto their segments in the point's own metric frame,
// and keeps the nearest segment of each link.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "matching/link_shapes.hpp"

namespace routelace::matching {

// A point's projection onto one link.
struct Projection {
  std::int32_t link;
  double distance;  // metres from the point to the line
  double along;     // metres along the line from its first vertex
  double lon, lat;  // the projected point
};

// Per-query scratch sized to the link count, so a query costs only the
// segments it visits.
struct GridWorkspace {
  std::vector<std::int32_t> slot_of_link;  // -1 outside the current query
  std::vector<Projection> found, copies;
};

class SegmentGrid {
 public:
  SegmentGrid() = default;
  // Indexes the segments of the links whose flag in `matchable` is set.
  SegmentGrid(const LinkShapes& shapes, std::span<const std::uint8_t> matchable);

  // The links within `radius` metres of (lon, lat), nearest first (ties by
  // link), at most `limit` of them, into `out`, and beside them links whose
  // nearest point is their start where a chosen link ends at that node
  // (those take no place among the `limit`).
  void nearest_links(const LinkShapes& shapes, double lon, double lat, double radius, std::size_t limit,
                     GridWorkspace& ws, std::vector<Projection>& out) const;

 private:
  double lon_min_ = 0.0, lat_min_ = 0.0, lon_step_ = 1.0, lat_step_ = 1.0;
  std::int64_t columns_ = 0, rows_ = 0;
  // A segment in a cell: its two ends beside its first vertex in the shapes'
  // arrays and its link, so that a query reads its cells front to back
  // instead of gathering vertices from all over the shapes.
  struct CellSegment {
    double lon0, lat0, lon1, lat1;
    std::uint32_t vertex;
    std::int32_t link;
  };
  std::vector<std::int64_t> cell_begin_;  // columns_ * rows_ + 1
  std::vector<CellSegment> cell_segments_;
};

}  // namespace routelace::matching
