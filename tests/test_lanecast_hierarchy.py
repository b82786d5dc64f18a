"""GraphLanecast.lanecast_calc_hierarchy: the transition table of
lanecast_calc with its route costs from a contraction hierarchy. The oracle is
lanecast_calc itself, run on an empty temporary cache with the same weight."""

import math
import pickle
import random
from types import SimpleNamespace

import numpy as np
import pandas as pd
import pytest

import routelace
import test_hostile_input as hostile
from test_lanecast_calc import (  # noqa: F401 (lanes is a fixture)
    COLUMNS, DTYPES, LINKS, NC, SINGLE_PAIRS, lanes, rows_of, table,
)

INF = math.inf


def candidates(rows):
    """Candidate table from (seq, link ID, tail, head, route_dis) rows."""
    seq, link, tail, head, route_dis = (list(c) for c in zip(*rows)) if rows else ([],) * 5
    return pd.DataFrame({
        "seq": np.array(seq, dtype=np.int64),
        "single_link_id": np.array(link, dtype=np.int64),
        "from_node": np.array(tail, dtype=np.int64),
        "to_node": np.array(head, dtype=np.int64),
        "length": np.ones(len(rows)),
        "prj_dis": np.zeros(len(rows)),
        "route_dis": np.array(route_dis, dtype=np.float64),
    })


def searched(g, table_, gps, weight_name="w", **kwargs):
    """lanecast_calc on an empty temporary cache."""
    g.del_temp_cache()
    return g.lanecast_calc(table_, gps, False, NC, weight_name=weight_name, **kwargs)


def by_hierarchy(g, table_, gps, weight_name="w", **kwargs):
    return g.lanecast_calc_hierarchy(g.contraction_hierarchy(weight_name), table_, gps, NC, **kwargs)


def same_table(actual, expected):
    """The same rows in the same order: IDs exactly, rt and gap to 1e-9."""
    assert list(actual.columns) == COLUMNS
    assert [str(t) for t in actual.dtypes] == DTYPES
    assert len(actual) == len(expected)
    for name in COLUMNS[:4]:
        np.testing.assert_array_equal(actual[name].to_numpy(), expected[name].to_numpy(), err_msg=name)
    for name in COLUMNS[4:]:
        np.testing.assert_allclose(actual[name].to_numpy(), expected[name].to_numpy(), rtol=1e-9, atol=1e-12,
                                   err_msg=name)


# ---------------------------------------------------------------------------
# Random traces against the searches


def random_trace(seed, node_count=70, link_count=190, points=30):
    """A random graph with distinct real weights (no ties): mostly one-way
    links, some two-way pairs, an island that nothing reaches (it only leads
    out), centroids among the nodes; and a trace over it: candidates that
    follow a walk (links at and around its node, their reverses, the same
    link again) mixed with links from anywhere, seq values in random order,
    GPS distances missing for some points.

    Returns (graph, candidate table, GPS distances)."""
    rng = random.Random(seed)
    ids = rng.sample([i for i in range(-300, 5000) if i != -1], node_count)
    main, island = ids[:-8], ids[-8:]
    weights = {}
    while len(weights) < link_count:
        u, v = rng.sample(main, 2)
        weights.setdefault((u, v), rng.uniform(1.0, 20.0))
        if rng.random() < 0.3:
            weights.setdefault((v, u), rng.uniform(1.0, 20.0))
    for u in island:
        weights.setdefault((u, rng.choice(ids)), rng.uniform(1.0, 20.0))
    weights = {pair: w for pair, w in weights.items() if pair[0] != pair[1]}
    g = routelace.GraphLanecast()
    g.add_edges([(u, v, {"w": w}) for (u, v), w in weights.items()])
    g.set_centroids(rng.sample(main, 3))

    links = list(weights)
    link_id = {pair: k for k, pair in enumerate(links)}
    out = {}
    for u, v in links:
        out.setdefault(u, []).append((u, v))
    rows, node = [], rng.choice(main)
    for seq in rng.sample(range(-50, 200), points):
        near = list(out.get(node, []))
        for u, v in out.get(node, []):
            near += out.get(v, [])
        picked = rng.sample(near, min(len(near), rng.randint(1, 4))) + [rng.choice(links)]
        picked += [(v, u) for u, v in picked[:1] if (v, u) in weights]
        for u, v in picked:
            rows.append((seq, link_id[(u, v)], u, v, rng.uniform(0.0, weights[(u, v)])))
        if out.get(node) and rng.random() < 0.8:
            node = rng.choice(out[node])[1]
        else:
            node = rng.choice(main)
    rng.shuffle(rows)
    gps = {seq: rng.uniform(0.0, 40.0) for seq, *_ in rows if rng.random() < 0.8}
    return g, candidates(rows), gps


@pytest.mark.parametrize("seed", [1, 2, 3])
@pytest.mark.parametrize("cut_off", [25.0, INF], ids=["bounded", "unbounded"])
@pytest.mark.parametrize("num_thread", [1, 3])
def test_random_traces_match_the_searches(seed, cut_off, num_thread):
    g, table_, gps = random_trace(seed)
    expected = searched(g, table_, gps, num_thread=num_thread, cut_off=cut_off)
    assert (expected.rt == NC).any() and (expected.rt != NC).any()  # both outcomes are exercised
    same_table(by_hierarchy(g, table_, gps, num_thread=num_thread, cut_off=cut_off), expected)


def search_in_rounds(g, table_, gps, row_bounds):
    """lanecast_calc with every tail searched up to the largest bound of its
    rows: the searches are made in rounds of one bound each (a table of one
    point gives no rows, only searches), then the cached routes are used."""
    g.del_temp_cache()
    tails = table_.from_node.to_numpy()
    largest = {}
    for tail, bound in zip(tails.tolist(), row_bounds.tolist()):
        largest[tail] = max(largest.get(tail, -INF), bound)
    for bound in sorted(set(largest.values())):
        ids = np.array([t for t, b in largest.items() if b == bound], dtype=np.int64)
        one_point = SimpleNamespace(seq=np.zeros_like(ids), single_link_id=np.zeros_like(ids), from_node=ids,
                                    to_node=ids, length=np.zeros(len(ids)), prj_dis=np.zeros(len(ids)),
                                    route_dis=np.zeros(len(ids)))
        g.lanecast_calc(one_point, {}, False, NC, cut_off=bound, weight_name="w")
    return g.lanecast_calc(table_, gps, False, NC, cut_off=0.0, weight_name="w")


@pytest.mark.parametrize("seed", [4, 5])
def test_row_bounds_bound_each_tail_by_its_largest(seed):
    g, table_, gps = random_trace(seed)
    rng = np.random.default_rng(seed)
    bounds = rng.choice([4.0, 12.0, 30.0, INF], size=len(table_))
    h = g.contraction_hierarchy("w")
    expected = search_in_rounds(g, table_, gps, bounds)
    for cut_off in (bounds, list(bounds)):
        same_table(g.lanecast_calc_hierarchy(h, table_, gps, NC, cut_off=cut_off), expected)
    # One bound repeated for every row is that bound.
    same_table(g.lanecast_calc_hierarchy(h, table_, gps, NC, cut_off=np.full(len(table_), 12.0)),
               g.lanecast_calc_hierarchy(h, table_, gps, NC, cut_off=12.0))


def test_a_tail_takes_the_largest_bound_of_its_rows(lanes):
    # 100 -> 200 -> 300 costs 70: the first row's own bound (60) is too small,
    # but tail 100 is searched to 80 for the third row.
    h = lanes.contraction_hierarchy("w")
    rows = table((1, 1, 30.0), (2, 8, 5.0), (3, 1, 0.0))
    assert list(lanes.lanecast_calc_hierarchy(h, rows, {}, NC, cut_off=[60.0, INF, 80.0]).rt) == [45.0, NC]
    assert list(lanes.lanecast_calc_hierarchy(h, rows, {}, NC, cut_off=[60.0, INF, 60.0]).rt) == [NC, NC]


# ---------------------------------------------------------------------------
# Hand-drawn cases: each rule of the table


def ties():
    """Two routes 1 -> 4 of cost 2.0, and a third link out of 4.

        1 --1--> 2 --1--> 4 --1--> 5
        |                 ^
        +--1--> 3 --1-----+
    """
    g = routelace.GraphLanecast()
    g.add_edges([(1, 2, {"w": 1.0}), (2, 4, {"w": 1.0}), (1, 3, {"w": 1.0}), (3, 4, {"w": 1.0}),
                 (4, 5, {"w": 1.0})])
    return g


def block():
    """A square block, two-way on top: 1 -> 4 costs 2.0 along the bottom and
    along the left side, the latter entering 4 from 3.

        3 <--1--> 4
        ^         ^
        1         1
        |         |
        1 --1-->  2
    """
    g = routelace.GraphLanecast()
    g.add_edges([(1, 2, {"w": 1.0}), (2, 4, {"w": 1.0}), (1, 3, {"w": 1.0}), (3, 4, {"w": 1.0}),
                 (4, 3, {"w": 1.0})])
    return g


def detour():
    """A direct link 1 -> 2 dearer than the route through 3.

        1 ----10----> 2 --1--> 4
        |             ^
        +--1--> 3 --1-+
    """
    g = routelace.GraphLanecast()
    g.add_edges([(1, 2, {"w": 10.0}), (1, 3, {"w": 1.0}), (3, 2, {"w": 1.0}), (2, 4, {"w": 1.0})])
    return g


def zero_links():
    """Free links: the routes 1 -> 2 and 1 -> 3 cost 0.0.

        1 --0--> 2 --0--> 3 --1--> 4
    """
    g = routelace.GraphLanecast()
    g.add_edges([(1, 2, {"w": 0.0}), (2, 3, {"w": 0.0}), (3, 4, {"w": 1.0})])
    return g


def centroid_middle():
    """Node 3 made a centroid after its links were stored: the searches
    neither leave it, reach it nor pass through it, so 1 -> 4 goes by 5.

        1 --1--> 2 --1--> (3) --1--> 4 --1--> 6
        |                  ^ <-1.5-- ^
        +--4--> 5 ----------5--------+
    """
    g = routelace.GraphLanecast()
    g.add_edges([(1, 2, {"w": 1.0}), (2, 3, {"w": 1.0}), (3, 4, {"w": 1.0}), (4, 3, {"w": 1.5}),
                 (1, 5, {"w": 4.0}), (5, 4, {"w": 5.0}), (4, 6, {"w": 1.0})])
    g.set_centroid(3)
    return g


HAND_CASES = {
    # name: (graph, candidate rows (seq, link, tail, head, route_dis), gps, expected rt, routes tie)
    "tie-either-route-leaves-along-p": (
        ties, [(1, 12, 1, 2, 0.5), (1, 13, 1, 3, 0.25), (2, 45, 4, 5, 0.5)], {}, [2.0, 2.25], True),
    "tie-route-along-p-avoids-q-head": (
        block, [(1, 12, 1, 2, 0.5), (2, 43, 4, 3, 0.25)], {1: 1.0}, [1.75], True),
    "direct-link-dearer-than-a-route": (
        detour, [(1, 12, 1, 2, 4.0), (1, 13, 1, 3, 0.5), (2, 24, 2, 4, 0.5)], {}, [6.5, NC], False),
    "zero-cost-routes": (
        zero_links, [(1, 12, 1, 2, 0.0), (2, 23, 2, 3, 0.0), (2, 34, 3, 4, 0.5)], {1: 2.0}, [NC, NC], False),
    "route-around-a-centroid": (
        centroid_middle, [(1, 12, 1, 2, 0.5), (1, 15, 1, 5, 0.5), (2, 46, 4, 6, 0.5)], {}, [NC, 9.0], False),
    "route-into-a-centroid": (
        centroid_middle, [(1, 12, 1, 2, 0.5), (2, 34, 3, 4, 0.5)], {}, [NC], False),
    "opposite-links-from-a-centroid": (
        centroid_middle, [(1, 34, 3, 4, 0.25), (2, 43, 4, 3, 0.75)], {}, [0.5], False),
    "unknown-nodes": (
        ties, [(1, 77, 77, 78, 0.25), (1, 12, 1, 2, 0.5), (2, 87, 78, 77, 1.0), (2, 24, 2, 4, 0.5)], {},
        [0.25, NC, NC, 1.0], False),
}


@pytest.mark.parametrize("graph, rows, gps, rt, tie", HAND_CASES.values(), ids=HAND_CASES.keys())
def test_hand_drawn_cases(graph, rows, gps, rt, tie):
    g = graph()
    frame = by_hierarchy(g, candidates(rows), gps)
    assert list(frame.rt) == rt
    assert list(frame.gap) == [NC if r == NC else abs(r - gps.get(rows[0][0], 0.0)) for r in rt]
    if not tie:  # where routes tie, the searches keep either one
        same_table(frame, searched(g, candidates(rows), gps))


@pytest.mark.parametrize("node, cut_off", [(77, INF), (1, -1.0)], ids=["unknown-node", "negative-bound"])
def test_opposite_loops_without_a_search_have_no_route(node, cut_off):
    # Two loop candidates at one node that has no loop link: the route of one
    # node exists only where a search from the node reports the node itself.
    rows = candidates([(1, 70, node, node, 0.5), (2, 71, node, node, 0.75)])
    frame = by_hierarchy(ties(), rows, {}, cut_off=cut_off)
    assert list(frame.rt) == [0.75]  # |-1.0 - 0.5 + 0.75|
    same_table(frame, searched(ties(), rows, {}, cut_off=cut_off))


# The cases of lanecast_calc's own tests on the lanes graph (ASCII art there).
@pytest.mark.parametrize("p, q, gps, rt, gap", SINGLE_PAIRS + [
    pytest.param((9, 10.0), (6, 5.0), 2.0, 6.0, 4.0, id="opposite-link-without-route"),
])
def test_single_pairs_on_lanes(lanes, p, q, gps, rt, gap):
    ends = {**LINKS, 9: (600, 400)}  # 9 is not a link of the graph: nothing leads from 600 to 400
    rows = candidates([(seq, link, *ends[link], route_dis) for seq, (link, route_dis) in ((1, p), (2, q))])
    frame = by_hierarchy(lanes, rows, {1: gps})
    assert rows_of(frame) == [(1, 2, p[0], q[0], gap, rt)]
    same_table(frame, searched(lanes, rows, {1: gps}))


def test_seq_gaps_and_missing_distances(lanes):
    rows = table((5, 8, 5.0), (1, 1, 10.0), (2, 1, 25.0), (2, 3, 0.0))
    frame = by_hierarchy(lanes, rows, {1: 14.0, 9: 1.0})
    assert rows_of(frame) == [
        (1, 2, 1, 1, 1.0, 15.0),
        (1, 2, 1, 3, 26.0, 40.0),
        (2, 5, 1, 8, 50.0, 50.0),
        (2, 5, 3, 8, 25.0, 25.0),
    ]
    same_table(frame, searched(lanes, rows, {1: 14.0, 9: 1.0}))


@pytest.mark.parametrize("rows", [table(), table((3, 1, 1.0), (3, 2, 5.0))], ids=["empty", "one-point"])
def test_fewer_than_two_points_give_no_rows(lanes, rows):
    frame = by_hierarchy(lanes, rows, {3: 1.0})
    assert len(frame) == 0
    assert list(frame.columns) == COLUMNS and [str(t) for t in frame.dtypes] == DTYPES
    arrays = by_hierarchy(lanes, rows, {}, as_frame=False)
    assert list(arrays) == COLUMNS and all(len(a) == 0 for a in arrays.values())


def test_link_without_the_weight_weighs_one():
    g = routelace.GraphLanecast()
    g.add_edges([(1, 2, {"w": 5.0}), (2, 3, {"x": 7.0}), (3, 4, {"w": 2.0})])
    rows = candidates([(1, 12, 1, 2, 1.0), (2, 23, 2, 3, 0.5), (3, 34, 3, 4, 0.5)])
    assert list(by_hierarchy(g, rows, {}).rt) == [4.5, 1.0]
    with pytest.raises(RuntimeError, match="Missing weight 'w' in edge"):
        searched(g, rows, {})


def test_temporary_cache_is_neither_read_nor_filled(lanes):
    rows = table((1, 1, 30.0), (2, 8, 5.0))
    assert list(searched(lanes, rows, {}).rt) == [45.0]
    lanes.remove_edge(200, 300)  # the cached route 100 -> 200 -> 300 goes
    assert list(by_hierarchy(lanes, rows, {}).rt) == [NC]
    assert lanes.del_temp_cache()
    by_hierarchy(lanes, rows, {})
    assert lanes.has_path(100, 600) == (False, [], -1.0)


def test_arrays_instead_of_a_frame(lanes):
    rows = table((1, 1, 30.0), (1, 4, 2.0), (2, 3, 5.0), (2, 2, 10.0), (3, 8, 1.0))
    h = lanes.contraction_hierarchy("w")
    frame = lanes.lanecast_calc_hierarchy(h, rows, {1: 3.0}, NC, as_frame=True)
    arrays = lanes.lanecast_calc_hierarchy(h, rows, {1: 3.0}, NC, as_frame=False)
    assert type(arrays) is dict and list(arrays) == COLUMNS
    assert [str(a.dtype) for a in arrays.values()] == DTYPES
    same_table(pd.DataFrame(arrays), frame)


def test_only_lanecast_graphs_have_the_method():
    for cls in (routelace.CGraph, routelace.GraphAlgorithms, routelace.GraphAlgorithmInterface):
        assert not hasattr(cls, "lanecast_calc_hierarchy")


# ---------------------------------------------------------------------------
# Refused hierarchies and arguments


def test_hierarchy_must_be_of_this_graph_as_it_is(lanes):
    rows = table((1, 1, 30.0), (2, 3, 5.0))
    twin = routelace.GraphLanecast()
    twin.add_edges_from_frame(lanes.edges_frame())
    stale = lanes.contraction_hierarchy("w")
    lanes.add_edge(600, 100, {"w": 1.0})
    for h in (twin.contraction_hierarchy("w"), stale, pickle.loads(pickle.dumps(lanes.contraction_hierarchy("w")))):
        with pytest.raises(ValueError, match="not built from this graph"):
            lanes.lanecast_calc_hierarchy(h, rows, {}, NC)
    plain = routelace.GraphAlgorithmInterface()
    plain.add_edges([(100, 200, {"w": 50.0})])
    blank = routelace.ContractionHierarchy.__new__(routelace.ContractionHierarchy)
    for h in (plain, None, "w", blank):
        with pytest.raises(TypeError):
            lanes.lanecast_calc_hierarchy(h, rows, {}, NC)
    assert list(by_hierarchy(lanes, rows, {}).rt) == [25.0]


@pytest.mark.parametrize("kwargs, error, phrase", [
    ({"cut_off": float("nan")}, ValueError, "NaN"),
    ({"cut_off": [1.0, float("nan")]}, ValueError, "NaN"),
    ({"cut_off": [1.0, 2.0, 3.0]}, ValueError, "3 bounds for 2"),
    ({"cut_off": np.ones((2, 1))}, TypeError, "1-D"),
    ({"cut_off": ["far", 1.0]}, TypeError, "1-D"),
    ({"cut_off": "far"}, RuntimeError, "Unable to cast"),
    ({"cut_off": hostile.RaisingFloat()}, RuntimeError, "Unable to cast"),
    ({"cut_off": [hostile.RaisingFloat(), 1.0]}, TypeError, "1-D"),
    ({"num_thread": hostile.RaisingIndex()}, RuntimeError, "Unable to cast"),
    ({"num_thread": 2**40}, RuntimeError, "Unable to cast"),
    ({"gps_adj_dis_map": {hostile.RaisingIndex(): 1.0}}, RuntimeError, "Unable to cast"),
    ({"gps_adj_dis_map": {1.0: 1.0}}, RuntimeError, "Unable to cast"),
    ({"gps_adj_dis_map": hostile.RaisingLen()}, RuntimeError, "Unable to cast"),
    ({"not_conn_cost": None}, RuntimeError, "Unable to cast"),
    ({"as_frame": np.array([1, 2])}, RuntimeError, "Unable to cast"),
    ({"seq_k_candidate_info": SimpleNamespace(**{**table((1, 1, 30.0), (2, 3, 5.0)), "seq": hostile.RaisingLen()})},
     ValueError, "column 'seq'"),
    ({"seq_k_candidate_info": SimpleNamespace(seq=[1, 2])}, AttributeError, "single_link_id"),
], ids=["nan", "nan-in-array", "wrong-length", "two-dimensional", "str-in-array", "str", "raising-float",
        "raising-float-in-array", "raising-threads", "huge-threads", "raising-gps-key", "float-gps-key",
        "gps-not-a-dict", "none-cost", "ambiguous-flag", "raising-column", "missing-column"])
def test_refused_arguments(lanes, kwargs, error, phrase):
    h = lanes.contraction_hierarchy("w")
    args = {"hierarchy": h, "seq_k_candidate_info": table((1, 1, 30.0), (2, 3, 5.0)), "gps_adj_dis_map": {},
            "not_conn_cost": NC}
    args.update(kwargs)
    with pytest.raises(error, match=phrase):
        lanes.lanecast_calc_hierarchy(**args)
    assert list(lanes.lanecast_calc_hierarchy(h, table((1, 1, 30.0), (2, 3, 5.0)), {}, NC).rt) == [25.0]


def test_integer_like_arguments(lanes):
    h = lanes.contraction_hierarchy("w")
    frame = lanes.lanecast_calc_hierarchy(hierarchy=h, seq_k_candidate_info=table((1, 1, 30.0), (2, 3, 5.0)),
                                          gps_adj_dis_map={np.int64(1): 20}, not_conn_cost=1, num_thread=-2,
                                          cut_off=10**6, as_frame=None)
    assert {k: v.tolist() for k, v in frame.items()} == {
        "f": [1], "t": [2], "fl": [1], "tl": [3], "gap": [5.0], "rt": [25.0]}


def test_gh16_cut_off_as_a_pandas_series_is_one_bound_per_row():
    # pd.Series(bounds) was refused ("must be a float"), though it is the
    # natural column of a candidate table; numpy scalars stay single bounds.
    g, table_, gps = random_trace(4)
    bounds = np.random.default_rng(4).choice([4.0, 12.0, 30.0, INF], size=len(table_))
    h = g.contraction_hierarchy("w")
    expected = g.lanecast_calc_hierarchy(h, table_, gps, NC, cut_off=bounds)
    same_table(g.lanecast_calc_hierarchy(h, table_, gps, NC, cut_off=pd.Series(bounds)), expected)
    same_table(g.lanecast_calc_hierarchy(h, table_, gps, NC, cut_off=table_.assign(b=bounds)["b"]), expected)
    same_table(g.lanecast_calc_hierarchy(h, table_, gps, NC, cut_off=np.float64(12.0)),
               g.lanecast_calc_hierarchy(h, table_, gps, NC, cut_off=12.0))
    with pytest.raises(ValueError, match="bounds for"):
        g.lanecast_calc_hierarchy(h, table_, gps, NC, cut_off=pd.Series(bounds[:-1]))
