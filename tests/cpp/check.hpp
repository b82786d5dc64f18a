// The few helpers the layer tests share: CHECK records a failed condition
// with its place and goes on, so that one run lists every failure; a test
// executable returns check_report() from main, non-zero on any failure.
#pragma once

#include <cmath>
#include <cstdio>
#include <exception>

namespace routelace::check {

inline int failures = 0;

inline void record(bool ok, const char* condition, const char* file, int line) {
  if (ok) return;
  ++failures;
  std::fprintf(stderr, "%s:%d: CHECK failed: %s\n", file, line, condition);
}

inline bool near(double a, double b) { return a == b || std::fabs(a - b) <= 1e-9 * (1.0 + std::fabs(b)); }

inline int report(const char* suite) {
  std::fprintf(stderr, "%s: %s\n", suite, failures ? "FAILED" : "ok");
  return failures ? 1 : 0;
}

}  // namespace routelace::check

#define CHECK(...) ::routelace::check::record(static_cast<bool>(__VA_ARGS__), #__VA_ARGS__, __FILE__, __LINE__)

// The statement must throw an exception of the given type.
#define CHECK_THROWS(type, ...)                                                                 \
  do {                                                                                          \
    bool thrown_ = false;                                                                       \
    try {                                                                                       \
      __VA_ARGS__;                                                                              \
    } catch (const type&) {                                                                     \
      thrown_ = true;                                                                           \
    }                                                                                           \
    ::routelace::check::record(thrown_, "throws " #type ": " #__VA_ARGS__, __FILE__, __LINE__); \
  } while (false)
