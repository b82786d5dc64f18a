// Protection for instances that Python made without running __init__.
//
// X.__new__(X) gives a pybind11 instance with no C++ object behind it, and
// pybind11 would hand such an instance to a method as a pointer to fresh,
// uninitialised storage. guard_instances, run once at the end of the module
// entry, makes every class the module has registered by then (those in the
// module and nested in its classes, those local to it, and the iterator
// classes its containers register on first use, which it registers at once)
// refuse such an instance with TypeError wherever a bound function receives
// it, as self or as any other argument. It also gives each of those classes
// its own __new__, so that pickling with protocols 0 and 1 refuses them with
// TypeError instead of instantiating pybind11's shared base, and makes that
// base itself refuse to be called or instantiated through its __new__.
// Classes that define their own pickling are left to it.
//
// The metaclass and base it patches are routelace's own: the module is built
// with internals of its own kind (PYBIND11_INTERNALS_KIND in CMakeLists.txt),
// so other pybind11 modules in the process keep theirs untouched.
#pragma once

#include "module/opaque.hpp"

namespace routelace::bind {

void guard_instances(pybind11::module_& m);

}  // namespace routelace::bind
