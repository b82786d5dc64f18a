// Volume-delay functions: a link's travel time as a function of its flow, its
// derivative (for conjugate directions and Newton flow shifts) and its
// integral from zero (for the Beckmann objective). Each function is one small
// struct of three static members; adding one means a struct here, a case in
// the dispatch of vdf.cpp and a name in the binding.
#pragma once

#include <span>
#include <vector>

namespace routelace::assignment {

enum class VdfKind { bpr, conical };

// One link's parameters. For BPR, t0 * (1 + alpha * (x / capacity) ^ beta);
// for conical (Spiess), t0 * f(x / capacity) with alpha the steepness (> 1).
struct LinkDelay {
  double free_flow_time;
  double capacity;
  double alpha;
  double beta;
};

struct Bpr {
  static double time(const LinkDelay& d, double flow);
  static double derivative(const LinkDelay& d, double flow);
  static double integral(const LinkDelay& d, double flow);
};

struct Conical {
  static double time(const LinkDelay& d, double flow);
  static double derivative(const LinkDelay& d, double flow);
  static double integral(const LinkDelay& d, double flow);
};

// The parameters of every link, in link order, and the function they feed.
struct LinkDelays {
  VdfKind kind = VdfKind::bpr;
  std::vector<LinkDelay> links;

  // Times (or derivatives) of all links at the given total flows.
  void times(std::span<const double> flow, std::span<double> out) const;
  void derivatives(std::span<const double> flow, std::span<double> out) const;
  double time(std::size_t link, double flow) const;
  double derivative(std::size_t link, double flow) const;
  // The sum over links of the integral of the time from 0 to the link's flow.
  double integral_sum(std::span<const double> flow) const;
};

}  // namespace routelace::assignment
