// Every error-reporting family in one place: the inspection error dict, the
// editing line on native standard output, the centroid message through
// Python's print, and the cache line on native standard error.
#pragma once

#include <string>

#include "module/opaque.hpp"

namespace routelace::report {

namespace py = pybind11;

// {"error": message}: inspection methods return errors instead of raising.
py::dict error_dict(const std::string& message);
// One line on the process's standard output, flushed (editing methods).
void stdout_line(const std::string& line);
// One line on the process's standard error, flushed (cache methods).
void stderr_line(const std::string& line);
// Python's print(before, node_id, after): reaches whatever sys.stdout is.
void python_print(const char* before, NodeId node_id, const char* after);

}  // namespace routelace::report
