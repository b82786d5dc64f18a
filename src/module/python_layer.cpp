// The pure-Python half of routelace: the folder of modules installed beside
// this extension becomes its package path, so `import routelace.network`
// works while `import routelace` still gives this module, and the names of
// routelace's own API (routelace.Network, routelace.io, ...) resolve on first
// use through a module __getattr__ (PEP 562) that asks routelace._exports.
// Native classes of that API live in the submodule routelace._core.
#include <dlfcn.h>

#include <string>

#include "module/bindings.hpp"

namespace routelace::bind {

namespace {

// The folder `routelace` beside the shared object this function lives in.
std::string package_folder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&package_folder), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path(info.dli_fname);
  const auto slash = path.rfind('/');
  return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/routelace";
}

}  // namespace

py::module_ register_python_layer(py::module_& m) {
  py::list path;
  path.append(package_folder());
  m.attr("__path__") = path;
  m.attr("__version__") = ROUTELACE_VERSION;
  py::module_ core = m.def_submodule("_core", "Native classes of routelace's own API.");
  py::module_::import("sys").attr("modules")["routelace._core"] = core;
  m.def(
      "__getattr__",
      [](const py::str& name) { return py::module_::import("routelace._exports").attr("resolve")(name); },
      py::arg("name"));
  return core;
}

}  // namespace routelace::bind
