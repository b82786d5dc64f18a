/*
 * Builds the flat vertex arrays for a set of links, either by copying given polylines or by
 * drawing a two-vertex line between each link's end nodes. Both builders fill begin, lon and lat
 * first and then run the same measuring pass, which derives along from those three.
 */
#include "matching/link_shapes.hpp"

#include "matching/geodesy.hpp"

namespace routelace::matching {

namespace {

void measure(LinkShapes& shapes) {
  shapes.along.assign(shapes.lon.size(), 0.0);
  for (std::size_t l = 0; l < shapes.link_count(); ++l) {
    const auto first = static_cast<std::size_t>(shapes.begin[l]);
    const auto last = static_cast<std::size_t>(shapes.begin[l + 1]);
    // Starts at the second vertex, so the first keeps its 0 and no distance is carried over from
    // the link before: steps of 30 m and 40 m give 0, 30, 70.
    for (std::size_t v = first + 1; v < last; ++v)
      shapes.along[v] =
          shapes.along[v - 1] + great_circle(shapes.lon[v - 1], shapes.lat[v - 1], shapes.lon[v], shapes.lat[v]);
  }
}

}  // namespace

LinkShapes shapes_from_vertices(std::span<const std::int64_t> offsets, std::span<const double> lon,
                                std::span<const double> lat) {
  LinkShapes shapes;
  shapes.begin.assign(offsets.begin(), offsets.end());
  shapes.lon.assign(lon.begin(), lon.end());
  shapes.lat.assign(lat.begin(), lat.end());
  measure(shapes);
  return shapes;
}

LinkShapes straight_shapes(std::span<const std::int32_t> tail, std::span<const std::int32_t> head,
                           std::span<const double> node_lon, std::span<const double> node_lat) {
  LinkShapes shapes;
  const std::size_t links = tail.size();
  shapes.begin.resize(links + 1);
  shapes.lon.resize(2 * links);
  shapes.lat.resize(2 * links);
  for (std::size_t l = 0; l < links; ++l) {
    shapes.begin[l] = static_cast<std::int64_t>(2 * l);
    shapes.lon[2 * l] = node_lon[static_cast<std::size_t>(tail[l])];
    shapes.lat[2 * l] = node_lat[static_cast<std::size_t>(tail[l])];
    shapes.lon[2 * l + 1] = node_lon[static_cast<std::size_t>(head[l])];
    shapes.lat[2 * l + 1] = node_lat[static_cast<std::size_t>(head[l])];
  }
  // The closing entry ends the last link: three links give 0, 2, 4, 6. It must be set before
  // measuring, which reads begin[l + 1].
  shapes.begin[links] = static_cast<std::int64_t>(2 * links);
  measure(shapes);
  return shapes;
}

}  // namespace routelace::matching
