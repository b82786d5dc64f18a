// The Python side of interruptions: signal handlers as the hook, and the
// pending error raised when a call stopped.
#include "module/interruption.hpp"

#include "module/released_call.hpp"

namespace routelace::bind {

bool python_signal_raised() { return PyErr_CheckSignals() != 0; }

bool released_signal_raised() {
  thread_local std::chrono::steady_clock::time_point last_poll{};
  const auto now = std::chrono::steady_clock::now();
  if (now - last_poll < kSignalPollInterval) return false;
  last_poll = now;
  py::gil_scoped_acquire acquire;
  return PyErr_CheckSignals() != 0;
}

void raise_interruption() {
  if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
  throw py::error_already_set();
}

}  // namespace routelace::bind
