"""One-to-all costs as numpy arrays, checked against the dict methods (and
through them against SciPy), and the shared node ID ints behind the dicts."""

import gc

import numpy as np
import pytest

import routelace

from random_graphs import RandomGraph


@pytest.fixture(scope="module")
def rand():
    return RandomGraph(seed=11, node_count=60, link_count=200)


@pytest.fixture(scope="module")
def graph(rand):
    g = rand.build()
    # A node with no links out and one nobody reaches, and a link whose
    # weight is not registered everywhere.
    g.add_edge(rand.ids[0], 999_999, {"length": 4.0})
    g.add_edge(888_888, rand.ids[1], {"length": 1.0})
    return g


def as_dict(graph, costs):
    reached = np.isfinite(costs)
    return dict(zip(graph.node_ids()[reached].tolist(), costs[reached].tolist()))


@pytest.mark.parametrize("cut_off", [np.inf, 6.0, 0.0, -1.0, np.nan])
@pytest.mark.parametrize("weight", ["length", "", "missing"])
def test_array_holds_the_dict_costs(graph, rand, cut_off, weight):
    for start in rand.ids[:10] + [888_888, 999_999]:
        costs = graph.single_source_cost_array(start, cut_off, weight)
        assert costs.dtype == np.float64 and costs.shape == (len(graph.node_ids()),)
        assert as_dict(graph, costs) == graph.single_source_cost(start, cut_off=cut_off, weight_name=weight)


def test_costs_match_scipy(rand):
    g = rand.build()
    costs = g.multi_single_source_cost_array(rand.ids, weight_name="length")
    expected = rand.scipy_costs(rand.ids, g.node_ids().tolist())
    np.testing.assert_array_equal(costs, expected)


def test_unknown_start_reaches_nothing(graph):
    assert graph.single_source_cost(123, weight_name="length") == {}
    assert np.isposinf(graph.single_source_cost_array(123, weight_name="length")).all()
    rows = graph.multi_single_source_cost_array([123, graph.node_ids()[0]], weight_name="length")
    assert np.isposinf(rows[0]).all() and rows[1][0] == 0.0


@pytest.mark.parametrize("num_thread", [1, 2, 7, 0, -3])
def test_rows_are_the_single_source_arrays(graph, rand, num_thread):
    starts = rand.ids[::3] + [4242]
    rows = graph.multi_single_source_cost_array(starts, 8.0, "length", num_thread)
    assert rows.shape == (len(starts), len(graph.node_ids()))
    for start, row in zip(starts, rows):
        np.testing.assert_array_equal(row, graph.single_source_cost_array(start, 8.0, "length"))


def test_empty_graph_and_empty_starts(empty_graph):
    g = empty_graph
    assert g.single_source_cost_array(1).shape == (0,)
    assert g.multi_single_source_cost_array([]).shape == (0, 0)


def test_negative_weight_raises_like_the_dict_method():
    g = routelace.GraphAlgorithmInterface()
    g.add_edges([(1, 2, {"w": 1.0}), (2, 3, {"w": -1.0})])
    with pytest.raises(ValueError) as expected:
        g.single_source_cost(1, weight_name="w")
    for query in (lambda: g.single_source_cost_array(1, weight_name="w"),
                  lambda: g.multi_single_source_cost_array([3, 1], weight_name="w", num_thread=2)):
        with pytest.raises(ValueError) as raised:
            query()
        assert str(raised.value) == str(expected.value)


@pytest.mark.parametrize(
    "args",
    [(1.5,), (1, "x"), (1, 1.0, 5), ([1], 1.0, "", "two"), (2**40,)],
    ids=["float-start", "text-cut-off", "int-weight", "text-threads", "huge-start"],
)
def test_refused_arguments_raise_runtime_error(graph, args):
    query = graph.multi_single_source_cost_array if isinstance(args[0], list) else graph.single_source_cost_array
    with pytest.raises(RuntimeError, match="Unable to cast"):
        query(*args)


def test_dicts_follow_nodes_added_after_a_query():
    g = routelace.GraphAlgorithmInterface()
    g.add_edges([(1, 2, {"w": 1.0}), (2, 3, {"w": 1.0})])
    assert g.single_source_cost(1, weight_name="w") == {1: 0.0, 2: 1.0, 3: 2.0}
    g.add_edges_from_arrays([3, 70000], [70000, 1], {"w": [1.0, 1.0]})
    assert g.single_source_cost(1, weight_name="w") == {1: 0.0, 2: 1.0, 3: 2.0, 70000: 3.0}
    assert g.multi_single_source_cost([70000, 2], weight_name="w") == [
        {1: 1.0, 2: 2.0, 3: 3.0, 70000: 0.0},
        {1: 3.0, 2: 0.0, 3: 1.0, 70000: 2.0},
    ]


def test_a_freed_graph_leaves_no_ids_to_the_next():
    # A new graph often gets the address of the one freed just before: the
    # dicts of the new one must still hold its own IDs.
    for round_ in range(20):
        g = routelace.GraphAlgorithmInterface()
        g.add_edges([(round_ * 10 + 1, round_ * 10 + 2, {"w": 1.0})])
        assert g.single_source_cost(round_ * 10 + 1, weight_name="w") == {round_ * 10 + 1: 0.0, round_ * 10 + 2: 1.0}
        assert g.multi_single_source_cost([round_ * 10 + 2], weight_name="w") == [{round_ * 10 + 2: 0.0}]
        del g
        gc.collect()


def test_bounded_batches_with_different_reach_keep_their_keys(rand):
    g = rand.build()
    starts = rand.ids[:15]
    batch = g.multi_single_source_cost(starts, cut_off=5.0, weight_name="length")
    assert batch == [g.single_source_cost(s, cut_off=5.0, weight_name="length") for s in starts]
    assert [list(d) for d in batch] == [list(g.single_source_cost(s, cut_off=5.0, weight_name="length")) for s in starts]


@pytest.mark.parametrize(
    "cls,name,params,result",
    [
        (routelace.CGraph, "add_edges_from_arrays", "start: object, end: object, attributes: object", "None"),
        (
            routelace.CGraph,
            "add_edges_from_frame",
            "frame: object, start: object = 'from', end: object = 'to', attributes: object = None",
            "None",
        ),
        (routelace.CGraph, "edges_frame", "start: object = 'from', end: object = 'to'", "object"),
        (routelace.CGraph, "node_ids", "", "numpy.ndarray[numpy.int64]"),
        (
            routelace.GraphAlgorithmInterface,
            "single_source_cost_array",
            "start: object, cut_off: object = inf, weight_name: object = ''",
            "numpy.ndarray[numpy.float64]",
        ),
        (
            routelace.GraphAlgorithmInterface,
            "multi_single_source_cost_array",
            "start_nodes: object, cut_off: object = inf, weight_name: object = '', num_thread: object = 1",
            "numpy.ndarray[numpy.float64]",
        ),
    ],
    ids=lambda value: value if isinstance(value, str) and "(" not in value and ":" not in value else None,
)
def test_signature_lines(cls, name, params, result):
    self_param = f"self: routelace.{cls.__name__}"
    first_line = getattr(cls, name).__doc__.splitlines()[0]
    assert first_line == f"{name}({self_param}{', ' + params if params else ''}) -> {result}"


def test_gh16_with_a_node_minus_one_the_array_covers_what_the_dict_does_not():
    # The docstring promised the dict's entries; with a node -1 the dict's
    # default target=-1 names it, so that search stops there.
    #     0 --1--> -1 --1--> 5
    g = routelace.GraphAlgorithmInterface()
    g.add_edges([(0, -1, {"w": 1.0}), (-1, 5, {"w": 1.0})])
    assert g.single_source_cost(0, weight_name="w") == {0: 0.0, -1: 1.0}
    assert g.single_source_cost_array(0, weight_name="w").tolist() == [0.0, 1.0, 2.0]
    assert "names that node" in routelace.GraphAlgorithmInterface.single_source_cost_array.__doc__
