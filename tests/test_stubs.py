"""Help texts and type stubs: every public class and method explains itself
beyond its signature line, and the installed stub (routelace/__init__.pyi) matches the built
module (mypy's stubtest for names and kinds; the rendered pybind11
signatures for parameter lists, defaults and declared types)."""

import ast
import re
import subprocess
import sys
from pathlib import Path

import pytest

import routelace

STUB = Path(routelace.__file__).with_name("routelace") / "__init__.pyi"
ALLOWLIST = Path(__file__).with_name("stubtest_allowlist.txt")

# bind_map's keys(), values() and items() come without help texts, and
# pybind11 offers no way to give them one short of replacing them.
UNDOCUMENTED_BY_PYBIND11 = {
    ("MapIntToDouble", "keys"),
    ("MapIntToDouble", "values"),
    ("MapIntToDouble", "items"),
    ("MapIntToListInt", "keys"),
    ("MapIntToListInt", "values"),
    ("MapIntToListInt", "items"),
}
# bind_vector's and bind_map's constructors belong to pybind11 as well.
CONTAINER_CLASSES = {"ListInt", "ListListInt", "MapIntToDouble", "MapIntToListInt"}
# Of the dunders only the constructor is called by users directly; the
# pickling hooks and the like are called by Python itself.
DOCUMENTED_DUNDERS = {"__init__"}


def public_classes():
    return [value for name, value in vars(routelace).items() if isinstance(value, type) and not name.startswith("_")]


def is_pybind_function(member):
    doc = getattr(member, "__doc__", None)
    return callable(member) and isinstance(doc, str) and type(member).__name__ in {
        "instancemethod",
        "builtin_function_or_method",
    }


def help_text(name, doc):
    """The part of a pybind11 docstring that is not a rendered signature."""
    signature = re.compile(rf"^(\d+\. )?{re.escape(name)}\(.*\)( -> .*)?$")
    lines = [line for line in (doc or "").splitlines() if not signature.match(line) and line != "Overloaded function."]
    return "\n".join(lines).strip()


def undocumented_members(cls):
    missing = []
    if not (cls.__doc__ or "").strip():
        missing.append("<class>")
    for name, member in vars(cls).items():
        if name.startswith("_") and (name not in DOCUMENTED_DUNDERS or cls.__name__ in CONTAINER_CLASSES):
            continue
        if (cls.__name__, name) in UNDOCUMENTED_BY_PYBIND11:
            continue
        if isinstance(member, property):
            text = (member.__doc__ or "").strip()
        elif is_pybind_function(member):
            text = help_text(name, member.__doc__)
        else:
            continue
        if not text:
            missing.append(name)
    return missing


@pytest.mark.parametrize("cls", public_classes(), ids=lambda cls: cls.__name__)
def test_every_public_class_and_method_has_help(cls):
    assert undocumented_members(cls) == []


def test_help_check_sees_a_bare_signature():
    # keys() is one of pybind11's own methods without a help text.
    assert help_text("keys", routelace.MapIntToDouble.keys.__doc__) == ""
    assert "Remove and return the last item" in help_text("pop", routelace.ListInt.pop.__doc__)


# --- the stub against the built module -------------------------------------------


@pytest.mark.slow
def test_stubtest_accepts_the_installed_stub(tmp_path):
    # Run away from the source tree, so that mypy finds the stub only where it
    # is installed: beside the module, with routelace/py.typed marking it.
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "routelace", "--allowlist", str(ALLOWLIST)],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=600,
    )
    assert result.returncode == 0, result.stdout + result.stderr


USAGE = """\
import numpy as np
import routelace

g = routelace.GraphLanecast()
attributes = {"length": 1}
g.add_edge(np.int64(1), 2, attributes)
g.add_edges([(1, 2), (2, 3, {"length": 2.0})])
costs: dict[int, float] = g.single_source_cost(1, weight_name=b"length", cut_off=5)
matrix: np.ndarray = g.cost_matrix(np.arange(3), (1, 2), num_thread=2)
records: list[routelace.dis_and_path] = g.multi_multi_source_all([[1, 2], (3,)])
path: list[int] = g.single_source_all(1).paths[2]
found, route, cost = g.has_path(1, 2)
g.add_edges_from_arrays(np.arange(3), [1, 2, 3], {"length": [1.0, 2.0, 3.0]})
g.add_edges_from_frame(g.edges_frame(), attributes=["length"])
rows: np.ndarray = g.multi_single_source_cost_array(g.node_ids(), num_thread=2)
hierarchy = g.contraction_hierarchy("length")
table: np.ndarray = hierarchy.cost_matrix(np.arange(2), [1], cut_off=10.0)
route_cost: float = hierarchy.shortest_path(1, 2)[0]
g.single_source_cost("1")  # wrong
g.shortest_path_cost(1, 2, weight_name=None)  # wrong
text: str = g.k_shortest_paths(1, 3, 2)  # wrong
"""


@pytest.mark.slow
def test_mypy_accepts_valid_calls_and_flags_wrong_ones(tmp_path):
    (tmp_path / "usage.py").write_text(USAGE)
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "usage.py"],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=600,
    )
    flagged = sorted(int(line.split(":")[1]) for line in result.stdout.splitlines() if ": error:" in line)
    wrong = [number for number, line in enumerate(USAGE.splitlines(), 1) if line.endswith("# wrong")]
    assert flagged == wrong, result.stdout + result.stderr


def split_top_level(text, separator=","):
    """Split text at separators outside brackets and quotes."""
    parts, depth, quote, current = [], 0, None, ""
    for char in text:
        if quote:
            quote = None if char == quote else quote
        elif char in "'\"":
            quote = char
        elif char in "([{":
            depth += 1
        elif char in ")]}":
            depth -= 1
        elif char == separator and depth == 0:
            parts.append(current.strip())
            current = ""
            continue
        current += char
    if current.strip():
        parts.append(current.strip())
    return parts


def parse_rendered(line):
    """(parameters, result) of one pybind11 signature line; each parameter is
    (name, annotation, default or None)."""
    name_and_params, _, result = line.rpartition(") -> ")
    params = []
    for part in split_top_level(name_and_params.partition("(")[2]):
        head, _, default = part.partition(" = ")
        name, _, annotation = head.partition(": ")
        params.append((name, annotation, default or None))
    return params, result


def rendered_signatures(member, name):
    doc = member.__doc__ or ""
    if "Overloaded function." not in doc.splitlines()[:2]:
        return [doc.strip().splitlines()[0]]
    return [m.group(1) for m in re.finditer(rf"^\d+\. ({re.escape(name)}\(.*\) -> .*)$", doc, re.M)]


def stub_signature(function):
    args = function.args.posonlyargs + function.args.args
    defaults = [None] * (len(args) - len(function.args.defaults)) + function.args.defaults
    params = [(arg.arg, ast.unparse(arg.annotation) if arg.annotation else "", default) for arg, default in zip(args, defaults)]
    return params, ast.unparse(function.returns) if function.returns else ""


def normalise(annotation):
    for prefix in ("routelace.", "collections.abc.", "typing."):
        annotation = annotation.replace(prefix, "")
    return annotation.replace("numpy.NDArray[", "numpy.ndarray[").replace(" ", "")


def compatible(stub, rendered):
    """A stub annotation may refine what pybind11 renders as a plain object or
    as a bare generic (dict, list, Iterable, ...), and may widen int to
    SupportsIndex, which pybind11's int conversion accepts; anything else
    must name the same type."""
    stub, rendered = normalise(stub), normalise(rendered)
    return (
        rendered == "object"
        or stub == rendered
        or ("[" not in rendered and stub.startswith(rendered + "["))
        or (rendered, stub) == ("int", "SupportsIndex")
    )


def is_ellipsis(node):
    return isinstance(node, ast.Constant) and node.value is Ellipsis


def literal_text(node):
    """A stub default as pybind11 renders it: the repr of its value."""
    return repr(ast.literal_eval(node))


def signature_mismatches(stub_function, rendered_line):
    stub_params, stub_result = stub_signature(stub_function)
    params, result = parse_rendered(rendered_line)
    problems = []
    if [p[0] for p in stub_params] != [p[0] for p in params]:
        return [f"parameters {[p[0] for p in stub_params]} != {[p[0] for p in params]}"]
    for (name, stub_annotation, stub_default), (_, annotation, default) in zip(stub_params[1:], params[1:]):
        if (stub_default is None) != (default is None):
            problems.append(f"{name}: default {ast.unparse(stub_default) if stub_default else None} != {default}")
        elif stub_default is not None and not is_ellipsis(stub_default) and literal_text(stub_default) != default:
            problems.append(f"{name}: default {ast.unparse(stub_default)} != {default}")
        # Comparison operators answer NotImplemented for other types.
        if not compatible(stub_annotation, annotation) and stub_function.name not in {"__eq__", "__ne__"}:
            problems.append(f"{name}: {stub_annotation} does not describe {annotation}")
    if not compatible(stub_result, result):
        problems.append(f"result {stub_result} does not describe {result}")
    return problems


def stub_classes():
    tree = ast.parse(STUB.read_text())
    return {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}


def stub_methods(class_node):
    """name -> list of FunctionDef (several for overloads), properties apart."""
    methods = {}
    for node in class_node.body:
        if isinstance(node, ast.FunctionDef):
            decorators = {ast.unparse(d) for d in node.decorator_list}
            if "property" in decorators or any(d.endswith(".setter") for d in decorators):
                continue
            methods.setdefault(node.name, []).append(node)
    return methods


def stub_property_types(class_node):
    """name -> annotation of every property or attribute the stub declares."""
    types = {}
    for node in class_node.body:
        if isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            types[node.target.id] = ast.unparse(node.annotation)
        elif isinstance(node, ast.FunctionDef) and "property" in {ast.unparse(d) for d in node.decorator_list}:
            types[node.name] = ast.unparse(node.returns)
    return types


@pytest.mark.parametrize("cls", public_classes(), ids=lambda cls: cls.__name__)
def test_stub_signatures_match_the_rendered_ones(cls):
    class_node = stub_classes()[cls.__name__]
    methods = stub_methods(class_node)
    properties = stub_property_types(class_node)
    problems = []
    for name, member in vars(cls).items():
        private = name.startswith("_") and not name.startswith("__")
        if isinstance(member, property):
            _, result = parse_rendered(member.fget.__doc__.strip().splitlines()[0])
            if name not in properties:
                problems.append(f"{name}: property missing from the stub")
            elif not compatible(properties[name], result):
                problems.append(f"{name}: {properties[name]} does not describe {result}")
            continue
        # __new__ only refuses pickling through object.__reduce_ex__; it is no API.
        if not is_pybind_function(member) or private or name in ("__repr__", "__new__"):
            continue
        if name not in methods:
            problems.append(f"{name}: missing from the stub")
            continue
        rendered = rendered_signatures(member, name)
        if len(rendered) != len(methods[name]):
            problems.append(f"{name}: {len(methods[name])} signatures in the stub, {len(rendered)} at runtime")
            continue
        for function, line in zip(methods[name], rendered):
            problems += [f"{name}: {problem}" for problem in signature_mismatches(function, line)]
    assert not problems, "\n".join(problems)
