// The volume-delay functions and their dispatch. A link whose delay term is
// constant (alpha or beta zero, or no capacity where that is allowed) costs
// its free-flow time times that constant; validation at the edge rejects a
// zero capacity wherever the flow would be divided by it.
#include "assignment/vdf.hpp"

#include <cmath>

namespace routelace::assignment {

namespace {

// x / capacity ^ power, defined as 0 at zero flow for every power, so that
// a zero-capacity link with power 0 is a constant-time link.
double ratio_power(double flow, double capacity, double power) {
  if (power == 0.0) return 1.0;
  if (flow <= 0.0) return 0.0;
  const double ratio = flow / capacity;
  // Small whole powers (BPR's 4 above all) by multiplication: std::pow
  // dominates the line search otherwise.
  if (power == 4.0) {
    const double square = ratio * ratio;
    return square * square;
  }
  if (power == 1.0) return ratio;
  if (power == 2.0) return ratio * ratio;
  if (power == 3.0) return ratio * ratio * ratio;
  return std::pow(ratio, power);
}

}  // namespace

double Bpr::time(const LinkDelay& d, double flow) {
  if (d.alpha == 0.0) return d.free_flow_time;
  return d.free_flow_time * (1.0 + d.alpha * ratio_power(flow, d.capacity, d.beta));
}

double Bpr::derivative(const LinkDelay& d, double flow) {
  if (d.alpha == 0.0 || d.beta == 0.0) return 0.0;
  return d.free_flow_time * d.alpha * d.beta / d.capacity * ratio_power(flow, d.capacity, d.beta - 1.0);
}

double Bpr::integral(const LinkDelay& d, double flow) {
  if (d.alpha == 0.0) return d.free_flow_time * flow;
  if (d.beta == 0.0) return d.free_flow_time * (1.0 + d.alpha) * flow;
  return d.free_flow_time * flow * (1.0 + d.alpha / (d.beta + 1.0) * ratio_power(flow, d.capacity, d.beta));
}

namespace {

// Spiess's second parameter, fixed by the steepness so that f(0) = 1.
double conical_offset(double steepness) { return (2.0 * steepness - 1.0) / (2.0 * steepness - 2.0); }

// The antiderivative of sqrt(a^2 w^2 + b^2) in w.
double root_antiderivative(double a, double b, double w) {
  return 0.5 * w * std::sqrt(a * a * w * w + b * b) + b * b / (2.0 * a) * std::asinh(a * w / b);
}

}  // namespace

double Conical::time(const LinkDelay& d, double flow) {
  const double a = d.alpha, b = conical_offset(a), w = 1.0 - flow / d.capacity;
  return d.free_flow_time * (2.0 + std::sqrt(a * a * w * w + b * b) - a * w - b);
}

double Conical::derivative(const LinkDelay& d, double flow) {
  const double a = d.alpha, b = conical_offset(a), w = 1.0 - flow / d.capacity;
  return d.free_flow_time / d.capacity * (a - a * a * w / std::sqrt(a * a * w * w + b * b));
}

double Conical::integral(const LinkDelay& d, double flow) {
  const double a = d.alpha, b = conical_offset(a), u = flow / d.capacity;
  const double polynomial = (2.0 - b) * u - a * (u - 0.5 * u * u);
  const double root = root_antiderivative(a, b, 1.0) - root_antiderivative(a, b, 1.0 - u);
  return d.free_flow_time * d.capacity * (polynomial + root);
}

namespace {

template <class F>
void fill_times(const std::vector<LinkDelay>& links, std::span<const double> flow, std::span<double> out) {
  for (std::size_t a = 0; a < links.size(); ++a) out[a] = F::time(links[a], flow[a]);
}

template <class F>
void fill_derivatives(const std::vector<LinkDelay>& links, std::span<const double> flow, std::span<double> out) {
  for (std::size_t a = 0; a < links.size(); ++a) out[a] = F::derivative(links[a], flow[a]);
}

template <class F>
double sum_integrals(const std::vector<LinkDelay>& links, std::span<const double> flow) {
  double total = 0.0;
  for (std::size_t a = 0; a < links.size(); ++a) total += F::integral(links[a], flow[a]);
  return total;
}

}  // namespace

void LinkDelays::times(std::span<const double> flow, std::span<double> out) const {
  if (kind == VdfKind::conical) return fill_times<Conical>(links, flow, out);
  fill_times<Bpr>(links, flow, out);
}

void LinkDelays::derivatives(std::span<const double> flow, std::span<double> out) const {
  if (kind == VdfKind::conical) return fill_derivatives<Conical>(links, flow, out);
  fill_derivatives<Bpr>(links, flow, out);
}

double LinkDelays::time(std::size_t link, double flow) const {
  return kind == VdfKind::conical ? Conical::time(links[link], flow) : Bpr::time(links[link], flow);
}

double LinkDelays::derivative(std::size_t link, double flow) const {
  return kind == VdfKind::conical ? Conical::derivative(links[link], flow) : Bpr::derivative(links[link], flow);
}

double LinkDelays::integral_sum(std::span<const double> flow) const {
  return kind == VdfKind::conical ? sum_integrals<Conical>(links, flow) : sum_integrals<Bpr>(links, flow);
}

}  // namespace routelace::assignment
