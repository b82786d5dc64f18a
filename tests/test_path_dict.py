"""path_dict and path_dict_pairwise: keys, values checked against the single
searches and SciPy, the empty-list rules, and refused or hostile arguments."""

import math

import pytest

import routelace
from conftest import make_query_graph
from random_graphs import Hostile, RandomGraph, as_path_dict, path_cost


@pytest.fixture(scope="module")
def rand():
    return RandomGraph(seed=3, node_count=45, link_count=140)


@pytest.fixture(scope="module")
def graph(rand):
    return rand.build()


# 1 --1--> 2 --1--> 3 --1--> 4      5 (only 5 -> 1)
@pytest.fixture
def line():
    g = make_query_graph([(1, 2, {"length": 1.0}), (2, 3, {"length": 1.0}), (3, 4, {"length": 1.0}), (5, 1, {"length": 1.0})])
    return g


def test_keys_run_over_starts_then_ends(line):
    got = line.path_dict([1, 2], [3, 4], weight_name="length")
    assert list(got) == [(1, 3), (1, 4), (2, 3), (2, 4)]
    assert got == {(1, 3): [1, 2, 3], (1, 4): [1, 2, 3, 4], (2, 3): [2, 3], (2, 4): [2, 3, 4]}


def test_repeats_give_one_key_per_pair_in_first_order(line):
    got = line.path_dict([2, 1, 2], [4, 3, 4], weight_name="length")
    assert list(got) == [(2, 4), (2, 3), (1, 4), (1, 3)]
    assert got[(2, 4)] == [2, 3, 4]


@pytest.mark.parametrize(
    "starts, ends, kw, expected",
    [
        pytest.param([1], [1], {}, {(1, 1): [1]}, id="same-node"),
        pytest.param([2], [1, 4], {}, {(2, 1): [], (2, 4): [2, 3, 4]}, id="unreachable-end"),
        pytest.param([1], [3, 4], {"cut_off": 2.0}, {(1, 3): [1, 2, 3], (1, 4): []}, id="beyond-cut-off"),
        pytest.param([9], [9, 1], {}, {(9, 9): [], (9, 1): []}, id="unknown-start"),
        pytest.param([1], [9], {}, {(1, 9): []}, id="unknown-end"),
        pytest.param([1, 2], [2, 3], {"method": "dijkstra"}, {(1, 2): [], (1, 3): [], (2, 2): [], (2, 3): []}, id="other-method"),
        pytest.param([], [1], {}, {}, id="no-starts"),
        pytest.param([1], [], {}, {}, id="no-ends"),
    ],
)
def test_path_dict_rules(line, starts, ends, kw, expected):
    kw.setdefault("weight_name", "length")
    assert line.path_dict(starts, ends, num_thread=2, **kw) == expected


def test_start_minus_one_gets_its_real_paths():
    # The searches run without a target, so a start with the ID -1 is searched
    # like any other node rather than stopping at itself.
    g = make_query_graph([(-1, 5, {"length": 1.0}), (5, 6, {"length": 1.0})])
    assert g.path_dict([-1, 5], [6, -1]) == {(-1, 6): [-1, 5, 6], (-1, -1): [-1], (5, 6): [5, 6], (5, -1): []}


@pytest.mark.parametrize("kw", [{"weight_name": "length"}, {}, {"weight_name": "length", "cut_off": 8.0}], ids=["length", "hops", "cut_off"])
def test_values_are_the_single_source_paths(rand, graph, kw):
    starts, ends = rand.sample(10, unknown=[77777]), rand.sample(15, unknown=[77777])
    got = graph.path_dict(starts, ends, num_thread=2, **kw)
    for s in starts:
        paths = as_path_dict(graph.single_source_path(s, target=-1, **kw))
        for e in ends:
            assert got[(s, e)] == paths.get(e, [])


@pytest.mark.parametrize("num_thread", [2, 7, 0, -1])
@pytest.mark.parametrize("name", ["path_dict", "path_dict_pairwise"])
def test_same_dicts_for_every_num_thread(rand, graph, name, num_thread):
    starts, ends = rand.sample(30), rand.sample(30)
    method = getattr(graph, name)
    assert method(starts, ends, weight_name="length", num_thread=num_thread) == method(starts, ends, weight_name="length")


def test_pairwise_paths_are_shortest_by_scipy(rand, graph):
    starts, ends = rand.sample(40), rand.sample(40)
    got = graph.path_dict_pairwise(starts, ends, weight_name="length", num_thread=2)
    oracle = rand.scipy_costs(starts, ends)
    for i, (s, e) in enumerate(zip(starts, ends)):
        path = got[(s, e)]
        if math.isinf(oracle[i, i]):
            assert path == []
        else:
            assert path[0] == s and path[-1] == e
            assert path_cost(rand.links, path) == oracle[i, i]


def test_pairwise_matches_point_to_point_queries(rand, graph):
    starts, ends = rand.sample(25), rand.sample(25)
    got = graph.path_dict_pairwise(starts, ends, weight_name="length", num_thread=2)
    for s, e in zip(starts, ends):
        try:
            expected = graph.shortest_path_path(s, e, weight_name="length")
        except RuntimeError:  # "not find path"
            expected = []
        assert got[(s, e)] == expected


@pytest.mark.parametrize(
    "starts, ends, kw, expected",
    [
        pytest.param([1, 2], [4, 3], {}, {(1, 4): [1, 2, 3, 4], (2, 3): [2, 3]}, id="by-position"),
        pytest.param([1], [4, 3, 2], {}, {(1, 4): [1, 2, 3, 4]}, id="extra-ends-ignored"),
        pytest.param([4], [1], {}, {(4, 1): []}, id="no-path"),
        pytest.param([1, 1], [3, 3], {}, {(1, 3): [1, 2, 3]}, id="repeated-pair"),
        pytest.param([8, 1], [8, 8], {}, {(8, 8): [8], (1, 8): []}, id="unknown-same-and-end"),
        pytest.param([8], [1], {}, {(8, 1): []}, id="unknown-start"),
        pytest.param([1, 2], [4, 3], {"method": "dijkstra"}, {}, id="other-method"),
        pytest.param([], [], {}, {}, id="empty"),
    ],
)
def test_pairwise_rules(line, starts, ends, kw, expected):
    kw.setdefault("weight_name", "length")
    assert line.path_dict_pairwise(starts, ends, num_thread=2, **kw) == expected


def test_pairwise_with_fewer_ends_than_starts_raises_value_error(line):
    with pytest.raises(ValueError, match=r"3 starts and 2 ends"):
        line.path_dict_pairwise([1, 2, 3], [4, 4])
    # Conversion comes first: a refused argument wins over the length check.
    with pytest.raises(RuntimeError, match="NoneType"):
        line.path_dict_pairwise([1, 2, 3], [4], num_thread=None)


def test_centroids_split_the_two_methods():
    # 1 --1--> 5 --1--> 3 with 5 a centroid: the index searches of path_dict
    # no longer pass 5, the ID-keyed searches of path_dict_pairwise still do.
    g = make_query_graph([(1, 5, {"length": 1.0}), (5, 3, {"length": 1.0})])
    g.set_centroid(5)
    assert g.path_dict([1], [3], weight_name="length") == {(1, 3): []}
    assert g.path_dict_pairwise([1], [3], weight_name="length") == {(1, 3): [1, 5, 3]}


def test_fallback_weights_differ_between_the_two_methods():
    # "toll" is missing from the first link, so it never becomes a weight. The
    # ID-keyed fallback of path_dict_pairwise uses it where present and 1.0
    # elsewhere (1 -> 3 -> 4 costs 0.5 < 1.0); the index fallback of path_dict
    # counts hops (1 -> 4).
    g = make_query_graph(
        [(1, 4, {"length": 1.0}), (1, 3, {"length": 1.0, "toll": 0.25}), (3, 4, {"length": 1.0, "toll": 0.25})]
    )
    assert g.path_dict_pairwise([1], [4], weight_name="toll") == {(1, 4): [1, 3, 4]}
    assert g.path_dict([1], [4], weight_name="toll") == {(1, 4): [1, 4]}


def test_negative_weight_reached_raises_value_error():
    g = make_query_graph([(1, 2, {"length": 1.0}), (3, 4, {"length": -1.0})])
    for num_thread in (1, 2):
        with pytest.raises(ValueError, match="negative weight"):
            g.path_dict_pairwise([1, 3, 1], [2, 4, 2], weight_name="length", num_thread=num_thread)
        with pytest.raises(ValueError, match="negative weight"):
            g.path_dict([1, 3], [2], weight_name="length", num_thread=num_thread)


@pytest.mark.parametrize(
    "name, args, kwargs, type_named",
    [
        ("path_dict", ({1}, [1]), {}, "<class 'set'>"),
        ("path_dict", ([1], [1]), {"cut_off": "x"}, "<class 'str'>"),
        ("path_dict", ([1], [1]), {"num_thread": 2**31}, "<class 'int'>"),
        ("path_dict_pairwise", ([1], b"\x01"), {}, "<class 'bytes'>"),
        ("path_dict_pairwise", ([1], [1]), {"method": 1}, "<class 'int'>"),
        ("path_dict_pairwise", ([1], [1]), {"weight_name": None}, "<class 'NoneType'>"),
        ("path_dict_pairwise", ([[1]], [1]), {"method": None}, "<class 'list'>"),
    ],
)
def test_refused_arguments_raise_runtime_error(line, name, args, kwargs, type_named):
    with pytest.raises(RuntimeError) as err:
        getattr(line, name)(*args, **kwargs)
    assert str(err.value).startswith(f"Unable to cast Python instance of type {type_named} to C++ type '?'")


@pytest.mark.parametrize("name", ["path_dict", "path_dict_pairwise"])
@pytest.mark.parametrize(
    "starts, ends, raised",
    [
        (Hostile.BadLen(), [1], ZeroDivisionError),
        ([1], Hostile.BadItem(), KeyError),
        ([1], [Hostile.BadIndex()], RuntimeError),
        (Hostile.Shrinking([1]), [1, 2, 3], IndexError),
    ],
)
def test_hostile_lists_raise_cleanly(line, name, starts, ends, raised):
    with pytest.raises(raised):
        getattr(line, name)(starts, ends, num_thread=2)


def test_pairwise_cut_off_is_not_a_parameter(line):
    with pytest.raises(TypeError):
        line.path_dict_pairwise([1], [2], cut_off=1.0)


def test_keywords_and_inherited_by_lanecast(rand):
    g = rand.build(routelace.GraphLanecast)
    s, e = rand.ids[0], rand.ids[1]
    assert g.path_dict(starts=[s], ends=[e], method="Dijkstra", cut_off=math.inf, weight_name="length", num_thread=2) == {
        (s, e): as_path_dict(g.single_source_path(s, weight_name="length")).get(e, [])
    }
    assert g.path_dict_pairwise(starts=[s], ends=[e], method="Dijkstra", weight_name="length", num_thread=2) == {
        (s, e): g.path_dict_pairwise([s], [e], weight_name="length")[(s, e)]
    }


GH16_MEMORY_CHILD = """
import resource, numpy as np, routelace
side = 200
ids = np.arange(side * side).reshape(side, side)
pairs = np.concatenate([np.stack([ids[:, :-1].ravel(), ids[:, 1:].ravel()]),
                        np.stack([ids[:-1, :].ravel(), ids[1:, :].ravel()])], axis=1)
g = routelace.GraphAlgorithmInterface()
g.add_edges_from_arrays(np.concatenate([pairs[0], pairs[1]]), np.concatenate([pairs[1], pairs[0]]),
                        {"length": np.ones(2 * pairs.shape[1])})
g.single_source_cost_array(0, weight_name="length")
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
paths = g.path_dict(list(range(0, 8 * side, side)), [side * side - 1], weight_name="length", num_thread=2)
grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
assert [len(p) for p in paths.values()] == [2 * side - 1 - k for k in range(8)], paths
print(grown)
"""


def test_gh16_path_dict_no_longer_holds_every_path_of_every_start():
    # 8 starts x 1 end on a 200 x 200 grid: every start's 40,000 paths were
    # assembled and kept (about 60 MB a start) to answer one pair each.
    import subprocess
    import sys

    out = subprocess.run([sys.executable, "-c", GH16_MEMORY_CHILD], check=True, capture_output=True, text=True)
    assert int(out.stdout) < 40 * 1024, f"path_dict grew the process by {int(out.stdout) // 1024} MB"
