"""cost_matrix: SciPy as the oracle on random graphs, the cell rules on small
hand-made graphs, centroids as trip ends, and refused or hostile arguments."""

import math

import numpy as np
import pytest

import routelace
from conftest import make_query_graph
from random_graphs import Hostile, RandomGraph

INF = math.inf


@pytest.fixture(scope="module")
def rand():
    return RandomGraph(seed=5, node_count=50, link_count=170)


@pytest.fixture(scope="module")
def graph(rand):
    return rand.build()


def test_matches_scipy_on_a_random_graph(rand, graph):
    starts = rand.sample(23, unknown=[123456])
    ends = rand.sample(17, unknown=[123456, 654321])
    got = graph.cost_matrix(starts, ends, weight_name="length", num_thread=2)
    assert got.dtype == np.float64 and got.flags.c_contiguous and got.shape == (24, 19)
    oracle = rand.scipy_costs(starts, ends)
    # Ends the graph does not know are -1.0, except from the same ID.
    for j, e in enumerate(ends):
        if e not in rand.ids:
            oracle[:, j] = [0.0 if s == e else -1.0 for s in starts]
    np.testing.assert_array_equal(got, oracle)


def test_finite_cut_off_agrees_with_single_source_costs(rand, graph):
    starts, ends = rand.sample(12), rand.sample(30)
    got = graph.cost_matrix(starts, ends, cut_off=9.0, weight_name="length")
    for i, s in enumerate(starts):
        costs = graph.single_source_cost(s, weight_name="length", cut_off=9.0)
        assert list(got[i]) == [0.0 if s == e else costs.get(e, -1.0) for e in ends]


@pytest.mark.parametrize("num_thread", [2, 7, 0, -3, 2**31 - 1])
def test_same_matrix_for_every_num_thread(rand, graph, num_thread):
    # 45 starts span several batches of 10 x num_thread rows.
    starts, ends = rand.sample(45, unknown=[1]), rand.sample(20)
    reference = graph.cost_matrix(starts, ends, weight_name="length", num_thread=1)
    np.testing.assert_array_equal(graph.cost_matrix(starts, ends, weight_name="length", num_thread=num_thread), reference)


def test_repeats_give_equal_rows_and_columns(rand, graph):
    a, b = rand.ids[1], rand.ids[2]
    got = graph.cost_matrix([a, b, a], [b, a, b], weight_name="length")
    np.testing.assert_array_equal(got[0], got[2])
    np.testing.assert_array_equal(got[:, 0], got[:, 2])
    assert got[0, 1] == 0.0 and got[1, 0] == 0.0


@pytest.mark.parametrize("starts, ends, shape", [([], [1, 2], (0, 2)), ([1, 2, 3], [], (3, 0)), ([], [], (0, 0))])
def test_empty_lists_give_empty_shapes(graph, starts, ends, shape):
    got = graph.cost_matrix(starts, ends)
    assert got.shape == shape and got.dtype == np.float64


# 1 --2--> 2 --3--> 3        4 (no links in or out of 1..3; 4 -> 1 only)
#                             4 --1--> 1
@pytest.fixture
def line():
    return make_query_graph([(1, 2, {"length": 2.0}), (2, 3, {"length": 3.0}), (4, 1, {"length": 1.0})])


@pytest.mark.parametrize(
    "starts, ends, kw, expected",
    [
        pytest.param([1], [1, 2, 3, 4], {}, [[0, 2, 5, INF]], id="costs-and-unreachable-inf"),
        pytest.param([1], [3, 4], {"cut_off": 100.0}, [[5, -1]], id="finite-cut-off-unreachable"),
        pytest.param([1], [2, 3], {"cut_off": 5.0}, [[2, 5]], id="cost-equal-to-cut-off"),
        pytest.param([1], [2, 3], {"cut_off": 4.9}, [[2, -1]], id="cost-above-cut-off"),
        pytest.param([1, 4], [3, 77], {}, [[5, -1], [6, -1]], id="unknown-end"),
        pytest.param([77], [77, 3, 88], {}, [[0, INF, -1]], id="unknown-start-inf"),
        pytest.param([77], [77, 3], {"cut_off": 9.0}, [[0, -1]], id="unknown-start-cut-off"),
        pytest.param([1, 2], [3, 2], {"method": "dijkstra"}, [[-1, -1], [-1, 0]], id="other-method"),
        pytest.param([4], [3], {"weight_name": ""}, [[3]], id="default-weight-hops"),
        pytest.param([1], [3], {"cut_off": -1.0}, [[-1]], id="negative-cut-off"),
        pytest.param([1], [1, 3], {"cut_off": math.nan}, [[0, -1]], id="nan-cut-off"),
    ],
)
def test_cell_rules(line, starts, ends, kw, expected):
    kw.setdefault("weight_name", "length")
    np.testing.assert_array_equal(line.cost_matrix(starts, ends, **kw), np.array(expected, dtype=float))


@pytest.mark.parametrize(
    "edit, expected",
    [
        pytest.param(lambda g: g.add_edge(1, 3, {"length": 1.5}), [[0, 2, 1.5]], id="shortcut-added"),
        pytest.param(lambda g: g.remove_edge(2, 3), [[0, 2, INF]], id="link-removed"),
        pytest.param(lambda g: g.set_centroid(2), [[0, 2, INF]], id="centroid-set"),
        pytest.param(lambda g: g.add_edges_from_arrays([3], [1], {"length": [9.0]}), [[0, 2, 5]], id="bulk-added"),
    ],
)
def test_the_matrix_follows_an_edit_between_calls(line, edit, expected):
    # The search graph is kept between calls of one weight name, as long as
    # the graph is unchanged.
    assert line.cost_matrix([1], [1, 2, 3], weight_name="length").tolist() == [[0, 2, 5]]
    assert line.cost_matrix([4], [3], weight_name="").tolist() == [[3]]
    edit(line)
    np.testing.assert_array_equal(line.cost_matrix([1], [1, 2, 3], weight_name="length"), expected)


def test_weight_carried_by_some_links_uses_one_elsewhere():
    # 1 --toll 5--> 2 --(no toll)--> 3. "toll" is a weight whose view holds the
    # first link only; the matrix reads the links themselves, not the views.
    g = make_query_graph([(1, 2, {"length": 1.0, "toll": 5.0}), (2, 3, {"length": 1.0})])
    assert g.cost_matrix([1], [3], weight_name="toll")[0, 0] == 6.0
    assert 3 not in g.single_source_cost(1, weight_name="toll")


def test_unknown_ids_leave_the_node_count(line):
    before = line.get_graph_info()["number_of_node"]
    line.cost_matrix([1, 500], [600, 3])
    assert line.get_graph_info()["number_of_node"] == before


# Centroid end 9 reached through its stored incoming links:
#
#   1 --3--> 2 --4--> 9          tails of 9: 2 at 3.0 (+4.0), 3 at 5.0 (+1.0)
#   1 --5--> 3 --1--> 9          the cell 1 -> 9 is min(7.0, 6.0) = 6.0
@pytest.fixture
def zone_end():
    g = make_query_graph(
        [(1, 2, {"length": 3.0}), (1, 3, {"length": 5.0}), (2, 9, {"length": 4.0}), (3, 9, {"length": 1.0})]
    )
    g.set_centroid(9)
    return g


def test_centroid_end_takes_the_best_incoming_link(zone_end):
    assert zone_end.cost_matrix([1], [9], weight_name="length")[0, 0] == 6.0
    # The index searches no longer enter 9 at all.
    assert 9 not in zone_end.single_source_cost(1, weight_name="length")


@pytest.mark.parametrize(
    "cut_off, expected",
    [(INF, 6.0), (5.0, 6.0), (4.9, 7.0), (2.9, -1.0)],
    ids=["unbounded", "both-tails", "near-tail-only", "no-tail"],
)
def test_centroid_end_counts_only_tails_within_cut_off(zone_end, cut_off, expected):
    # The cut-off applies to the tails, not to the tail cost plus the link.
    assert zone_end.cost_matrix([1], [9], cut_off=cut_off, weight_name="length")[0, 0] == expected


def test_centroid_end_without_incoming_links_is_minus_one():
    g = make_query_graph([(1, 2, {"length": 1.0}), (9, 1, {"length": 1.0})])
    g.set_centroid(9)
    assert list(g.cost_matrix([1, 9], [9], weight_name="length")[:, 0]) == [-1.0, 0.0]


def test_centroid_start_leaves_through_its_stored_links(zone_middle):
    assert list(zone_middle.cost_matrix([5], [3, 4], weight_name="length")[0]) == [2.0, 3.0]
    assert zone_middle.single_source_cost(5, weight_name="length") == {5: 0.0}


def test_ordinary_start_does_not_pass_through_a_centroid(zone_middle):
    # Not even when the centroid is itself among the starts.
    got = zone_middle.cost_matrix([1, 5], [3, 5], weight_name="length")
    np.testing.assert_array_equal(got, [[INF, 1.0], [2.0, 0.0]])
    assert zone_middle.cost_matrix([1], [3], cut_off=10.0, weight_name="length")[0, 0] == -1.0


def test_links_added_to_a_centroid_later_are_used(zone_middle):
    zone_middle.add_edge(5, 7, {"length": 0.5})
    zone_middle.add_edge(4, 5, {"length": 0.25})
    got = zone_middle.cost_matrix([5, 3], [7, 5], weight_name="length")
    np.testing.assert_array_equal(got, [[0.5, 0.0], [INF, 1.25]])


def test_zone_to_zone_matrix_matches_an_explicit_oracle():
    # Random ordinary network; four of its nodes become zones afterwards.
    rand = RandomGraph(seed=8, node_count=45, link_count=160)
    g = rand.build()
    # Zones without links among themselves (those are the next test's case).
    zones = []
    for node in rand.ids:
        if len(zones) < 4 and not any({u, v} & set(zones) and {u, v} & {node} for u, v, _ in rand.links):
            zones.append(node)
    assert len(zones) == 4
    g.set_centroids(zones)
    ordinary = [link for link in rand.links if link[0] not in zones and link[1] not in zones]
    others = [node for node in rand.ids if node not in zones]
    starts, ends = zones + others[:6], zones + others[6:12]
    got = g.cost_matrix(starts, ends, weight_name="length", num_thread=2)
    for i, s in enumerate(starts):
        # The working network: ordinary links plus this start's own outgoing links.
        working = ordinary + [link for link in rand.links if link[0] == s and s in zones]
        row = rand.scipy_costs([s], rand.ids, links=working)[0]
        cost = dict(zip(rand.ids, row))
        for j, e in enumerate(ends):
            if s == e:
                expected = 0.0
            elif e in zones:
                through = [cost[u] + w for u, v, w in rand.links if v == e and u not in zones and cost[u] < INF]
                expected = min(through) if through else -1.0
            else:
                expected = cost[e]
            assert got[i, j] == expected, (s, e)


@pytest.mark.parametrize(
    "order, expected",
    [([2, 1], [[0.0, 4.0], [-1.0, 0.0]]), ([1, 2], [[0.0, -1.0], [-1.0, 0.0]])],
    ids=["end-converted-first", "start-converted-first"],
)
def test_link_between_two_zones_follows_the_store_it_landed_in(order, expected):
    # 1 --4--> 2, both made zones. Converted end first, the link is an incoming
    # link of 2 (tail 1 at cost 0.0); converted start first, it stays among
    # 1's outgoing links and 2 has no incoming link to be reached through.
    g = make_query_graph([(1, 2, {"length": 4.0}), (3, 1, {"length": 1.0})])
    g.set_centroids(order)
    np.testing.assert_array_equal(g.cost_matrix([1, 2], [1, 2], weight_name="length"), expected)


def test_negative_weight_reached_raises_value_error():
    g = make_query_graph([(1, 2, {"length": 1.0}), (3, 4, {"length": -1.0})])
    assert g.cost_matrix([1], [2], weight_name="length")[0, 0] == 1.0
    for num_thread in (1, 2):
        with pytest.raises(ValueError, match="negative weight"):
            g.cost_matrix([1, 1, 1, 3, 1], [2, 4], weight_name="length", num_thread=num_thread)


@pytest.mark.parametrize(
    "args, kwargs, type_named",
    [
        (({1, 2}, [1]), {}, "<class 'set'>"),
        (([1], "12"), {}, "<class 'str'>"),
        (([1], [1.0]), {}, "<class 'list'>"),
        (([1], [1]), {"method": None}, "<class 'NoneType'>"),
        (([1], [1]), {"cut_off": None}, "<class 'NoneType'>"),
        (([1], [1]), {"weight_name": 1.0}, "<class 'float'>"),
        (([1], [1]), {"num_thread": 1.0}, "<class 'float'>"),
        (([1], [1]), {"num_thread": -(2**31) - 1}, "<class 'int'>"),
        (([1.5], [None]), {"num_thread": None}, "<class 'list'>"),
    ],
)
def test_refused_arguments_raise_runtime_error(line, args, kwargs, type_named):
    with pytest.raises(RuntimeError) as err:
        line.cost_matrix(*args, **kwargs)
    assert str(err.value).startswith(f"Unable to cast Python instance of type {type_named} to C++ type '?'")


@pytest.mark.parametrize(
    "starts, ends, raised",
    [
        (Hostile.BadLen(), [1], ZeroDivisionError),
        ([1], Hostile.BadItem(), KeyError),
        ([Hostile.BadIndex()], [1], RuntimeError),
        ([1], Hostile.Shrinking([1]), IndexError),
        ([2**40], [1], RuntimeError),
    ],
)
def test_hostile_lists_raise_cleanly(line, starts, ends, raised):
    with pytest.raises(raised):
        line.cost_matrix(starts, ends, num_thread=2)


def test_keywords_and_inherited_by_lanecast(rand):
    g = rand.build(routelace.GraphLanecast)
    got = g.cost_matrix(starts=rand.ids[:3], ends=rand.ids[:3], method="Dijkstra", cut_off=INF, weight_name="length", num_thread=2)
    np.testing.assert_array_equal(got, rand.scipy_costs(rand.ids[:3], rand.ids[:3]))
