// Native work on an immutable snapshot runs without the interpreter lock, so
// that other Python threads go on meanwhile, and Ctrl-C still reaches it: the
// calling thread's checkpoints (between tasks, every few thousand heap pops,
// and while it waits for workers) take the lock back for a moment, at most
// once every kSignalPollInterval, and run Python's signal handlers. This is
// safe because the work reads only what the snapshot owns, and the caller
// holds a reference to the snapshot for the whole call, so no handler can
// change or free what is read.
#pragma once

#include <chrono>
#include <utility>

#include "common/interrupt.hpp"
#include "module/interruption.hpp"
#include "module/opaque.hpp"

namespace routelace::bind {

inline constexpr std::chrono::milliseconds kSignalPollInterval{20};

// The hook of a call without the lock: takes it, runs pending signal
// handlers, and gives it back; true when one raised. Rate-limited per thread.
bool released_signal_raised();

// Runs body(interrupt) with the interpreter lock released and turns an
// interruption into the Python exception the handler raised. body must not
// touch Python objects; exceptions it throws reach Python as usual.
template <class Body>
decltype(auto) without_gil(Body&& body) {
  Interrupt interrupt(&released_signal_raised);
  try {
    py::gil_scoped_release release;
    return std::forward<Body>(body)(interrupt);
  } catch (const Interrupted&) {
    raise_interruption();
  }
}

}  // namespace routelace::bind
