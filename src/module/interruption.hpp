// Ctrl-C for long native calls: the hook that the core's Interrupt asks on
// the calling thread runs Python's signal handlers, and a call stopped that
// way leaves with the exception the handler raised (KeyboardInterrupt for
// the default SIGINT handler).
#pragma once

#include <utility>

#include "common/interrupt.hpp"
#include "module/opaque.hpp"

namespace routelace::bind {

namespace py = pybind11;

// The hook: runs pending signal handlers; true when one raised.
bool python_signal_raised();
// Raises the pending Python error of an interrupted call (KeyboardInterrupt
// if, unusually, none is pending).
[[noreturn]] void raise_interruption();

// Runs body(interrupt) and turns an interruption into the Python exception.
// Only the thread holding the GIL may call it.
template <class Body>
decltype(auto) interruptible(Body&& body) {
  Interrupt interrupt(&python_signal_raised);
  try {
    return std::forward<Body>(body)(interrupt);
  } catch (const Interrupted&) {
    raise_interruption();
  }
}

}  // namespace routelace::bind
