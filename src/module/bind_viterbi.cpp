// GraphLanecast.viterbi: the decoding step of a map matcher over numpy arrays.
// The arrays are read in place (copied only when not already contiguous of
// the right type) and checked completely before the kernel runs.
#include <pybind11/numpy.h>

#include <cmath>
#include <string>

#include "mapmatch/viterbi.hpp"
#include "module/allocation.hpp"
#include "module/bindings.hpp"
#include "module/help/lanecast_help.hpp"

namespace routelace::bind {

namespace {

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Integers = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// Real numbers only: forcecast alone would parse strings and drop the
// imaginary part of complex values.
Doubles real_array(const py::object& value, const char* name) {
  // A null raw, when numpy can make no array of the value, gets the kind '?', which matches none
  // of the accepted kinds and so ends in the TypeError below.
  auto raw = array_or_null<py::array>(value);
  const char kind = raw ? raw.dtype().kind() : '?';
  // An empty array passes whatever its dtype, as it holds no element that the cast could distort.
  const bool real = raw && (kind == 'f' || kind == 'i' || kind == 'u' || kind == 'b' || raw.size() == 0);
  Doubles array = real ? array_or_null<Doubles>(raw) : Doubles();
  if (!real || !array || array.ndim() != 1) throw py::type_error(std::string(name) + " must be a 1-D array of numbers");
  const double* data = array.data();
  // Only NaN is refused here; infinities pass through to the kernel.
  for (py::ssize_t i = 0; i < array.size(); ++i)
    if (std::isnan(data[i])) throw py::value_error(std::string(name) + " must not hold NaN");
  return array;
}

Integers integer_array(const py::object& value, const char* name) {
  auto raw = array_or_null<py::array>(value);
  // Unlike real_array, this refuses booleans and floats, so sizes given as 2.0 raise a TypeError
  // instead of being truncated.
  bool integral = raw && (raw.dtype().kind() == 'i' || raw.dtype().kind() == 'u' || raw.size() == 0);
  if (integral) {
    auto array = array_or_null<Integers>(raw);
    if (array && array.ndim() == 1) return array;
  }
  throw py::type_error(std::string(name) + " must be a 1-D array of integers");
}

// Arguments are converted in order, so a bad emission is reported before a bad sizes or log_trans.
// The three arrays stay alive in locals because the kernel gets only raw pointers and lengths into
// them.
py::tuple viterbi(const py::object& emission_arg, const py::object& sizes_arg, const py::object& log_trans_arg) {
  Doubles emission = real_array(emission_arg, "emission");
  Integers sizes = integer_array(sizes_arg, "sizes");
  Doubles log_trans = real_array(log_trans_arg, "log_trans");
  const auto rows = static_cast<std::size_t>(emission.size());
  const auto points = static_cast<std::size_t>(sizes.size());
  const std::int64_t* size = sizes.data();
  const auto cells = static_cast<std::size_t>(log_trans.size());
  // This has to come before viterbi_path, which takes the three lengths as given.
  check_viterbi_layout({size, points}, rows, cells);

  // One entry per point in both results, written in place by the kernel.
  py::array_t<std::int64_t> chosen(static_cast<py::ssize_t>(points));
  py::array_t<bool> connected(static_cast<py::ssize_t>(points));
  // The kernel writes its flags as bytes into numpy's bool buffer, so a span of `points` bytes
  // must cover exactly `points` bools.
  static_assert(sizeof(bool) == sizeof(std::uint8_t));
  viterbi_path({emission.data(), rows}, {size, points}, {log_trans.data(), cells}, {chosen.mutable_data(), points},
               {reinterpret_cast<std::uint8_t*>(connected.mutable_data()), points});
  return py::make_tuple(chosen, connected);
}

}  // namespace

void register_viterbi(LanecastClass& cls) {
  cls.def_static("viterbi", &viterbi, py::arg("emission"), py::arg("sizes"), py::arg("log_trans"), doc::kViterbi);
}

}  // namespace routelace::bind
