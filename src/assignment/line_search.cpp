// The exact line search of the link-based methods.
#include <vector>

#include "assignment/link_based.hpp"

namespace routelace::assignment {

namespace {

double slope_at(const LinkDelays& delays, std::span<const double> flow, std::span<const double> direction,
                double fixed_slope, double step) {
  double slope = fixed_slope;
  for (std::size_t a = 0; a < flow.size(); ++a) {
    if (direction[a] == 0.0) continue;
    slope += delays.time(a, flow[a] + step * direction[a]) * direction[a];
  }
  return slope;
}

}  // namespace

double exact_line_search(const LinkDelays& delays, std::span<const double> flow, std::span<const double> direction,
                         double fixed_slope) {
  if (slope_at(delays, flow, direction, fixed_slope, 1.0) <= 0.0) return 1.0;
  if (slope_at(delays, flow, direction, fixed_slope, 0.0) >= 0.0) return 0.0;
  double low = 0.0, high = 1.0;
  // 2^-48 of the unit step: far below what the gaps of these methods resolve.
  for (int round = 0; round < 48; ++round) {
    const double middle = 0.5 * (low + high);
    if (slope_at(delays, flow, direction, fixed_slope, middle) > 0.0) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return 0.5 * (low + high);
}

}  // namespace routelace::assignment
