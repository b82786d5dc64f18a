// The two CPython functions behind the fast cost dicts, fenced in one place.
// _PyDict_NewPresized (a dict sized for its entries up front) and
// _PyDict_SetItem_KnownHash (an insertion that skips hashing a key whose hash
// is known) are exported by CPython 3.13 but are not part of its public API.
// They are used only on the versions checked here; elsewhere, or once
// use_public_dict_api(true) is called, the same dicts are filled through
// PyDict_New and PyDict_SetItem: the same entries in the same order, only
// slower.
#pragma once

#include "module/opaque.hpp"

namespace routelace::bind {

// A new, empty dict expected to receive `size` entries; throws on failure.
pybind11::dict presized_dict(Py_ssize_t size);

// dict[key] = value, where hash is key's hash; steals nothing, throws
// error_already_set on failure.
void dict_set_known_hash(PyObject* dict, PyObject* key, PyObject* value, Py_hash_t hash);

// Whether this build may call the private functions (the version gate).
bool private_dict_api_available();
// Forces the public functions (true) or allows the private ones again; returns
// the previous setting. Called with the interpreter lock held.
bool use_public_dict_api(bool public_only);

// routelace._core._use_public_dict_api and _private_dict_api_available, the
// switch by which the tests run the public fallback.
void register_dict_api_switch(pybind11::module_& core);

}  // namespace routelace::bind
