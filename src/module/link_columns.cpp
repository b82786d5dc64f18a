// The columns of a bulk load, checked and read: ID columns as 32-bit node
// IDs, attribute columns as float64, each refusal naming its column.
#include "module/link_columns.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "graph/graph_state.hpp"
#include "module/convert.hpp"
#include "module/numpy_columns.hpp"

namespace routelace::bind {

namespace {

std::string column_label(const std::string& label) { return "column '" + label + "'"; }

using columns::as_dtype;
using columns::dtype_text;
using columns::element;
using columns::native_order;
using columns::safely_castable;

py::array one_dimensional(const py::module_& numpy, py::handle values, const std::string& label) {
  return columns::one_dimensional(numpy, values, column_label(label));
}

// Integer dtypes keep their width (values are range-checked when read);
// others go through numpy's safe cast to int32 or are refused. An empty
// column holds no value to refuse, whatever its dtype ([] is float64).
py::array id_array(const py::module_& numpy, const py::array& array, const std::string& label) {
  if (array.size() == 0) return as_dtype(array, "int32");
  return columns::integer_column(numpy, array, column_label(label));
}

// Native int64 columns stay as they are: the loader converts each value as
// numpy's cast would, without a float64 copy of the column.
bool whole_numbers(const py::array& array) {
  return array.dtype().kind() == 'i' && array.itemsize() == 8 && native_order(array);
}

py::array value_array(const py::module_& numpy, const py::array& array, const std::string& label) {
  if (array.size() == 0) return as_dtype(array, "float64");
  const py::dtype& dtype = array.dtype();
  if (dtype.kind() == 'f') {
    if (dtype.itemsize() == 8 && native_order(array)) return array;
    return as_dtype(array, "float64");
  }
  if (whole_numbers(array)) return array;
  if (safely_castable(numpy, array, "float64")) return as_dtype(array, "float64");
  throw py::type_error(column_label(label) + " must hold numbers, not " + dtype_text(array));
}

// The IDs of a checked integer column: the array itself when it already is
// contiguous native int32, otherwise a range-checked copy.
std::span<const NodeId> read_ids(NumericColumn& column) {
  const py::array& array = column.array;
  auto count = static_cast<std::size_t>(array.shape(0));
  if (array.dtype().kind() == 'i' && array.itemsize() == 4 && array.strides(0) == 4)
    return {static_cast<const NodeId*>(array.data()), count};
  column.id_copy.resize(count);
  columns::read_ids(array, column_label(column.label), [&](std::size_t i, NodeId id) { column.id_copy[i] = id; });
  return column.id_copy;
}

// A contiguous native int64 column whose values all fit in 32 bits, read in
// place; otherwise nullopt, and the copy reports the first value out of
// range.
std::optional<std::span<const std::int64_t>> read_wide_ids(const NumericColumn& column) {
  const py::array& array = column.array;
  if (array.dtype().kind() != 'i' || array.itemsize() != 8 || array.strides(0) != 8) return std::nullopt;
  auto count = static_cast<std::size_t>(array.shape(0));
  std::span<const std::int64_t> values(static_cast<const std::int64_t*>(array.data()), count);
  // Branch-free, so that the compiler vectorises the pass.
  std::int64_t low = 0, high = 0;
  // Starting both bounds at 0 is harmless because 0 is itself in range. The values 5 and
  // 3000000000 give low 0 and high 3000000000, hence nullopt; an empty column gives 0 and 0, hence
  // an empty span and not nullopt.
  for (std::int64_t value : values) {
    low = std::min(low, value);
    high = std::max(high, value);
  }
  if (!std::in_range<NodeId>(low) || !std::in_range<NodeId>(high)) return std::nullopt;
  return values;
}

// The caller must have checked that the column is int64 with a stride of 8, as nothing is tested
// here.
std::span<const std::int64_t> wide_values(const NumericColumn& column) {
  return {static_cast<const std::int64_t*>(column.array.data()), static_cast<std::size_t>(column.array.shape(0))};
}

// A strided int64 column, converted as numpy's cast to float64 converts.
std::span<const double> as_doubles(NumericColumn& column) {
  auto count = static_cast<std::size_t>(column.array.shape(0));
  column.value_copy.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::int64_t value;
    std::memcpy(&value, element(column.array, i), sizeof value);
    // Whole numbers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    column.value_copy[i] = static_cast<double>(value);
  }
  return column.value_copy;
}

// The values of a checked float64 column, copied only when strided.
std::span<const double> read_values(NumericColumn& column) {
  const py::array& array = column.array;
  auto count = static_cast<std::size_t>(array.shape(0));
  if (array.strides(0) == sizeof(double) || count <= 1) return {static_cast<const double*>(array.data()), count};
  column.value_copy.resize(count);
  for (std::size_t i = 0; i < count; ++i) std::memcpy(&column.value_copy[i], element(array, i), sizeof(double));
  return column.value_copy;
}

}  // namespace

bool nullable_numbers(py::handle values) {
  py::object dtype = py::getattr(values, "dtype", py::none());
  if (dtype.is_none() || py::isinstance<py::dtype>(dtype) || !py::hasattr(dtype, "na_value")) return false;
  py::object kind = py::getattr(dtype, "kind", py::none());
  if (!py::isinstance<py::str>(kind)) return false;
  auto text = kind.cast<std::string>();
  if (text.size() != 1 || std::string_view("biuf").find(text[0]) == std::string_view::npos) return false;
  return dtype.attr("na_value").is(py::module_::import("pandas").attr("NA"));
}

std::string attribute_name(py::handle key) {
  if (PyUnicode_Check(key.ptr())) return convert::to_text(key);
  if (PyBytes_Check(key.ptr()) || PyByteArray_Check(key.ptr())) {
    // As add_edge: a name must read back as str (edges_frame, pickles).
    std::string text = convert::to_text(key);
    if (!valid_utf8(text))
      throw py::value_error("attribute name " + py::repr(key).cast<std::string>() + " is not valid UTF-8");
    return text;
  }
  throw py::type_error("attribute names must be str, not " +
                       py::str(py::type::handle_of(key).attr("__name__")).cast<std::string>());
}

LinkColumns::LinkColumns(py::handle start, std::string start_label, py::handle end, std::string end_label,
                         std::vector<std::pair<std::string, py::object>> attributes) {
  py::module_ numpy = py::module_::import("numpy");
  start_.label = std::move(start_label);
  start_.array = id_array(numpy, one_dimensional(numpy, start, start_.label), start_.label);
  end_.label = std::move(end_label);
  end_.array = id_array(numpy, one_dimensional(numpy, end, end_.label), end_.label);
  values_.reserve(attributes.size());
  for (auto& [name, values] : attributes) {
    NumericColumn& column = values_.emplace_back();
    column.label = name;
    if (nullable_numbers(values)) {
      column.absent = one_dimensional(numpy, values.attr("isna")(), name);
      column.absent =
          py::reinterpret_borrow<py::array>(numpy.attr("ascontiguousarray")(column.absent, py::arg("dtype") = "bool"));
      values = values.attr("to_numpy")(py::arg("dtype") = "float64", py::arg("na_value") = numpy.attr("nan"));
    }
    column.array = value_array(numpy, one_dimensional(numpy, values, name), name);
  }

  const py::ssize_t row_count = start_.array.shape(0);
  auto check_length = [&](const NumericColumn& column) {
    if (column.array.shape(0) != row_count)
      throw py::value_error("columns differ in length: '" + start_.label + "' has " + std::to_string(row_count) +
                            " rows, '" + column.label + "' has " + std::to_string(column.array.shape(0)));
  };
  check_length(end_);
  for (const NumericColumn& column : values_) check_length(column);

  auto wide_starts = read_wide_ids(start_);
  auto wide_ends = wide_starts ? read_wide_ids(end_) : std::nullopt;
  if (wide_starts && wide_ends) {
    wide_ids_ = true;
    wide_starts_ = *wide_starts;
    wide_ends_ = *wide_ends;
  } else {
    starts_ = read_ids(start_);
    ends_ = read_ids(end_);
  }
  attributes_.reserve(values_.size());
  for (NumericColumn& column : values_) {
    if (whole_numbers(column.array) && column.array.strides(0) == sizeof(std::int64_t))
      attributes_.push_back(LinkColumn{column.label, {}, wide_values(column), {}});
    else if (whole_numbers(column.array))
      attributes_.push_back(LinkColumn{column.label, as_doubles(column), {}, {}});
    else
      attributes_.push_back(LinkColumn{column.label, read_values(column), {}, {}});
    if (column.absent.size() > 0)
      attributes_.back().absent = {static_cast<const std::uint8_t*>(column.absent.data()),
                                   static_cast<std::size_t>(column.absent.size())};
  }
}

}  // namespace routelace::bind
