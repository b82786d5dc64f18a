"""Objects Python can make without running __init__, and objects pickle
tries to rebuild: every bound class refuses them with TypeError instead of
handing native code an object that was never constructed.

The tables below come from introspection of the module, so classes added
later are covered without touching this file."""

import pickle
import re

import pytest

import routelace

NOT_INITIALISED = "not initialised"


def is_bound_class(obj):
    return isinstance(obj, type) and type(obj).__name__ == "pybind11_type"


def bound_classes():
    """Every class the module binds, nested ones included, with the view and
    iterator classes its containers hand out."""
    found = []

    def add(cls):
        if cls not in found:
            found.append(cls)
            for member in vars(cls).values():
                if is_bound_class(member):
                    add(member)

    for member in vars(routelace).values():
        if is_bound_class(member):
            add(member)
    for cls in list(found):
        if "__iter__" not in dir(cls):
            continue
        try:
            instance = cls()
        except TypeError:
            continue
        made = [instance] + [getattr(instance, view)() for view in ("keys", "values", "items") if hasattr(instance, view)]
        for obj in made:
            add(type(obj))
            add(type(iter(obj)))
    return found


CLASSES = bound_classes()

# __init__ and pickle's __setstate__ are what initialise such an object. The
# conduit answers only callers that hold the native type's identity, and
# loads the object through the same guarded path as every method.
SKIPPED = {"__init__", "__new__", "__setstate__", "_pybind11_conduit_v1_"}


SAMPLES = {"int": 0, "float": 0.0, "str": "", "bytes": b"", "bool": False, "dict": {}, "list": [], "tuple": ()}


def sample_arguments(function, name):
    """Values of the annotated types for the arguments after self that the
    rendered signature (of the first overload) requires: the dispatcher must
    accept the call, or it would never reach the object."""
    for line in (function.__doc__ or "").splitlines():
        match = re.match(r"(?:\d+\. )?" + re.escape(name) + r"\((.*)\) -> ", line)
        if not match or "*args" in match.group(1):
            continue
        params, depth, current = [], 0, ""
        for char in match.group(1):
            depth += 1 if char in "[(" else -1 if char in "])" else 0
            if char == "," and depth == 0:
                params.append(current.strip())
                current = ""
            else:
                current += char
        params.append(current.strip())
        required = [p for p in params[1:] if p and " = " not in p]
        return [SAMPLES.get(p.partition(": ")[2].partition("[")[0]) for p in required]
    raise AssertionError(f"no signature for {name}")


def member_cases():
    """(class, member name, kind) for every bound method and property a class
    has, inherited ones included: a base's method on a derived instance takes
    another path through pybind11 than on its own class."""
    cases = []
    for cls in CLASSES:
        seen = set()
        for owner in cls.__mro__:
            if owner not in CLASSES:
                continue
            for name, member in vars(owner).items():
                if name in seen or name in SKIPPED:
                    continue
                seen.add(name)
                if isinstance(member, property):
                    cases.append(pytest.param(cls, name, "get", id=f"{cls.__name__}.{name}-get"))
                    if member.fset is not None:
                        cases.append(pytest.param(cls, name, "set", id=f"{cls.__name__}.{name}-set"))
                elif callable(member) and type(member).__name__ in ("instancemethod", "builtin_function_or_method"):
                    cases.append(pytest.param(cls, name, "call", id=f"{cls.__name__}.{name}"))
    return cases


@pytest.mark.parametrize("cls, name, kind", member_cases())
def test_gh_method_on_uninitialised_object_segfault(cls, name, kind):
    # X.__new__(X) used to hand methods a pointer to storage that no
    # constructor had run on: garbage results or a segfault.
    blank = cls.__new__(cls)
    with pytest.raises(TypeError, match=NOT_INITIALISED):
        if kind == "get":
            getattr(blank, name)
        elif kind == "set":
            setattr(blank, name, None)
        else:
            getattr(blank, name)(*sample_arguments(getattr(cls, name), name))


def test_gh_method_on_uninitialised_graph_segfault():
    blank = routelace.CGraph.__new__(routelace.CGraph)
    with pytest.raises(TypeError, match=NOT_INITIALISED):
        blank.add_edge(1, 2, {"w": 1.0})
    with pytest.raises(TypeError, match=NOT_INITIALISED):
        blank.get_graph_info()


def test_uninitialised_object_as_an_argument():
    blank_list = routelace.ListInt.__new__(routelace.ListInt)
    blank_paths = routelace.MapIntToListInt.__new__(routelace.MapIntToListInt)
    record = routelace.dis_and_path()
    with pytest.raises(TypeError, match=NOT_INITIALISED):
        routelace.ListInt(blank_list)
    with pytest.raises(TypeError, match=NOT_INITIALISED):
        routelace.ListInt([1]) == blank_list
    with pytest.raises(TypeError, match=NOT_INITIALISED):
        record.paths = blank_paths
    assert len(record.paths) == 0


def test_uninitialised_python_subclass():
    class Graph(routelace.GraphLanecast):
        pass

    blank = Graph.__new__(Graph)
    with pytest.raises(TypeError, match=NOT_INITIALISED):
        blank.has_path(1, 2)
    with pytest.raises(TypeError, match=NOT_INITIALISED):
        blank.single_source_cost(1)


def test_init_after_new_builds_a_working_object():
    # The path pickle takes for classes restored through __setstate__.
    graph = routelace.GraphAlgorithmInterface.__new__(routelace.GraphAlgorithmInterface)
    graph.__init__()
    graph.add_edge(1, 2, {"w": 2.0})
    assert graph.single_source_cost(1, weight_name="w") == {1: 0.0, 2: 2.0}


def test_pybind11_base_class_cannot_be_called():
    base = routelace.CGraph.__mro__[-2]
    with pytest.raises(TypeError, match="cannot create"):
        base()
    with pytest.raises(TypeError, match="cannot create"):
        type("Sub", (base,), {})()


def test_pybind11_base_new_refuses_classes_without_a_cpp_class():
    # base.__new__(base) aborted the process.
    base = routelace.CGraph.__mro__[-2]
    sub = type("Sub", (base,), {})
    for cls in (base, sub):
        with pytest.raises(TypeError, match="cannot create"):
            base.__new__(cls)
    with pytest.raises(TypeError):
        base.__new__(int)
    with pytest.raises(TypeError):
        base.__new__()
    # Bound classes are still made through it, as pickle does.
    blank = base.__new__(routelace.GraphAlgorithmInterface)
    blank.__init__()
    blank.add_edge(1, 2, {"w": 2.0})
    assert blank.single_source_cost(1, weight_name="w") == {1: 0.0, 2: 2.0}


def defines_own_pickling(cls):
    return any(
        name in vars(owner)
        for owner in cls.__mro__
        if owner in CLASSES
        for name in ("__reduce__", "__reduce_ex__", "__getstate__")
    )


def instances():
    """One instance of each bound class that Python can make directly or get
    from a container."""
    made = []
    for cls in CLASSES:
        try:
            made.append(cls())
        except TypeError:
            continue
    for obj in list(made):
        for view in ("keys", "values", "items"):
            if hasattr(obj, view):
                made.append(getattr(obj, view)())
        if hasattr(obj, "__iter__"):
            made.append(iter(obj))
    return made


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_gh_pickle_protocol_0_1_abort(protocol):
    # Protocols 0 and 1 instantiated pybind11's shared base class, and
    # pybind11 aborted the process. A class without pickling of its own is
    # refused at every protocol; one with its own pickling round-trips or
    # refuses, but never aborts.
    for obj in instances():
        if defines_own_pickling(type(obj)):
            try:
                data = pickle.dumps(obj, protocol)
            except TypeError:
                continue
            assert type(pickle.loads(data)) is type(obj)
        else:
            with pytest.raises(TypeError, match="cannot pickle"):
                pickle.dumps(obj, protocol)
