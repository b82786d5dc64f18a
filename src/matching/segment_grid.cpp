#include "matching/segment_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "matching/geodesy.hpp"

namespace routelace::matching {

namespace {

// Cells of about this many metres a side, grown where the network is so wide
// that the grid would need more than kMaxCells.
constexpr double kCellMetres = 100.0;
constexpr double kMaxCells = 1 << 23;

// A link projected onto its very start puts the point at a node; where a link
// entering that node is projected onto its end, the point is there already.
// A node where many links meet would fill the nearest few with copies of one
// position, so copies take no place among them: they join after the
// nearest are chosen, beside their twin when it was chosen. Both stay,
// since a vehicle reaches the start from every link entering the node and
// leaves the end along every link leaving it.
void choose_nearest(const LinkShapes& shapes, std::vector<Projection>& found, std::vector<Projection>& copies,
                    std::size_t limit, std::vector<Projection>& out) {
  auto nearer = [](const Projection& a, const Projection& b) {
    return a.distance < b.distance || (a.distance == b.distance && a.link < b.link);
  };
  auto at_end = [&](const Projection& p) { return p.along >= shapes.line_length(static_cast<std::size_t>(p.link)); };
  auto twin_of = [&](const Projection& p, const Projection* begin, const Projection* end) {
    if (p.along > 0.0) return false;
    for (const Projection* other = begin; other != end; ++other)
      if (other->link != p.link && other->lon == p.lon && other->lat == p.lat && at_end(*other)) return true;
    return false;
  };
  copies.clear();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (twin_of(found[i], found.data(), found.data() + found.size()))
      copies.push_back(found[i]);
    else
      found[kept++] = found[i];
  }
  found.resize(kept);
  const std::size_t keep = std::min(limit, found.size());
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(keep), found.end(), nearer);
  out.assign(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(keep));
  for (const Projection& copy : copies)
    if (twin_of(copy, out.data(), out.data() + keep)) out.push_back(copy);
  std::sort(out.begin(), out.end(), nearer);
}

}  // namespace

SegmentGrid::SegmentGrid(const LinkShapes& shapes, std::span<const std::uint8_t> matchable) {
  double lon_lo = std::numeric_limits<double>::infinity(), lon_hi = -lon_lo;
  double lat_lo = lon_lo, lat_hi = -lon_lo;
  for (std::size_t l = 0; l < shapes.link_count(); ++l) {
    if (!matchable[l]) continue;
    for (auto v = shapes.begin[l]; v < shapes.begin[l + 1]; ++v) {
      lon_lo = std::min(lon_lo, shapes.lon[v]);
      lon_hi = std::max(lon_hi, shapes.lon[v]);
      lat_lo = std::min(lat_lo, shapes.lat[v]);
      lat_hi = std::max(lat_hi, shapes.lat[v]);
    }
  }
  if (!(lon_lo <= lon_hi)) return;  // nothing to index
  const double mid_lat = std::clamp((lat_lo + lat_hi) / 2.0, -89.0, 89.0);
  double cell = kCellMetres;
  lat_step_ = cell / kMetresPerDegree;
  lon_step_ = cell / (kMetresPerDegree * std::cos(mid_lat * std::numbers::pi / 180.0));
  auto cells = [&] { return ((lon_hi - lon_lo) / lon_step_ + 1.0) * ((lat_hi - lat_lo) / lat_step_ + 1.0); };
  while (cells() > kMaxCells) {
    lat_step_ *= 2.0;
    lon_step_ *= 2.0;
  }
  lon_min_ = lon_lo;
  lat_min_ = lat_lo;
  columns_ = static_cast<std::int64_t>((lon_hi - lon_lo) / lon_step_) + 1;
  rows_ = static_cast<std::int64_t>((lat_hi - lat_lo) / lat_step_) + 1;

  // Two passes over the segments: count per cell, then place.
  auto for_each_cell = [&](auto&& visit) {
    for (std::size_t l = 0; l < shapes.link_count(); ++l) {
      if (!matchable[l]) continue;
      for (auto v = shapes.begin[l]; v + 1 < shapes.begin[l + 1]; ++v) {
        const auto at = static_cast<std::size_t>(v);
        const auto c0 =
            static_cast<std::int64_t>((std::min(shapes.lon[at], shapes.lon[at + 1]) - lon_min_) / lon_step_);
        const auto c1 =
            static_cast<std::int64_t>((std::max(shapes.lon[at], shapes.lon[at + 1]) - lon_min_) / lon_step_);
        const auto r0 =
            static_cast<std::int64_t>((std::min(shapes.lat[at], shapes.lat[at + 1]) - lat_min_) / lat_step_);
        const auto r1 =
            static_cast<std::int64_t>((std::max(shapes.lat[at], shapes.lat[at + 1]) - lat_min_) / lat_step_);
        for (std::int64_t r = r0; r <= std::min(r1, rows_ - 1); ++r)
          for (std::int64_t c = c0; c <= std::min(c1, columns_ - 1); ++c)
            visit(r * columns_ + c, static_cast<std::uint32_t>(at), static_cast<std::int32_t>(l));
      }
    }
  };
  cell_begin_.assign(static_cast<std::size_t>(columns_ * rows_ + 1), 0);
  for_each_cell([&](std::int64_t cell_at, std::uint32_t, std::int32_t) { ++cell_begin_[cell_at + 1]; });
  for (std::size_t c = 1; c < cell_begin_.size(); ++c) cell_begin_[c] += cell_begin_[c - 1];
  cell_segments_.resize(static_cast<std::size_t>(cell_begin_.back()));
  std::vector<std::int64_t> fill(cell_begin_.begin(), cell_begin_.end() - 1);
  for_each_cell([&](std::int64_t cell_at, std::uint32_t vertex, std::int32_t link) {
    cell_segments_[static_cast<std::size_t>(fill[cell_at]++)] = {
        shapes.lon[vertex], shapes.lat[vertex], shapes.lon[vertex + 1], shapes.lat[vertex + 1], vertex, link};
  });
}

void SegmentGrid::nearest_links(const LinkShapes& shapes, double lon, double lat, double radius, std::size_t limit,
                                GridWorkspace& ws, std::vector<Projection>& out) const {
  out.clear();
  if (cell_begin_.empty() || limit == 0) return;
  if (ws.slot_of_link.size() != shapes.link_count()) ws.slot_of_link.assign(shapes.link_count(), -1);
  ws.found.clear();
  const LocalFrame frame(lon, lat);
  const double radius_sq = radius * radius * (1.0 + 1e-9);
  const double lon_reach = radius / std::max(frame.x_scale, 1e-9);
  const double lat_reach = radius / kMetresPerDegree;
  const auto c0 =
      std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor((lon - lon_reach - lon_min_) / lon_step_)));
  const auto c1 = std::min<std::int64_t>(
      columns_ - 1, static_cast<std::int64_t>(std::floor((lon + lon_reach - lon_min_) / lon_step_)));
  const auto r0 =
      std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor((lat - lat_reach - lat_min_) / lat_step_)));
  const auto r1 = std::min<std::int64_t>(
      rows_ - 1, static_cast<std::int64_t>(std::floor((lat + lat_reach - lat_min_) / lat_step_)));
  for (std::int64_t r = r0; r <= r1; ++r) {
    for (std::int64_t c = c0; c <= c1; ++c) {
      const std::int64_t cell_at = r * columns_ + c;
      for (std::int64_t e = cell_begin_[cell_at]; e < cell_begin_[cell_at + 1]; ++e) {
        const CellSegment& segment = cell_segments_[static_cast<std::size_t>(e)];
        const std::size_t v = segment.vertex;
        const std::int32_t link = segment.link;
        const double ax = frame.x(segment.lon0), ay = frame.y(segment.lat0);
        const double dx = frame.x(segment.lon1) - ax, dy = frame.y(segment.lat1) - ay;
        const double length_sq = dx * dx + dy * dy;
        const double t = length_sq > 0.0 ? std::clamp(-(ax * dx + ay * dy) / length_sq, 0.0, 1.0) : 0.0;
        const double px = ax + t * dx, py = ay + t * dy;
        // Most segments of the cells lie beyond the radius: the square root
        // only for those within, with a margin for its rounding.
        if (px * px + py * py > radius_sq) continue;
        const double distance = std::hypot(px, py);
        if (distance > radius) continue;
        const double along = shapes.along[v] + t * (shapes.along[v + 1] - shapes.along[v]);
        std::int32_t& slot = ws.slot_of_link[static_cast<std::size_t>(link)];
        // A segment in several cells is met several times; the nearest
        // segment of a link, then the first along it, stands for the link.
        if (slot < 0) {
          slot = static_cast<std::int32_t>(ws.found.size());
          ws.found.push_back({link, distance, along, frame.lon(px), frame.lat(py)});
        } else {
          Projection& best = ws.found[static_cast<std::size_t>(slot)];
          if (distance < best.distance || (distance == best.distance && along < best.along))
            best = {link, distance, along, frame.lon(px), frame.lat(py)};
        }
      }
    }
  }
  for (const Projection& p : ws.found) ws.slot_of_link[static_cast<std::size_t>(p.link)] = -1;
  choose_nearest(shapes, ws.found, ws.copies, limit, out);
}

}  // namespace routelace::matching
