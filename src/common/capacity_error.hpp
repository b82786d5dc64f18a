// The error of a graph that has reached one of its own limits (2^31 nodes,
// 2^32 adjacency entries, ...). Callers see it as ValueError, as every
// std::length_error was shown; a std::length_error of the standard library
// (a container that cannot grow) is a failed allocation, and shows as
// MemoryError. Deriving from std::length_error keeps the first rule.
#pragma once

#include <stdexcept>

namespace routelace {

struct CapacityError : std::length_error {
  using std::length_error::length_error;
};

}  // namespace routelace
