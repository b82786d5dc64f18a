// Instances whose __init__ never ran, refused where pybind11 loads them.
//
// pybind11 loads every bound argument, self included, through one generic
// caster. Finding an instance without a value (its __init__ never ran, so the
// value pointer is still null), that caster allocates raw storage through the
// class's operator_new hook and hands the function an object that was never
// constructed. The hook exists for placement-new constructors, which this
// module does not use; pointing it at a function that throws turns every such
// load into a TypeError and costs nothing for instances built properly.
#include "module/instance_guard.hpp"

#include <unordered_set>
#include <vector>

namespace routelace::bind {

namespace {

namespace py = pybind11;

void* refuse_uninitialised(std::size_t) {
  throw py::type_error("routelace object is not initialised: its __init__ was never called");
}

// The class registered exactly as this Python type, not as one of its bases.
py::detail::type_info* own_type_info(PyTypeObject* type) {
  py::detail::type_info* info = py::detail::get_type_info(type);
  return info && info->type == type ? info : nullptr;
}

struct ClassSet {
  std::vector<PyTypeObject*> classes;
  std::unordered_set<PyTypeObject*> seen;

  void add(PyTypeObject* type) {
    if (seen.insert(type).second) classes.push_back(type);
  }
};

// Bound classes in the scope's namespace, and the classes nested in them.
void collect_from(py::handle scope, ClassSet& found) {
  py::list members(scope.attr("__dict__").attr("values")());
  for (py::handle member : members) {
    if (!PyType_Check(member.ptr())) continue;
    auto* type = reinterpret_cast<PyTypeObject*>(member.ptr());
    if (!own_type_info(type) || found.seen.count(type)) continue;
    found.add(type);
    collect_from(member, found);
  }
}

ClassSet module_classes(const py::module_& m) {
  ClassSet found;
  collect_from(m, found);
  // The native submodule of routelace's own API (routelace._core) holds
  // bound classes too.
  if (py::hasattr(m, "_core")) collect_from(m.attr("_core"), found);
  // Local classes need not be reachable from the module: the views and
  // iterators of the containers are not.
  for (const auto& entry : py::detail::get_local_internals().registered_types_cpp) found.add(entry.second->type);
  return found;
}

// A container registers the class of each kind of iterator it makes the first
// time it makes one. Making one of each now registers them before the sweep.
void register_iterator_classes(const ClassSet& found) {
  for (PyTypeObject* type : found.classes) {
    py::handle cls(reinterpret_cast<PyObject*>(type));
    if (!py::hasattr(cls, "__iter__")) continue;
    py::object instance;
    try {
      instance = cls();
    } catch (const py::error_already_set&) {
      continue;  // an iterator, a view, or a class that needs arguments
    }
    py::iter(instance);
    for (const char* view : {"keys", "values", "items"})
      if (py::hasattr(instance, view)) py::iter(instance.attr(view)());
  }
}

// Python gives a class that sets tp_new itself a __new__ of its own: the
// wrapper of object.__new__'s kind, bound to that class. pybind11's classes
// inherit theirs from pybind11's shared base, so copyreg's reduction for
// protocols 0 and 1, which instantiates the nearest class owning a __new__,
// instantiates that base, and pybind11 aborts the process there. Owning a
// __new__, the class is its own nearest one and copyreg refuses it with
// TypeError ("cannot pickle ..."). X.__new__(X) works as before.
void give_own_new(PyTypeObject* type, PyMethodDef* new_wrapper) {
  py::handle cls(reinterpret_cast<PyObject*>(type));
  py::dict namespace_ = py::reinterpret_borrow<py::dict>(type->tp_dict);
  if (namespace_.contains("__new__")) return;
  py::object own_new = py::reinterpret_steal<py::object>(PyCFunction_NewEx(new_wrapper, cls.ptr(), nullptr));
  if (!own_new) throw py::error_already_set();
  namespace_["__new__"] = own_new;
  PyType_Modified(type);
}

PyMethodDef* new_wrapper_definition() {
  py::object object_new =
      py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyBaseObject_Type)).attr("__new__");
  if (!PyCFunction_Check(object_new.ptr())) throw std::runtime_error("object.__new__ is not a built-in function");
  return reinterpret_cast<PyCFunctionObject*>(object_new.ptr())->m_ml;
}

ternaryfunc pybind11_metaclass_call = nullptr;

// pybind11's instance base class has no C++ class behind it, and pybind11
// aborts the process when asked to instantiate it (or a Python subclass of
// it alone). Calls of every other class pass through unchanged. The
// metaclass is routelace's alone (its internals are of their own kind), so
// replacing its tp_call changes no other module's classes.
PyObject* call_registered_classes_only(PyObject* cls, PyObject* args, PyObject* kwargs) {
  try {
    if (py::detail::all_type_info(reinterpret_cast<PyTypeObject*>(cls)).empty()) {
      PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", reinterpret_cast<PyTypeObject*>(cls)->tp_name);
      return nullptr;
    }
  } catch (py::error_already_set& error) {
    error.restore();
    return nullptr;
  }
  return pybind11_metaclass_call(cls, args, kwargs);
}

void guard_metaclass_call() {
  auto* metaclass = reinterpret_cast<PyTypeObject*>(py::detail::get_internals().default_metaclass);
  if (metaclass->tp_call == call_registered_classes_only) return;
  pybind11_metaclass_call = metaclass->tp_call;
  metaclass->tp_call = call_registered_classes_only;
}

// The base's own __new__ has the same fault: base.__new__(base), or with a
// Python subclass of the base alone, aborts. A checking function takes its
// place in the base's namespace and hands every other call to the original,
// kept as the function's self. Classes with a C++ class behind them are
// created exactly as before; the base is routelace's own, as the metaclass.
PyObject* new_registered_classes_only(PyObject* original_new, PyObject* args, PyObject* kwargs) {
  if (PyTuple_Check(args) && PyTuple_GET_SIZE(args) > 0 && PyType_Check(PyTuple_GET_ITEM(args, 0))) {
    auto* type = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(args, 0));
    try {
      if (py::detail::all_type_info(type).empty()) {
        PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", type->tp_name);
        return nullptr;
      }
    } catch (py::error_already_set& error) {
      error.restore();
      return nullptr;
    }
  }
  return PyObject_Call(original_new, args, kwargs);
}

PyMethodDef checked_base_new = {
    "__new__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(new_registered_classes_only)),
    METH_VARARGS | METH_KEYWORDS, "Create and return a new object, for classes registered with pybind11 only."};

void guard_base_new() {
  auto* base = reinterpret_cast<PyTypeObject*>(py::detail::get_internals().instance_base);
  py::dict namespace_ = py::reinterpret_borrow<py::dict>(base->tp_dict);
  if (!namespace_.contains("__new__")) return;
  py::object original = namespace_["__new__"];
  // Placed already: the module entry ran before in this process.
  if (PyCFunction_Check(original.ptr()) &&
      reinterpret_cast<PyCFunctionObject*>(original.ptr())->m_ml->ml_meth == checked_base_new.ml_meth)
    return;
  py::object checked = py::reinterpret_steal<py::object>(PyCFunction_NewEx(&checked_base_new, original.ptr(), nullptr));
  if (!checked) throw py::error_already_set();
  namespace_["__new__"] = checked;
  PyType_Modified(base);
}

}  // namespace

void guard_instances(py::module_& m) {
  register_iterator_classes(module_classes(m));
  PyMethodDef* new_wrapper = new_wrapper_definition();
  for (PyTypeObject* type : module_classes(m).classes) {
    if (py::detail::type_info* info = own_type_info(type)) info->operator_new = refuse_uninitialised;
    give_own_new(type, new_wrapper);
  }
  guard_metaclass_call();
  guard_base_new();
}

}  // namespace routelace::bind
