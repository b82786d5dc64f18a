/*
 * Turns the columns of a Python table into CandidateRow records in two passes. The first pass
 * fetches every column, converts it to a readable dtype and compares the lengths; the second
 * allocates the rows and fills them one column at a time. Two constant tables pair each column
 * name with the member it fills, and their order also fixes where each array sits in the list
 * between the passes. A new column therefore needs only an entry in the table of its type.
 */
#include "module/candidate_table.hpp"

#include <cstring>
#include <string>
#include <utility>

#include "module/numpy_columns.hpp"

namespace routelace::bind {

namespace {

using IdField = std::int32_t CandidateRow::*;
using DistanceField = double CandidateRow::*;

// Pairs a column's Python name with the member it fills, so one loop serves all ID columns.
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

// The attribute `name` of the table as a one-dimensional array; numpy keeps
// its dtype and hands back an array unchanged.
py::array column_array(const py::module_& numpy, py::handle table, const char* name) {
  return columns::one_dimensional(numpy, table.attr(name), column_label(name));
}

py::array distance_array(const py::module_& numpy, const py::array& array, const char* name) {
  const py::dtype& dtype = array.dtype();
  if (dtype.kind() == 'f') {
    // Only native 8-byte floats go through untouched, because read_distance_column copies raw
    // bytes as a double. A float32 or byte-swapped column is converted first.
    if (dtype.itemsize() == 8 && columns::native_order(array)) return array;
    return columns::as_dtype(array, "float64");
  }
  // Integers come through here, while strings and complex numbers fail numpy's safe-cast test and
  // reach the TypeError.
  if (columns::safely_castable(numpy, array, "float64")) return columns::as_dtype(array, "float64");
  throw py::type_error(column_label(name) + " must hold floating-point numbers, not " + columns::dtype_text(array));
}

void read_id_column(const py::array& array, const IdColumn& column, std::vector<CandidateRow>& rows) {
  columns::read_ids(array, column_label(column.name),
                    [&](std::size_t i, std::int32_t id) { rows[i].*column.field = id; });
}

// Needs an array from distance_array with at least rows.size() elements. Copying bytes avoids
// reading through a double pointer, which a strided array might not align.
void read_distance_column(const py::array& array, const DistanceColumn& column, std::vector<CandidateRow>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    std::memcpy(&(rows[i].*column.field), columns::element(array, i), sizeof(double));
}

}  // namespace

std::vector<CandidateRow> read_candidate_table(py::handle table) {
  py::module_ numpy = py::module_::import("numpy");
  std::vector<std::pair<const char*, py::array>> arrays;
  for (const IdColumn& column : kIdColumns)
    arrays.emplace_back(column.name, columns::integer_column(numpy, column_array(numpy, table, column.name),
                                                             column_label(column.name)));
  for (const DistanceColumn& column : kDistanceColumns)
    arrays.emplace_back(column.name, distance_array(numpy, column_array(numpy, table, column.name), column.name));

  // The first array is 'seq', which is why the message names it as the reference. With 5 rows in
  // 'seq' and 4 in 'length', the error names 'length'.
  const py::ssize_t row_count = arrays.front().second.shape(0);
  for (const auto& [name, array] : arrays)
    if (array.shape(0) != row_count)
      throw py::value_error("columns of the candidate table differ in length: 'seq' has " + std::to_string(row_count) +
                            " rows, '" + name + "' has " + std::to_string(array.shape(0)));

  std::vector<CandidateRow> rows(static_cast<std::size_t>(row_count));
  // Walks the arrays in the order they were added: 0 to 3 are the IDs, 4 to 6 the distances. Both
  // passes must loop over the two tables in the same order.
  std::size_t at = 0;
  for (const IdColumn& column : kIdColumns) read_id_column(arrays[at++].second, column, rows);
  for (const DistanceColumn& column : kDistanceColumns) read_distance_column(arrays[at++].second, column, rows);
  return rows;
}

}  // namespace routelace::bind
