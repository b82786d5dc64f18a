// Reading the candidate table of lanecast_calc: seven columns taken by
// attribute access ("seq", "single_link_id", "from_node", "to_node",
// "length", "prj_dis", "route_dis") and turned into numpy arrays, validated
// whole before any element is read.
#pragma once

#include <vector>

#include "mapmatch/candidate_row.hpp"
#include "module/opaque.hpp"

namespace routelace::bind {

namespace py = pybind11;

// One CandidateRow per element, in table order. Errors:
// - a missing attribute raises the AttributeError of the table, and an
//   attribute numpy cannot turn into an array raises numpy's error;
// - a column that is not one-dimensional, or columns of unequal length:
//   ValueError naming the column;
// - an ID column that is not of an integer dtype, or a distance column that
//   is not floating point, is converted when numpy's safe casting allows it
//   (bool IDs, integer distances) and refused otherwise with a TypeError
//   naming the column;
// - an ID that does not fit in 32 bits: OverflowError naming the column.
// Strided and byte-swapped arrays are read correctly.
std::vector<CandidateRow> read_candidate_table(py::handle table);

}  // namespace routelace::bind
