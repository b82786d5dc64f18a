// What a Python routelace._core.MatcherCore holds: the shared, immutable
// matcher, and the conversions that its bindings (matching and pickling)
// share. A matcher owns copies of everything it reads.
#pragma once

#include <pybind11/numpy.h>

#include <memory>
#include <vector>

#include "matching/matcher_core.hpp"
#include "module/opaque.hpp"

namespace routelace::bind {

namespace py = pybind11;

struct MatcherHandle {
  std::shared_ptr<const matching::MatcherCore> core;
};

inline const matching::MatcherCore& matcher_of(const MatcherHandle& handle) {
  if (!handle.core) throw py::type_error("MatcherCore object is not initialised");
  return *handle.core;
}

using RealArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A one-dimensional float64 copy of `values`; ValueError naming `what`
// otherwise.
std::vector<double> real_column(const py::handle& values, const char* what);

// The model settings from keyword values, each checked: ValueError naming the
// first that is not a positive finite number (the slack may be 0).
matching::MatchParameters checked_parameters(double radius, std::int64_t candidates, double wide_radius, double sigma,
                                             double beta, double beta_per_second, double max_speed,
                                             double backward_slack, double gap_seconds, double gap_metres,
                                             double emission_seconds, double restart_penalty);

// The pickled state of a matcher, and a matcher from one (ValueError for any
// damaged or foreign state).
py::tuple matcher_state(const matching::MatcherCore& core);
MatcherHandle matcher_from_state(const py::handle& state);

// routelace._core.MatcherCore's pickling methods.
void register_matcher_pickle(py::class_<MatcherHandle>& cls);

}  // namespace routelace::bind
