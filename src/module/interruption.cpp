// The Python side of interruptions: signal handlers as the hook, and the
// pending error raised when a call stopped.
#include "module/interruption.hpp"

namespace routelace::bind {

bool python_signal_raised() { return PyErr_CheckSignals() != 0; }

void raise_interruption() {
  if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
  throw py::error_already_set();
}

}  // namespace routelace::bind
