// Distances on the earth for map matching: great-circle distances between GPS
// points, and a local metric frame around one point in which link segments
// nearby are measured. Within a few kilometres of its point the frame is
// accurate to far below a GPS error, which is all projection needs.
#pragma once

#include <cmath>
#include <numbers>

namespace routelace::matching {

inline constexpr double kEarthRadius = 6'371'008.8;  // metres, the mean radius
inline constexpr double kMetresPerDegree = kEarthRadius * std::numbers::pi / 180.0;

// Haversine distance in metres between two lon/lat points in degrees.
inline double great_circle(double lon_a, double lat_a, double lon_b, double lat_b) {
  constexpr double kRad = std::numbers::pi / 180.0;
  const double sin_lat = std::sin((lat_b - lat_a) * kRad / 2.0);
  const double sin_lon = std::sin((lon_b - lon_a) * kRad / 2.0);
  const double h = sin_lat * sin_lat + std::cos(lat_a * kRad) * std::cos(lat_b * kRad) * sin_lon * sin_lon;
  return 2.0 * kEarthRadius * std::asin(std::sqrt(std::fmin(h, 1.0)));
}

// Equirectangular metres around (lon0, lat0): x east, y north.
struct LocalFrame {
  double lon0, lat0, x_scale;

  LocalFrame(double lon, double lat)
      : lon0(lon), lat0(lat), x_scale(kMetresPerDegree * std::cos(lat * std::numbers::pi / 180.0)) {}
  double x(double lon) const { return (lon - lon0) * x_scale; }
  double y(double lat) const { return (lat - lat0) * kMetresPerDegree; }
  double lon(double x_m) const { return lon0 + x_m / x_scale; }
  double lat(double y_m) const { return lat0 + y_m / kMetresPerDegree; }
};

}  // namespace routelace::matching
