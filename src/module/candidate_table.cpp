#include "module/candidate_table.hpp"

#include <pybind11/numpy.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace routelace::bind {

namespace {

using IdField = std::int32_t CandidateRow::*;
using DistanceField = double CandidateRow::*;

struct IdColumn {
  const char* name;
  IdField field;
};
struct DistanceColumn {
  const char* name;
  DistanceField field;
};

constexpr IdColumn kIdColumns[] = {{"seq", &CandidateRow::seq},
                                   {"single_link_id", &CandidateRow::single_link_id},
                                   {"from_node", &CandidateRow::from_node},
                                   {"to_node", &CandidateRow::to_node}};
constexpr DistanceColumn kDistanceColumns[] = {
    {"length", &CandidateRow::length}, {"prj_dis", &CandidateRow::prj_dis}, {"route_dis", &CandidateRow::route_dis}};

std::string column_label(const char* name) { return std::string("column '") + name + "' of the candidate table"; }

std::string dtype_text(const py::array& array) { return py::str(array.dtype()).cast<std::string>(); }

// The attribute `name` of the table as a one-dimensional array; numpy keeps
// its dtype and hands back an array unchanged.
py::array column_array(const py::module_& numpy, py::handle table, const char* name) {
  py::object array = numpy.attr("asarray")(table.attr(name));
  if (!py::isinstance<py::array>(array)) throw py::type_error(column_label(name) + " is not an array");
  auto result = py::reinterpret_borrow<py::array>(array);
  if (result.ndim() != 1) throw py::value_error(column_label(name) + " must be one-dimensional");
  return result;
}

py::array as_dtype(const py::array& array, const char* dtype) {
  return py::reinterpret_borrow<py::array>(array.attr("astype")(dtype));
}

bool safely_castable(const py::module_& numpy, const py::array& array, const char* dtype) {
  return numpy.attr("can_cast")(array.dtype(), dtype, "safe").cast<bool>();
}

// Integer columns keep their width (their values are range-checked when
// read); byte-swapped ones are brought to native order.
py::array id_array(const py::module_& numpy, const py::array& array, const char* name) {
  char kind = array.dtype().kind();
  if (kind == 'i' || kind == 'u') {
    if (array.dtype().attr("isnative").cast<bool>()) return array;
    py::object native = array.dtype().attr("newbyteorder")("=");
    return py::reinterpret_borrow<py::array>(array.attr("astype")(native));
  }
  if (safely_castable(numpy, array, "int32")) return as_dtype(array, "int32");
  throw py::type_error(column_label(name) + " must hold integers, not " + dtype_text(array));
}

py::array distance_array(const py::module_& numpy, const py::array& array, const char* name) {
  const py::dtype& dtype = array.dtype();
  if (dtype.kind() == 'f') {
    if (dtype.itemsize() == 8 && dtype.attr("isnative").cast<bool>()) return array;
    return as_dtype(array, "float64");
  }
  if (safely_castable(numpy, array, "float64")) return as_dtype(array, "float64");
  throw py::type_error(column_label(name) + " must hold floating-point numbers, not " + dtype_text(array));
}

const char* element(const py::array& array, std::size_t i) {
  return static_cast<const char*>(array.data()) + static_cast<std::ptrdiff_t>(i) * array.strides(0);
}

template <class T>
void read_ids(const py::array& array, const IdColumn& column, std::vector<CandidateRow>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    T value;
    std::memcpy(&value, element(array, i), sizeof value);
    if (!std::in_range<std::int32_t>(value))
      throw std::overflow_error(column_label(column.name) + " holds " + std::to_string(value) +
                                ", which does not fit in 32 bits");
    rows[i].*column.field = static_cast<std::int32_t>(value);
  }
}

template <class Signed, class Unsigned>
void read_ids_of_width(const py::array& array, const IdColumn& column, std::vector<CandidateRow>& rows) {
  if (array.dtype().kind() == 'i')
    read_ids<Signed>(array, column, rows);
  else
    read_ids<Unsigned>(array, column, rows);
}

void read_id_column(const py::array& array, const IdColumn& column, std::vector<CandidateRow>& rows) {
  switch (array.itemsize()) {
    case 1:
      return read_ids_of_width<std::int8_t, std::uint8_t>(array, column, rows);
    case 2:
      return read_ids_of_width<std::int16_t, std::uint16_t>(array, column, rows);
    case 4:
      return read_ids_of_width<std::int32_t, std::uint32_t>(array, column, rows);
    case 8:
      return read_ids_of_width<std::int64_t, std::uint64_t>(array, column, rows);
    default:
      throw py::type_error(column_label(column.name) + " has an unsupported integer dtype " + dtype_text(array));
  }
}

void read_distance_column(const py::array& array, const DistanceColumn& column, std::vector<CandidateRow>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    std::memcpy(&(rows[i].*column.field), element(array, i), sizeof(double));
}

}  // namespace

std::vector<CandidateRow> read_candidate_table(py::handle table) {
  py::module_ numpy = py::module_::import("numpy");
  std::vector<std::pair<const char*, py::array>> arrays;
  for (const IdColumn& column : kIdColumns)
    arrays.emplace_back(column.name, id_array(numpy, column_array(numpy, table, column.name), column.name));
  for (const DistanceColumn& column : kDistanceColumns)
    arrays.emplace_back(column.name, distance_array(numpy, column_array(numpy, table, column.name), column.name));

  const py::ssize_t row_count = arrays.front().second.shape(0);
  for (const auto& [name, array] : arrays)
    if (array.shape(0) != row_count)
      throw py::value_error("columns of the candidate table differ in length: 'seq' has " + std::to_string(row_count) +
                            " rows, '" + name + "' has " + std::to_string(array.shape(0)));

  std::vector<CandidateRow> rows(static_cast<std::size_t>(row_count));
  std::size_t at = 0;
  for (const IdColumn& column : kIdColumns) read_id_column(arrays[at++].second, column, rows);
  for (const DistanceColumn& column : kDistanceColumns) read_distance_column(arrays[at++].second, column, rows);
  return rows;
}

}  // namespace routelace::bind
