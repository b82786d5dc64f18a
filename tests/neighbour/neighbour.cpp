// A small pybind11 module that the tests load beside routelace, to show that
// importing routelace leaves other pybind11 modules of the process as they are.
#include <pybind11/pybind11.h>

namespace {

class Plain {
 public:
  explicit Plain(int value) : value_(value) {}
  int value() const { return value_; }

 private:
  int value_;
};

}  // namespace

PYBIND11_MODULE(neighbour, m) {
  pybind11::class_<Plain>(m, "Plain").def(pybind11::init<int>()).def("value", &Plain::value);
}
