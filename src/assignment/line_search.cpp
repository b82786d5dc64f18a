// The exact line search of the link-based methods.
#include <cmath>
#include <vector>

#include "assignment/link_based.hpp"

namespace routelace::assignment {

namespace {

struct Slope {
  double value;      // the objective's derivative along the direction
  double curvature;  // its second derivative
  double scale;      // the sum of the terms' magnitudes, for the tolerance
};

Slope slope_at(const LinkDelays& delays, std::span<const double> flow, std::span<const double> direction,
               double fixed_slope, double step) {
  Slope out{fixed_slope, 0.0, std::abs(fixed_slope)};
  for (std::size_t a = 0; a < flow.size(); ++a) {
    const double d = direction[a];
    if (d == 0.0) continue;
    const double at = flow[a] + step * d;
    const double term = delays.time(a, at) * d;
    out.value += term;
    out.scale += std::abs(term);
    out.curvature += delays.derivative(a, at) * d * d;
  }
  return out;
}

}  // namespace

// Newton steps on the derivative, kept inside a bisection bracket: a few
// evaluations where plain bisection needs some fifty.
double exact_line_search(const LinkDelays& delays, std::span<const double> flow, std::span<const double> direction,
                         double fixed_slope) {
  if (slope_at(delays, flow, direction, fixed_slope, 1.0).value <= 0.0) return 1.0;
  if (slope_at(delays, flow, direction, fixed_slope, 0.0).value >= 0.0) return 0.0;
  double low = 0.0, high = 1.0, step = 0.5;
  for (int round = 0; round < 64; ++round) {
    const Slope s = slope_at(delays, flow, direction, fixed_slope, step);
    if (std::abs(s.value) <= 1e-14 * s.scale) return step;
    if (s.value > 0.0) {
      high = step;
    } else {
      low = step;
    }
    if (high - low <= 1e-15) break;
    const double newton = step - s.value / s.curvature;
    step = s.curvature > 0.0 && newton > low && newton < high ? newton : 0.5 * (low + high);
  }
  return step;
}

}  // namespace routelace::assignment
