// The binding files of routelace._core.NetworkCore and the classes built on
// it, and the conversions they share: index and value arrays from numpy
// (checked against the snapshot, since _core is reachable from Python) and
// owned vectors back into numpy arrays.
#pragma once

#include <pybind11/numpy.h>

#include <string>
#include <vector>

#include "module/network_handle.hpp"

namespace routelace::bind {

using NetworkClass = py::class_<NetworkHandle>;
using IndexArray = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;
using RealArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// NetworkCore's queries, its pickling, and the hierarchy engine class.
void register_network_queries(NetworkClass& cls);
void register_network_state(NetworkClass& cls);
void register_network_hierarchy(py::module_& core);

// A one-dimensional int32 array of node indices below node_count; ValueError
// naming `what` and the first one out of range.
std::vector<NodeIndex> node_indices(const py::handle& values, std::int32_t node_count, const char* what);
// A one-dimensional float64 array.
std::vector<double> real_values(const py::handle& values, const char* what);
// The weight column of that name; KeyError listing the weights when unknown.
std::span<const double> weight_column(const network::NetworkSnapshot& network, const std::string& name);

template <class T>
py::array_t<T> to_numpy(const std::vector<T>& values) {
  py::array_t<T> out(static_cast<py::ssize_t>(values.size()));
  if (!values.empty()) std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

}  // namespace routelace::bind
