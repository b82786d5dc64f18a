// Link columns handed in as numpy arrays (or anything numpy can view as
// one), checked and read into contiguous native arrays for the bulk loader:
// node ID columns as 32-bit ints (contiguous 64-bit columns, the form pandas
// reads, are range-checked and read in place), attribute columns as
// doubles. Every error
// names the column it is about, and all of them are raised before the graph
// is touched.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "module/opaque.hpp"

#include <pybind11/numpy.h>

#include "graph/cgraph.hpp"

namespace routelace::bind {

namespace py = pybind11;

// A column as the loader reads it: the array it came from (kept alive) and,
// where the array could not be read in place, a native copy.
struct NumericColumn {
  std::string label;
  py::array array;
  std::vector<NodeId> id_copy;
  std::vector<double> value_copy;
  py::array absent;  // bool, for pandas' nullable columns only: true = NA
};

// The columns of one bulk insertion, validated: start and end IDs, then the
// attributes with their names.
class LinkColumns {
 public:
  // start and end: integer dtypes, or dtypes numpy casts safely to int32
  // (TypeError otherwise); attribute columns: floating dtypes, or dtypes
  // numpy casts safely to float64 (native int64 columns are read in place
  // and converted value by value, as that cast would). pandas' nullable
  // numeric columns ("Float64", "Int64", "boolean", ...) read NA as absent
  // and keep NaN as a value. All one-dimensional
  // (ValueError) and of
  // one length (ValueError); IDs within 32 bits (OverflowError).
  LinkColumns(py::handle start, std::string start_label, py::handle end, std::string end_label,
              std::vector<std::pair<std::string, py::object>> attributes);
  // The spans below may point into the columns' own copies.
  LinkColumns(const LinkColumns&) = delete;
  LinkColumns& operator=(const LinkColumns&) = delete;

  // The ID columns read in place as 64-bit ints when both are contiguous
  // int64 (empty otherwise), or else as 32-bit ints.
  bool wide_ids() const { return wide_ids_; }
  std::span<const std::int64_t> wide_starts() const { return wide_starts_; }
  std::span<const std::int64_t> wide_ends() const { return wide_ends_; }
  std::span<const NodeId> starts() const { return starts_; }
  std::span<const NodeId> ends() const { return ends_; }
  std::span<const LinkColumn> attributes() const { return attributes_; }

 private:
  NumericColumn start_;
  NumericColumn end_;
  std::vector<NumericColumn> values_;
  bool wide_ids_ = false;
  std::span<const std::int64_t> wide_starts_;
  std::span<const std::int64_t> wide_ends_;
  std::span<const NodeId> starts_;
  std::span<const NodeId> ends_;
  std::vector<LinkColumn> attributes_;
};

// A pandas nullable numeric column (Series, array or Index): a dtype of
// pandas' own, of kind b, i, u or f, whose missing value is NA, so that NaN
// is a value there.
bool nullable_numbers(py::handle values);

// An attribute name given as a dict key or column label: str (as UTF-8),
// bytes or bytearray; TypeError for anything else.
std::string attribute_name(py::handle key);

}  // namespace routelace::bind
