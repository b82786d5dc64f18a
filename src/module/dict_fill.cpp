// The version gate and the public fallback of the fast dict filling.
#include "module/dict_fill.hpp"

// The private functions' signatures are those of CPython 3.13, and a
// free-threaded build locks differently around them: other versions and
// builds take the public path.
#if PY_VERSION_HEX >= 0x030D0000 && PY_VERSION_HEX < 0x030E0000 && !defined(Py_GIL_DISABLED)
#define ROUTELACE_PRIVATE_DICT_API 1
extern "C" PyAPI_FUNC(int) _PyDict_SetItem_KnownHash(PyObject* mp, PyObject* key, PyObject* item, Py_hash_t hash);
#else
#define ROUTELACE_PRIVATE_DICT_API 0
#endif

namespace routelace::bind {

namespace py = pybind11;

namespace {

// Read and written with the interpreter lock held only.
bool public_only = !ROUTELACE_PRIVATE_DICT_API;

}  // namespace

py::dict presized_dict(Py_ssize_t size) {
#if ROUTELACE_PRIVATE_DICT_API
  PyObject* dict = public_only ? PyDict_New() : _PyDict_NewPresized(size);
#else
  (void)size;
  PyObject* dict = PyDict_New();
#endif
  if (!dict) throw py::error_already_set();
  return py::reinterpret_steal<py::dict>(dict);
}

void dict_set_known_hash(PyObject* dict, PyObject* key, PyObject* value, Py_hash_t hash) {
#if ROUTELACE_PRIVATE_DICT_API
  int status = public_only ? PyDict_SetItem(dict, key, value) : _PyDict_SetItem_KnownHash(dict, key, value, hash);
#else
  (void)hash;
  int status = PyDict_SetItem(dict, key, value);
#endif
  if (status != 0) throw py::error_already_set();
}

bool private_dict_api_available() { return ROUTELACE_PRIVATE_DICT_API; }

bool use_public_dict_api(bool force_public) {
  bool previous = public_only;
  public_only = force_public || !ROUTELACE_PRIVATE_DICT_API;
  return previous;
}

void register_dict_api_switch(py::module_& core) {
  core.attr("_private_dict_api_available") = private_dict_api_available();
  core.def("_use_public_dict_api", &use_public_dict_api, py::arg("public_only"),
           "Fill cost dicts through the public dict API only (True), or allow CPython's faster private functions "
           "again (False). Returns the previous setting. For tests.");
}

}  // namespace routelace::bind
