"""The six batch methods: entry i equals the single search of start_nodes[i]
(or of group i), whatever the number of worker threads."""

import math

import pytest

import routelace
from random_graphs import Hostile, RandomGraph, as_path_dict

FAMILIES = ["cost", "path", "all"]
THREADS = [1, 2, 7, 0, -1]


@pytest.fixture(scope="module")
def rand():
    return RandomGraph(seed=11)


@pytest.fixture(scope="module")
def graph(rand):
    return rand.build()


def plain(result):
    """Any batch entry as comparable plain data."""
    if isinstance(result, dict):
        return list(result.items())  # key order is part of the contract
    if isinstance(result, routelace.MapIntToListInt):
        return as_path_dict(result)
    return (list(result.cost.items()), as_path_dict(result.paths))


def single(graph, family, start, **kw):
    return plain(getattr(graph, f"single_source_{family}")(start, **kw))


def multi(graph, family, group, **kw):
    return plain(getattr(graph, f"multi_source_{family}")(group, **kw))


QUERIES = [
    pytest.param({"weight_name": "length"}, id="length"),
    pytest.param({}, id="hops"),
    pytest.param({"weight_name": "Length"}, id="misspelt-weight"),
    pytest.param({"weight_name": "length", "cut_off": 7.0}, id="cut_off"),
    pytest.param({"weight_name": "length", "cut_off": 0}, id="cut_off-0"),
    pytest.param({"weight_name": "length", "target": "pick"}, id="target"),
]


def resolve(kw, rand):
    kw = dict(kw)
    if kw.get("target") == "pick":
        kw["target"] = rand.ids[3]
    return kw


# One worker builds results on the calling thread, two hand them over from a
# worker: both must give the single searches' results.
@pytest.mark.parametrize("num_thread", [1, 2])
@pytest.mark.parametrize("family", FAMILIES)
@pytest.mark.parametrize("kw", QUERIES)
def test_single_source_family_matches_single_searches(graph, rand, family, kw, num_thread):
    kw = resolve(kw, rand)
    starts = rand.sample(12, unknown=[99999]) + [rand.ids[0], rand.ids[0], rand.ids[3]]
    got = getattr(graph, f"multi_single_source_{family}")(starts, num_thread=num_thread, **kw)
    assert len(got) == len(starts)
    assert [plain(r) for r in got] == [single(graph, family, s, **kw) for s in starts]


@pytest.mark.parametrize("family", FAMILIES)
@pytest.mark.parametrize("kw", QUERIES)
def test_group_family_matches_multi_source_searches(graph, rand, family, kw):
    kw = resolve(kw, rand)
    groups = [rand.sample(3), [], [rand.ids[3], rand.ids[5]], [99999], rand.sample(1, unknown=[99999]), rand.sample(6)]
    got = getattr(graph, f"multi_multi_source_{family}")(groups, num_thread=2, **kw)
    assert [plain(r) for r in got] == [multi(graph, family, grp, **kw) for grp in groups]


@pytest.mark.parametrize("family", FAMILIES)
@pytest.mark.parametrize("num_thread", THREADS)
def test_results_do_not_depend_on_num_thread(graph, rand, family, num_thread):
    starts = rand.sample(25)
    groups = [rand.sample(k % 3 + 1) for k in range(25)]
    for name, arg in [(f"multi_single_source_{family}", starts), (f"multi_multi_source_{family}", groups)]:
        method = getattr(graph, name)
        reference = [plain(r) for r in method(arg, weight_name="length", num_thread=1)]
        assert [plain(r) for r in method(arg, weight_name="length", num_thread=num_thread)] == reference


@pytest.mark.parametrize("num_thread", [2**31 - 1, -(2**31)])
def test_extreme_thread_counts_run(graph, rand, num_thread):
    starts = rand.sample(5)
    reference = [plain(r) for r in graph.multi_single_source_all(starts)]
    assert [plain(r) for r in graph.multi_single_source_all(starts, num_thread=num_thread)] == reference
    assert [plain(r) for r in graph.multi_single_source_cost(starts, num_thread=num_thread)] == [
        single(graph, "cost", s) for s in starts
    ]


def test_one_to_all_costs_match_scipy(rand, graph):
    starts = rand.sample(8)
    got = graph.multi_single_source_cost(starts, weight_name="length", num_thread=2)
    oracle = rand.scipy_costs(starts, rand.ids)
    for row, costs in zip(oracle, got):
        assert costs == {node: c for node, c in zip(rand.ids, row) if math.isfinite(c)}


@pytest.mark.parametrize(
    "name, expected_type",
    [
        ("multi_single_source_cost", dict),
        ("multi_single_source_path", routelace.MapIntToListInt),
        ("multi_single_source_all", routelace.dis_and_path),
    ],
)
def test_other_method_gives_empty_entries(graph, rand, name, expected_type):
    for method_name, arg in [(name, rand.sample(3)), (name.replace("single", "multi", 1), [rand.sample(2)] * 3)]:
        got = getattr(graph, method_name)(arg, method="dijkstra", num_thread=2)
        assert len(got) == 3
        for entry in got:
            assert type(entry) is expected_type
            assert plain(entry) in ([], {}, ([], {}))


@pytest.mark.parametrize("name", [f"multi_{shape}_source_{f}" for shape in ("single", "multi") for f in FAMILIES])
def test_empty_start_nodes_give_empty_list(graph, name):
    assert getattr(graph, name)([], num_thread=2) == []


def test_target_minus_one_names_node_minus_one():
    # -1 -> 5 -> 6: with a node -1 in the graph, the default target is that node.
    g = routelace.GraphAlgorithmInterface()
    g.add_edges([(-1, 5, {"length": 1.0}), (5, 6, {"length": 1.0}), (6, -1, {"length": 1.0})])
    assert g.multi_single_source_cost([5, -1]) == [g.single_source_cost(5), g.single_source_cost(-1)]
    assert plain(g.multi_single_source_path([-1])[0]) == {-1: [-1]}


def test_negative_weight_in_one_task_raises_after_the_join():
    # Only the search from 10 meets the negative link; the call still raises.
    g = routelace.GraphAlgorithmInterface()
    g.add_edges([(i, i + 1, {"length": 1.0}) for i in range(1, 9)])
    g.add_edge(10, 11, {"length": -2.0})
    starts = list(range(1, 9)) * 3 + [10] + list(range(1, 9))
    for name in ("multi_single_source_cost", "multi_single_source_path", "multi_single_source_all"):
        for num_thread in (1, 2):
            with pytest.raises(ValueError, match="negative weight"):
                getattr(g, name)(starts, weight_name="length", num_thread=num_thread)
    with pytest.raises(ValueError, match="negative weight"):
        g.multi_multi_source_cost([[1], [10, 1], [2]], weight_name="length", num_thread=2)
    # The graph stays usable.
    assert g.multi_single_source_cost([8], weight_name="length", num_thread=2) == [{8: 0.0, 9: 1.0}]


CAST = "Unable to cast Python instance of type {} to C++ type '?'"


@pytest.mark.parametrize(
    "name, args, kwargs, type_named",
    [
        ("multi_single_source_cost", ([[1, 2]],), {}, "<class 'list'>"),
        ("multi_single_source_cost", ({1, 2},), {}, "<class 'set'>"),
        ("multi_single_source_cost", ("12",), {}, "<class 'str'>"),
        ("multi_multi_source_cost", ([1, 2],), {}, "<class 'list'>"),
        ("multi_multi_source_path", ([[1], [2.0]],), {}, "<class 'list'>"),
        ("multi_single_source_path", ([1],), {"method": None}, "<class 'NoneType'>"),
        ("multi_single_source_all", ([1],), {"target": 1.5}, "<class 'float'>"),
        ("multi_single_source_cost", ([1],), {"cut_off": "7"}, "<class 'str'>"),
        ("multi_multi_source_all", ([[1]],), {"weight_name": 3}, "<class 'int'>"),
        ("multi_single_source_cost", ([1],), {"num_thread": 2**31}, "<class 'int'>"),
        ("multi_multi_source_cost", ([[1]],), {"num_thread": 2.0}, "<class 'float'>"),
        # The first refused argument decides the error.
        ("multi_single_source_cost", ([1.0],), {"method": None, "num_thread": None}, "<class 'list'>"),
    ],
)
def test_refused_arguments_raise_runtime_error(graph, name, args, kwargs, type_named):
    with pytest.raises(RuntimeError) as err:
        getattr(graph, name)(*args, **kwargs)
    assert str(err.value).startswith(CAST.format(type_named))


def test_arguments_convert_like_single_searches(graph, rand):
    s = rand.ids[3]
    expected = graph.multi_single_source_cost([s], weight_name="length", cut_off=5.0, num_thread=1)
    got = graph.multi_single_source_cost(
        (s,), method=b"Dijkstra", cut_off=5, weight_name=bytearray(b"length"), num_thread=True
    )
    assert got == expected


@pytest.mark.parametrize(
    "start_nodes, raised",
    [
        (Hostile.BadLen(), ZeroDivisionError),
        (Hostile.BadItem(), KeyError),
        ([Hostile.BadIndex()], RuntimeError),
        (Hostile.Shrinking([1]), IndexError),
        ([2**63], RuntimeError),
        (iter([1, 2]), RuntimeError),
    ],
)
@pytest.mark.parametrize("name", ["multi_single_source_cost", "multi_single_source_all"])
def test_hostile_start_nodes_raise_cleanly(graph, name, start_nodes, raised):
    with pytest.raises(raised):
        getattr(graph, name)(start_nodes, num_thread=2)


@pytest.mark.parametrize(
    "groups, raised",
    [
        ([Hostile.BadLen()], ZeroDivisionError),
        ([[1], Hostile.BadItem()], KeyError),
        ([[Hostile.BadIndex()]], RuntimeError),
        (Hostile.BadLen(), ZeroDivisionError),
    ],
)
def test_hostile_groups_raise_cleanly(graph, groups, raised):
    with pytest.raises(raised):
        graph.multi_multi_source_path(groups, num_thread=2)


def test_missing_or_unknown_arguments_are_type_errors(graph):
    with pytest.raises(TypeError):
        graph.multi_single_source_cost()
    with pytest.raises(TypeError):
        graph.multi_multi_source_cost([[1]], threads=2)


def test_keywords_and_inherited_by_lanecast(rand):
    g = rand.build(routelace.GraphLanecast)
    s = rand.ids[0]
    got = g.multi_single_source_cost(
        start_nodes=[s], method="Dijkstra", target=-1, cut_off=math.inf, weight_name="length", num_thread=2
    )
    assert got == [g.single_source_cost(s, weight_name="length")]
