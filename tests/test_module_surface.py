"""The module as Python sees it: names, class tree, constructors, method
signatures as pybind11 renders them, the two result records and the four
bound containers."""

import gc
import sys
import types

import pytest

import routelace
from conftest import GRAPH_CLASSES
from routelace import _exports

SPECIFIED_NAMES = [
    "ListInt",
    "ListListInt",
    "MapIntToDouble",
    "MapIntToListInt",
    "dis_and_path",
    "dis_and_path_1",
    "CGraph",
    "GraphAlgorithms",
    "GraphAlgorithmInterface",
    "GraphLanecast",
]


def signature(function):
    """First line of a pybind11 docstring: the rendered signature."""
    return function.__doc__.strip().splitlines()[0]


def test_module_doc_and_names():
    assert routelace.__doc__ == "module using pybind11"
    registered = [name for name in vars(routelace) if name in SPECIFIED_NAMES]
    assert registered == SPECIFIED_NAMES  # registration order
    public = [name for name in vars(routelace) if not name.startswith("_")]
    # Submodules of routelace's own API become attributes once imported.
    submodules = {name for name in public if isinstance(getattr(routelace, name), types.ModuleType)}
    assert submodules <= _exports.SUBMODULES
    public = [name for name in public if name not in submodules]
    # bind_map's shared view classes and the added ContractionHierarchy are
    # the only other names; nothing is a module-level function.
    assert set(public) - set(SPECIFIED_NAMES) == {"KeysView", "ValuesView", "ItemsView", "ContractionHierarchy"}
    assert all(isinstance(getattr(routelace, name), type) for name in public)


@pytest.mark.parametrize(
    "cls, base",
    [
        (routelace.CGraph, None),
        (routelace.GraphAlgorithms, routelace.CGraph),
        (routelace.GraphAlgorithmInterface, routelace.GraphAlgorithms),
        (routelace.GraphLanecast, routelace.GraphAlgorithmInterface),
    ],
    ids=lambda value: getattr(value, "__name__", str(value)),
)
def test_class_tree(cls, base):
    own_bases = [b for b in cls.__bases__ if b.__module__ == "routelace"]
    assert own_bases == ([base] if base else [])
    graph = cls()
    assert isinstance(graph, routelace.CGraph)
    assert signature(cls.__init__) == f"__init__(self: routelace.{cls.__name__}) -> None"


@pytest.mark.parametrize("cls", GRAPH_CLASSES + [routelace.dis_and_path, routelace.dis_and_path_1])
def test_constructors_take_no_arguments(cls):
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        cls(1)


def test_graph_methods_are_inherited(graph_class):
    graph = graph_class()
    graph.add_edge(1, 2, {"length": 3.0})
    assert graph.get_link_info(1, 2) == {"length": 3.0}
    for name in vars(routelace.CGraph):
        if not name.startswith("_"):
            assert getattr(graph_class, name) is getattr(routelace.CGraph, name)


CGRAPH_SIGNATURES = {
    "get_graph_info": "() -> dict",
    "get_node_info": "(id: object) -> dict",
    "get_link_info": "(start_node: object, end_node: object) -> dict",
    "add_edge": "(start_node: object, end_node: object, attribute_dict: dict = {}) -> None",
    "add_edges": "(edges: list) -> None",
    "remove_edge": "(start: object, end: object) -> None",
    "remove_edges": "(edges: list) -> None",
    "set_centroid": "(node: int) -> None",
    "set_centroids": "(nodes: list[int]) -> None",
}


def test_cgraph_methods_in_registration_order():
    # The core methods first, in their order; later additions follow.
    methods = [name for name in vars(routelace.CGraph) if not name.startswith("_")]
    assert methods[: len(CGRAPH_SIGNATURES)] == list(CGRAPH_SIGNATURES)


@pytest.mark.parametrize("name, rendered", CGRAPH_SIGNATURES.items(), ids=list(CGRAPH_SIGNATURES))
def test_cgraph_signature(name, rendered):
    params, _, result = rendered.partition(" -> ")
    params = params[1:-1]
    expected = f"{name}(self: routelace.CGraph{', ' + params if params else ''}) -> {result}"
    assert signature(getattr(routelace.CGraph, name)) == expected


def test_keyword_arguments(graph_class):
    graph = graph_class()
    graph.add_edge(start_node=1, end_node=2, attribute_dict={"length": 1})
    assert graph.get_link_info(start_node=1, end_node=2) == {"length": 1.0}
    assert graph.get_node_info(id=1) == {"out_degree": 1}
    graph.remove_edge(start=1, end=2)
    graph.add_edges(edges=[(2, 3)])
    graph.remove_edges(edges=[(2, 3)])
    graph.set_centroid(node=1)
    graph.set_centroids(nodes=[2])
    assert graph.get_graph_info() == {"number_of_node": 3, "number_of_link": 0}


@pytest.mark.parametrize(
    "call",
    [
        lambda g: g.add_edge(1),
        lambda g: g.add_edge(1, 2, {}, 4),
        lambda g: g.add_edge(1, 2, attributes={}),
        lambda g: g.add_edge(1, 2, [("length", 1)]),
        lambda g: g.add_edges(((1, 2),)),
        lambda g: g.remove_edges(((1, 2),)),
        lambda g: g.get_link_info(1),
        lambda g: g.get_node_info(node=1),
        lambda g: g.set_centroid("1"),
    ],
    ids=[
        "missing-arg",
        "too-many",
        "unknown-keyword",
        "attrs-not-dict",
        "edges-tuple",
        "remove-edges-tuple",
        "link-info-one-arg",
        "node-info-keyword",
        "centroid-str",
    ],
)
def test_dispatcher_refuses_unmatched_calls(call):
    graph = routelace.CGraph()
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call(graph)
    assert graph.get_graph_info() == {"number_of_node": 0, "number_of_link": 0}


# Query methods are bound by the engine, batch and map-matching areas; the
# table pins their rendered signatures once they are registered.
_ONE = "start: object"
_MANY = "start_nodes: object"
_QUERY = "method: object = 'Dijkstra', target: object = -1, cut_off: object = inf, weight_name: object = ''"
_BATCH = _QUERY + ", num_thread: object = 1"
_PAIR = "starts: object, ends: object, method: object = 'Dijkstra'"
QUERY_SIGNATURES = {
    "multi_source_cost": (f"{_MANY}, {_QUERY}", "dict"),
    "multi_source_path": (f"{_MANY}, {_QUERY}", "routelace.MapIntToListInt"),
    "multi_source_all": (f"{_MANY}, {_QUERY}", "routelace.dis_and_path"),
    "single_source_cost": (f"{_ONE}, {_QUERY}", "dict"),
    "single_source_path": (f"{_ONE}, {_QUERY}", "routelace.MapIntToListInt"),
    "single_source_all": (f"{_ONE}, {_QUERY}", "routelace.dis_and_path"),
    "multi_single_source_cost": (f"{_MANY}, {_BATCH}", "list[dict[int, float]]"),
    "multi_single_source_path": (f"{_MANY}, {_BATCH}", "list[routelace.MapIntToListInt]"),
    "multi_single_source_all": (f"{_MANY}, {_BATCH}", "list[routelace.dis_and_path]"),
    "multi_multi_source_cost": (f"{_MANY}, {_BATCH}", "list[dict[int, float]]"),
    "multi_multi_source_path": (f"{_MANY}, {_BATCH}", "list[routelace.MapIntToListInt]"),
    "multi_multi_source_all": (f"{_MANY}, {_BATCH}", "list[routelace.dis_and_path]"),
    "cost_matrix": (
        f"{_PAIR}, cut_off: object = inf, weight_name: object = '', num_thread: object = 1",
        "numpy.ndarray[numpy.float64]",
    ),
    "path_dict": (
        f"{_PAIR}, cut_off: object = inf, weight_name: object = '', num_thread: object = 1",
        "dict",
    ),
    "path_dict_pairwise": (f"{_PAIR}, weight_name: object = '', num_thread: object = 1", "dict"),
    "k_shortest_paths": (
        "source: object, target: object, num: object, weight_name: object = ''",
        "list[list[int]]",
    ),
    "shortest_path_cost": ("source: object, target: object, weight_name: object = ''", "float"),
    "shortest_path_path": ("source: object, target: object, weight_name: object = ''", "list[int]"),
    "shortest_path_all": (
        "source: object, target: object, weight_name: object = ''",
        "tuple[float, list[int]]",
    ),
}
LANECAST_SIGNATURES = {
    "calc_global_cache": (
        "o_list: object, cut_off: object = inf, thread_num: object = 1, weight_name: object = ''",
        "bool",
    ),
    "del_temp_cache": ("", "bool"),
    "has_path": (
        "o: object, d: object, use_cache: object = True, cut_off: object = inf, weight_name: object = ''",
        "tuple[bool, list[int], float]",
    ),
    "lanecast_calc": (
        "seq_k_candidate_info: object, gps_adj_dis_map: object, use_global_cache: object, "
        "not_conn_cost: object, num_thread: object = 1, cut_off: object = inf, weight_name: object = ''",
        "object",
    ),
}


@pytest.mark.parametrize(
    "cls, name, params, result",
    [(routelace.GraphAlgorithmInterface, n, p, r) for n, (p, r) in QUERY_SIGNATURES.items()]
    + [(routelace.GraphLanecast, n, p, r) for n, (p, r) in LANECAST_SIGNATURES.items()],
    ids=list(QUERY_SIGNATURES) + list(LANECAST_SIGNATURES),
)
def test_query_signature(cls, name, params, result):
    method = cls.__dict__.get(name)
    if method is None:
        pytest.skip(f"{name} is not registered in this build")
    self_param = f"self: routelace.{cls.__name__}"
    expected = f"{name}({self_param}{', ' + params if params else ''}) -> {result}"
    assert signature(method) == expected


def test_query_methods_in_registration_order():
    for cls, table in [
        (routelace.GraphAlgorithmInterface, QUERY_SIGNATURES),
        (routelace.GraphLanecast, LANECAST_SIGNATURES),
    ]:
        methods = [name for name in vars(cls) if not name.startswith("_")]
        if not methods:
            pytest.skip(f"{cls.__name__} has no methods of its own in this build")
        # Core methods first, in table order; added ones may follow.
        assert methods[: len(table)] == list(table)
    assert [name for name in vars(routelace.GraphAlgorithms) if not name.startswith("_")] == []


def test_lanecast_needs_pandas(monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)
    with pytest.raises(ImportError, match="pandas"):
        routelace.GraphLanecast()
    routelace.GraphAlgorithmInterface()  # only GraphLanecast imports pandas


# --- result records -----------------------------------------------------------


def test_dis_and_path_cost_is_a_copy():
    record = routelace.dis_and_path()
    assert repr(record) == "<dis_and_path cost=0 paths=0>"
    record.cost = {4: 0, 7: 12.5, True: 2}
    cost = record.cost
    assert cost == {4: 0.0, 7: 12.5, 1: 2.0}
    assert all(type(value) is float for value in cost.values())
    cost[99] = 1.0
    assert 99 not in record.cost
    assert record.cost is not record.cost
    assert repr(record) == "<dis_and_path cost=3 paths=0>"


def test_dis_and_path_paths_refer_to_the_record():
    record = routelace.dis_and_path()
    first, second = record.paths, record.paths
    assert isinstance(first, routelace.MapIntToListInt)
    first[4] = [4]
    first[7] = [4, 7]
    assert dict(second.items()) == {4: [4], 7: [4, 7]}
    assert repr(record) == "<dis_and_path cost=0 paths=2>"
    path = second[7]
    path.append(9)  # a value read out is a plain list copy
    assert type(path) is list and record.paths[7] == [4, 7]

    # The view keeps the record alive.
    del record, first
    gc.collect()
    assert dict(second.items()) == {4: [4], 7: [4, 7]}


def test_dis_and_path_paths_assignment_copies():
    source = routelace.MapIntToListInt()
    source[1] = [1]
    record = routelace.dis_and_path()
    record.paths = source
    source[2] = [1, 2]
    assert dict(record.paths.items()) == {1: [1]}


@pytest.mark.parametrize(
    "field, value",
    [
        ("cost", [(1, 2.0)]),
        ("cost", {1: "a"}),
        ("cost", {"a": 1.0}),
        ("cost", {2**31: 1.0}),
        ("cost", None),
        ("paths", {1: [1]}),
        ("paths", routelace.MapIntToDouble()),
    ],
    ids=["cost-list", "cost-str-value", "cost-str-key", "cost-huge-key", "cost-none", "paths-dict", "paths-other-map"],
)
def test_dis_and_path_refuses_wrong_values(field, value):
    record = routelace.dis_and_path()
    record.cost = {1: 1.0}
    record.paths[1] = [1]
    with pytest.raises(TypeError, match="incompatible function arguments"):
        setattr(record, field, value)
    assert record.cost == {1: 1.0}
    assert dict(record.paths.items()) == {1: [1]}


def test_dis_and_path_1_holds_dict_objects():
    record = routelace.dis_and_path_1()
    assert repr(record) == "<dis_and_path cost=0 paths=0>"
    assert record.cost == {} and record.paths == {}
    assert record.cost is not record.paths
    assert routelace.dis_and_path_1().cost is not record.cost

    cost = {1: 0.0, 2: "anything"}
    record.cost = cost
    assert record.cost is cost
    cost[3] = 1.0
    record.paths["free"] = [1]
    assert repr(record) == "<dis_and_path cost=3 paths=1>"
    for value in ([], None, routelace.MapIntToListInt()):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            record.paths = value
    assert record.paths == {"free": [1]}


# --- bound containers ----------------------------------------------------------


@pytest.mark.parametrize(
    "items, text", [([4, 7, 9], "[4, 7, 9]"), ([], "[]"), ([-2**31, 2**31 - 1], "[-2147483648, 2147483647]")]
)
def test_list_int_repr(items, text):
    assert repr(routelace.ListInt(items)) == text


def double_text(value):
    return "%f" % value


@pytest.mark.parametrize(
    "entries",
    [{}, {4: 0.0}, {4: 0, 7: 12.5}, {-3: float("inf"), 0: -1.0e300, 5: 1e-9, 8: float("-inf")}],
    ids=["empty", "one", "two", "extremes"],
)
def test_map_int_to_double_repr(entries):
    bound = routelace.MapIntToDouble()
    for key, value in entries.items():
        bound[key] = value
    # Entries appear in the map's own iteration order, which items() shares.
    expected = "{" + ", ".join(f"{k}: {double_text(v)}" for k, v in bound.items()) + "}"
    assert repr(bound) == expected
    assert sorted(bound.items()) == sorted((k, float(v)) for k, v in entries.items())


def test_map_int_to_double_repr_of_one_entry():
    bound = routelace.MapIntToDouble()
    bound[7] = 12.5
    assert repr(bound) == "{7: 12.500000}"
    bound[7] = float("inf")
    assert repr(bound) == "{7: inf}"


@pytest.mark.parametrize(
    "entries", [{}, {4: [4]}, {4: [4], 7: [4, 7]}, {1: []}], ids=["empty", "one", "two", "empty-path"]
)
def test_map_int_to_list_int_repr(entries):
    bound = routelace.MapIntToListInt()
    for key, value in entries.items():
        bound[key] = value
    expected = "{" + ", ".join(f"{k}: [{', '.join(map(str, v))}]" for k, v in bound.items()) + "}"
    assert repr(bound) == expected
    assert dict(bound.items()) == entries


def test_list_containers_work_from_python():
    numbers = routelace.ListInt([1, 2, 3])
    numbers.append(True)
    numbers.extend([5, 5])
    numbers.insert(0, -1)
    numbers[1:3] = routelace.ListInt([9, 9])
    assert list(numbers) == [-1, 9, 9, 3, 1, 5, 5]
    assert (len(numbers), numbers.count(5), 9 in numbers, 4 in numbers) == (7, 2, True, False)
    assert numbers.pop() == 5 and numbers.pop(0) == -1
    numbers.remove(9)
    del numbers[0]
    assert numbers == routelace.ListInt([3, 1, 5])
    assert routelace.ListInt(numbers) is not numbers and routelace.ListInt(numbers) == numbers
    numbers.clear()
    assert not numbers and repr(numbers) == "[]"

    nested = routelace.ListListInt([[1, 2], (3,)])
    nested.append([4])
    assert len(nested) == 3 and list(nested) == [[1, 2], [3], [4]]
    assert [3] in nested and nested.count([4]) == 1
    element = nested[0]
    element.append(7)  # elements cross as list copies
    assert nested[0] == [1, 2]
    assert repr(nested).startswith("<routelace.ListListInt object at ") and str(nested) == repr(nested)


def test_map_containers_work_from_python():
    costs = routelace.MapIntToDouble()
    costs[1] = 2
    costs[True] = 3
    costs[-5] = 0.5
    assert len(costs) == 2 and costs[1] == 3.0 and 1 in costs and 2 not in costs
    assert sorted(costs) == [-5, 1] and sorted(costs.keys()) == [-5, 1]
    assert sorted(costs.values()) == [0.5, 3.0]
    assert type(costs.keys()).__name__ == "KeysView" and type(costs.items()).__name__ == "ItemsView"
    del costs[1]
    assert dict(costs.items()) == {-5: 0.5}
    with pytest.raises(KeyError):
        costs[1]
    with pytest.raises(TypeError):
        costs[2**31] = 1.0
    assert bool(costs) and not routelace.MapIntToDouble()


@pytest.mark.parametrize(
    "cls, methods",
    [
        (routelace.ListInt, {"append", "clear", "count", "extend", "insert", "pop", "remove"}),
        (routelace.ListListInt, {"append", "clear", "count", "extend", "insert", "pop", "remove"}),
        (routelace.MapIntToDouble, {"items", "keys", "values"}),
        (routelace.MapIntToListInt, {"items", "keys", "values"}),
    ],
    ids=lambda value: getattr(value, "__name__", "methods"),
)
def test_container_method_sets(cls, methods):
    public = {name for name in dir(cls) if not name.startswith("_")}
    assert methods <= public
    dunders = {"__bool__", "__len__", "__iter__", "__getitem__", "__setitem__", "__delitem__", "__contains__"}
    assert dunders <= set(dir(cls))
