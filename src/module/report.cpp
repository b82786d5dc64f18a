/*
 * Sends messages back as a dict, through C stdio or through Python's print. The stdio writers
 * bypass sys.stdout and sys.stderr, so replacing those objects in Python does not capture their
 * lines.
 */
#include "module/report.hpp"

#include <cstdio>

namespace routelace::report {

py::dict error_dict(const std::string& message) {
  py::dict result;
  result["error"] = message;
  return result;
}

void stdout_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void stderr_line(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void python_print(const char* before, NodeId node_id, const char* after) { py::print(before, node_id, after); }

}  // namespace routelace::report
