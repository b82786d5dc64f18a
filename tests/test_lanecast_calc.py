"""GraphLanecast.lanecast_calc: the transition table between the candidate
links of consecutive GPS points, from the global cache or from direct links
and the temporary cache."""

import random
from types import SimpleNamespace

import networkx as nx
import numpy as np
import pandas as pd
import pytest

import routelace

NC = 1000.0  # not_conn_cost of every call
COLUMNS = ["f", "t", "fl", "tl", "gap", "rt"]
DTYPES = ["int32"] * 4 + ["float64"] * 2


@pytest.fixture
def lanes():
    """Links with their caller IDs (id:weight "w"); all weights differ.

               1:50 -->
        100 ============ 200 --3:20--> 300 --8:100--> 400 --6:7--> 600
         |     <-- 2:50        <--7:20--               ^
         +--4:5--> 500 --------------5:5---------------+
    """
    g = routelace.GraphLanecast()
    for tail, head, w in [(100, 200, 50.0), (200, 100, 50.0), (200, 300, 20.0), (100, 500, 5.0),
                          (500, 400, 5.0), (400, 600, 7.0), (300, 200, 20.0), (300, 400, 100.0)]:
        g.add_edge(tail, head, {"w": w})
    return g


LINKS = {1: (100, 200), 2: (200, 100), 3: (200, 300), 4: (100, 500), 5: (500, 400), 6: (400, 600),
         7: (300, 200), 8: (300, 400)}


def table(*rows):
    """Candidate table from (seq, link ID, route_dis) rows on the lanes links."""
    seq = [r[0] for r in rows]
    link = [r[1] for r in rows]
    return pd.DataFrame({
        "seq": np.array(seq, dtype=np.int64),
        "single_link_id": np.array(link, dtype=np.int64),
        "from_node": np.array([LINKS[i][0] for i in link], dtype=np.int64),
        "to_node": np.array([LINKS[i][1] for i in link], dtype=np.int64),
        "length": np.full(len(rows), 50.0),
        "prj_dis": np.zeros(len(rows)),
        "route_dis": np.array([r[2] for r in rows], dtype=np.float64),
    })


def calc(g, candidates, gps, use_global_cache, **kwargs):
    """lanecast_calc after filling the global cache for every tail when asked."""
    if use_global_cache:
        assert g.calc_global_cache(sorted(set(candidates.from_node)), weight_name="w")
    return g.lanecast_calc(candidates, gps, use_global_cache, NC, weight_name="w", **kwargs)


def rows_of(frame):
    return [tuple(r) for r in frame.itertuples(index=False)]


@pytest.fixture(params=[False, True], ids=["temp-cache", "global-cache"])
def use_global_cache(request):
    return request.param


# One pair of candidates on the lanes graph: P and Q as (link, route_dis),
# the GPS distance, and the expected rt and gap.
SINGLE_PAIRS = [
    pytest.param((1, 10.0), (1, 25.0), 14.0, 15.0, 1.0, id="same-link"),
    pytest.param((1, 30.0), (3, 5.0), 20.0, 25.0, 5.0, id="next-link"),
    pytest.param((1, 30.0), (2, 10.0), 20.0, 30.0, 10.0, id="opposite-link"),
    pytest.param((1, 30.0), (8, 5.0), 40.0, 45.0, 5.0, id="two-links-on"),
    pytest.param((1, 30.0), (6, 1.0), 20.0, NC, NC, id="route-not-along-p"),
    pytest.param((1, 30.0), (7, 1.0), 20.0, NC, NC, id="route-through-q-head"),
    pytest.param((1, 30.0), (4, 1.0), 20.0, NC, NC, id="links-from-same-tail"),
    pytest.param((1, 25.0), (1, 10.0), 0.0, 15.0, 15.0, id="same-link-backward"),
]


@pytest.mark.parametrize("p, q, gps, rt, gap", SINGLE_PAIRS)
def test_single_pair(lanes, use_global_cache, p, q, gps, rt, gap):
    frame = calc(lanes, table((1, *p), (2, *q)), {1: gps}, use_global_cache)
    assert rows_of(frame) == [(1, 2, p[0], q[0], gap, rt)]


def test_frame_layout_and_row_order(lanes, use_global_cache):
    candidates = table((4, 1, 0.0), (4, 4, 0.0), (9, 3, 0.0), (9, 6, 0.0), (9, 1, 0.0))
    frame = calc(lanes, candidates, {}, use_global_cache)
    assert list(frame.columns) == COLUMNS
    assert [str(t) for t in frame.dtypes] == DTYPES
    assert list(zip(frame.f, frame.t, frame.fl, frame.tl)) == [
        (4, 9, 1, 3), (4, 9, 1, 6), (4, 9, 1, 1), (4, 9, 4, 3), (4, 9, 4, 6), (4, 9, 4, 1)]


def test_seq_gaps_join_consecutive_keys(lanes, use_global_cache):
    # Rows out of order on purpose: grouping sorts by seq, keeping row order inside a group.
    candidates = table((5, 8, 5.0), (1, 1, 10.0), (2, 1, 25.0), (2, 3, 0.0))
    frame = calc(lanes, candidates, {1: 14.0, 2: 60.0, 9: 1.0}, use_global_cache)
    assert rows_of(frame) == [
        (1, 2, 1, 1, 1.0, 15.0),
        (1, 2, 1, 3, 26.0, 40.0),
        (2, 5, 1, 8, 10.0, 50.0),
        (2, 5, 3, 8, 35.0, 25.0),
    ]


@pytest.mark.parametrize("candidates", [table(), table((3, 1, 1.0), (3, 2, 5.0))], ids=["empty", "one-point"])
def test_fewer_than_two_points_give_no_rows(lanes, use_global_cache, candidates):
    frame = calc(lanes, candidates, {3: 1.0}, use_global_cache)
    assert len(frame) == 0
    assert list(frame.columns) == COLUMNS
    assert [str(t) for t in frame.dtypes] == DTYPES


class TestGlobalCache:
    def test_zero_cost_routes_are_not_connected(self, lanes):
        # With the empty weight name the override writes 0.0 for direct successors.
        lanes.calc_global_cache([100])
        frame = lanes.lanecast_calc(table((1, 1, 30.0), (2, 3, 5.0), (2, 2, 10.0), (2, 1, 45.0)), {1: 4.0}, True, NC)
        assert list(frame.rt) == [NC, 20.0, 15.0]
        assert list(frame.gap) == [NC, 16.0, 11.0]

    def test_origin_never_computed_has_no_route(self, lanes):
        lanes.calc_global_cache([200], weight_name="w")
        frame = lanes.lanecast_calc(table((1, 1, 30.0), (2, 3, 5.0), (2, 2, 10.0)), {}, True, NC)
        assert list(frame.rt) == [NC, 21.0]  # opposite links use the missing route as -1.0

    def test_nothing_is_computed_or_stored(self, lanes):
        lanes.lanecast_calc(table((1, 1, 30.0), (2, 3, 5.0)), {}, True, NC)
        assert lanes.has_path(100, 300) == (False, [], -1.0)


class TestTemporaryCache:
    def test_second_call_reuses_the_cache_until_deleted(self, lanes):
        candidates = table((1, 1, 30.0), (2, 8, 5.0))
        first = calc(lanes, candidates, {}, False)
        assert list(first.rt) == [45.0]
        lanes.remove_edge(200, 300)  # the cached route 100 -> 200 -> 300 no longer exists
        pd.testing.assert_frame_equal(calc(lanes, candidates, {}, False), first)
        assert lanes.del_temp_cache()
        assert list(calc(lanes, candidates, {}, False).rt) == [NC]

    def test_cut_off_bounds_the_searches(self, lanes):
        frame = calc(lanes, table((1, 1, 30.0), (2, 8, 5.0)), {}, False, cut_off=60.0)
        assert list(frame.rt) == [NC]

    @pytest.mark.parametrize("weight_name, message", [
        ("", "Missing weight '' in edge"),
        ("len", "Missing weight 'len' in edge"),
    ])
    def test_direct_link_without_the_weight_raises(self, lanes, weight_name, message):
        # Only the pair (3, 4) has tails joined by a link: 100 -> 200.
        candidates = table((1, 6, 0.0), (2, 6, 0.0), (3, 1, 0.0), (4, 3, 0.0))
        with pytest.raises(RuntimeError) as raised:
            lanes.lanecast_calc(candidates, {}, False, NC, num_thread=2, weight_name=weight_name)
        assert str(raised.value) == message
        # The searches ran before the loop and their entries stay.
        assert lanes.has_path(400, 600, weight_name="x")[0] is True

    def test_direct_link_beats_a_cheaper_route(self):
        g = routelace.GraphLanecast()
        g.add_edges([(1, 2, {"w": 10.0}), (1, 3, {"w": 1.0}), (3, 2, {"w": 1.0}), (2, 4, {"w": 1.0})])
        candidates = pd.DataFrame({"seq": [0, 1], "single_link_id": [13, 24], "from_node": [1, 2],
                                   "to_node": [3, 4], "length": [1.0, 1.0], "prj_dis": [0.0, 0.0],
                                   "route_dis": [0.5, 0.5]})
        # The direct link 1 -> 2 does not leave along link 1 -> 3.
        assert list(g.lanecast_calc(candidates, {}, False, NC, weight_name="w").rt) == [NC]


def random_case(seed):
    """A random road-like digraph and a trace of candidate tables over it."""
    rng = random.Random(seed)
    nxg = nx.gnm_random_graph(60, 260, seed=seed, directed=True)
    g = routelace.GraphLanecast()
    link_ids = {}
    for u, v in nxg.edges:
        nxg[u][v]["w"] = rng.uniform(1.0, 20.0)
        g.add_edge(u, v, {"w": nxg[u][v]["w"]})
        link_ids[(u, v)] = len(link_ids)
    edges = list(nxg.edges)
    rows = []
    for seq in rng.sample(range(100), 25):
        for _ in range(rng.randint(1, 5)):
            u, v = rng.choice(edges)
            rows.append((seq, link_ids[(u, v)], u, v, rng.uniform(0.0, nxg[u][v]["w"])))
    candidates = pd.DataFrame(rows, columns=["seq", "single_link_id", "from_node", "to_node", "route_dis"])
    candidates["length"] = 1.0
    candidates["prj_dis"] = 0.0
    gps = {seq: rng.uniform(0.0, 30.0) for seq in set(candidates.seq) if rng.random() < 0.8}
    return nxg, g, candidates, gps


def expected_rows(nxg, candidates, gps):
    """Routes from NetworkX (a direct link wins), classified pair by pair."""
    def route(s, e):
        if nxg.has_edge(s, e):
            return nxg[s][e]["w"], [s, e]
        try:
            cost, path = nx.single_source_dijkstra(nxg, s, e, weight="w")
        except nx.NetworkXNoPath:
            return -1.0, []
        return cost, path

    keys = sorted(set(candidates.seq))
    groups = {k: list(candidates[candidates.seq == k].itertuples(index=False)) for k in keys}
    rows = []
    for a, b in zip(keys, keys[1:]):
        g = gps.get(a, 0.0)
        for p in groups[a]:
            for q in groups[b]:
                w, path = route(p.from_node, q.from_node)
                if p.single_link_id == q.single_link_id:
                    rt = abs(q.route_dis - p.route_dis)
                elif p.from_node == q.to_node and q.from_node == p.to_node:
                    rt = abs(w - p.route_dis + q.route_dis)
                elif w > 0 and len(path) >= 2 and path[1] == p.to_node and path[-2] != q.to_node:
                    rt = abs(w - p.route_dis + q.route_dis)
                else:
                    rt = None
                gap = NC if rt is None else abs(rt - g)
                rows.append((a, b, p.single_link_id, q.single_link_id, gap, NC if rt is None else rt))
    return rows


@pytest.mark.parametrize("seed", [1, 2])
def test_random_traces_match_networkx_for_any_thread_count(seed, use_global_cache):
    nxg, g, candidates, gps = random_case(seed)
    frames = [calc(g, candidates, gps, use_global_cache, num_thread=n) for n in (1, 8, 0, -3)]
    for frame in frames[1:]:
        pd.testing.assert_frame_equal(frame, frames[0])
    expected = expected_rows(nxg, candidates, gps)
    actual = rows_of(frames[0])
    assert [r[:4] for r in actual] == [r[:4] for r in expected]
    np.testing.assert_allclose([r[4:] for r in actual], [r[4:] for r in expected], rtol=1e-9)


class TestCandidateColumns:
    def base(self):
        return {name: np.asarray(col) for name, col in table((1, 1, 30.0), (2, 3, 5.0), (3, 8, 1.0)).items()}

    def run(self, lanes, columns):
        return rows_of(lanes.lanecast_calc(SimpleNamespace(**columns), {1: 20.0}, False, NC, weight_name="w"))

    @pytest.mark.parametrize("change", [
        lambda c: {k: v.astype(np.int32) if v.dtype.kind == "i" else v for k, v in c.items()},
        lambda c: {k: v.astype(np.int16) if v.dtype.kind == "i" else v for k, v in c.items()},
        lambda c: {k: v.astype(np.uint32) if k == "seq" else v for k, v in c.items()},
        lambda c: {k: v.astype(v.dtype.newbyteorder(">")) for k, v in c.items()},
        lambda c: {k: np.repeat(v, 2)[::2] for k, v in c.items()},
        lambda c: {k: v[::-1].copy()[::-1] for k, v in c.items()},
        lambda c: {k: v.astype(np.float32) if k == "route_dis" else v for k, v in c.items()},
        lambda c: {k: v.astype(np.int64) if k == "route_dis" else v for k, v in c.items()},
        lambda c: {k: list(v) for k, v in c.items()},
    ], ids=["int32", "int16", "uint32-seq", "big-endian", "strided", "reversed-view", "float32-distance",
            "integer-distance", "plain-lists"])
    def test_accepted_layouts_give_the_same_table(self, lanes, change):
        assert self.run(lanes, change(self.base())) == self.run(lanes, self.base())

    def test_bool_ids_are_cast_safely(self, lanes):
        columns = self.base()
        columns["seq"] = np.array([False, True, True])
        assert [r[:2] for r in self.run(lanes, columns)] == [(0, 1)] * 2

    @pytest.mark.parametrize("column, values, error, pattern", [
        ("from_node", np.array([100.0, 200.0, 300.0]), TypeError, "from_node"),
        ("seq", np.array(["1", "2", "3"]), TypeError, "seq"),
        ("to_node", np.array([200, 300, None], dtype=object), TypeError, "to_node"),
        ("route_dis", np.array(["a", "b", "c"]), TypeError, "route_dis"),
        ("length", np.array([1 + 1j, 2, 3]), TypeError, "length"),
        ("single_link_id", np.array([1, 2**31, 3], dtype=np.int64), OverflowError, "single_link_id"),
        ("from_node", np.array([100, -2**31 - 1, 300], dtype=np.int64), OverflowError, "from_node"),
        ("seq", np.array([1, 2, 2**64 - 1], dtype=np.uint64), OverflowError, "seq"),
        ("prj_dis", np.zeros(2), ValueError, "prj_dis"),
        ("to_node", np.array([200, 300, 400, 500]), ValueError, "to_node"),
        ("seq", np.array([[1, 2, 3]]), ValueError, "seq"),
        ("route_dis", np.float64(3.0), ValueError, "route_dis"),
    ], ids=["float-ids", "str-ids", "object-ids", "str-distances", "complex-distances", "id-above-32-bits",
            "id-below-32-bits", "huge-unsigned-id", "short-column", "long-column", "two-dimensional", "scalar"])
    def test_refused_columns_name_themselves(self, lanes, column, values, error, pattern):
        columns = self.base()
        columns[column] = values
        with pytest.raises(error, match=pattern):
            self.run(lanes, columns)
        assert lanes.has_path(100, 300) == (False, [], -1.0)  # nothing was computed

    def test_missing_column_raises_attribute_error(self, lanes):
        columns = self.base()
        del columns["prj_dis"]
        with pytest.raises(AttributeError, match="prj_dis"):
            self.run(lanes, columns)

    def test_column_whose_array_conversion_raises(self, lanes):
        class Hostile:
            def __array__(self, dtype=None, copy=None):
                raise ZeroDivisionError("no array")

            def __len__(self):
                raise ZeroDivisionError("no length")

        columns = self.base()
        columns["route_dis"] = Hostile()
        with pytest.raises(ZeroDivisionError):
            self.run(lanes, columns)


class TestArguments:
    @pytest.mark.parametrize("kwargs, type_text", [
        ({"gps_adj_dis_map": [1, 2]}, "<class 'list'>"),
        ({"gps_adj_dis_map": {1.0: 2.0}}, "<class 'dict'>"),
        ({"gps_adj_dis_map": {1: "far"}}, "<class 'dict'>"),
        ({"use_global_cache": np.array([1, 2])}, "<class 'numpy.ndarray'>"),
        ({"not_conn_cost": None}, "<class 'NoneType'>"),
        ({"num_thread": 2**40}, "<class 'int'>"),
        ({"num_thread": 1.0}, "<class 'float'>"),
        ({"cut_off": "far"}, "<class 'str'>"),
        ({"weight_name": 3}, "<class 'int'>"),
        ({"seq_k_candidate_info": None, "not_conn_cost": "x"}, "<class 'str'>"),
    ], ids=["list-map", "float-key", "str-value", "ambiguous-flag", "none-cost", "huge-threads", "float-threads",
            "str-cut-off", "int-weight", "arguments-before-table"])
    def test_refused_arguments(self, lanes, kwargs, type_text):
        args = {"seq_k_candidate_info": table((1, 1, 30.0), (2, 3, 5.0)), "gps_adj_dis_map": {},
                "use_global_cache": False, "not_conn_cost": NC}
        args.update(kwargs)
        with pytest.raises(RuntimeError, match=f"Unable to cast Python instance of type {type_text}"):
            lanes.lanecast_calc(**args)
        assert lanes.has_path(100, 300) == (False, [], -1.0)

    def test_keyword_call_and_integer_like_values(self, lanes):
        frame = lanes.lanecast_calc(seq_k_candidate_info=table((1, 1, 30.0), (2, 3, 5.0)),
                                    gps_adj_dis_map={np.int64(1): 20}, use_global_cache=None,
                                    not_conn_cost=1, num_thread=True, cut_off=10**6, weight_name=b"w")
        assert rows_of(frame) == [(1, 2, 1, 3, 5.0, 25.0)]

    def test_signature(self):
        doc = routelace.GraphLanecast.lanecast_calc.__doc__
        assert ("lanecast_calc(self: routelace.GraphLanecast, seq_k_candidate_info: object, gps_adj_dis_map: object, "
                "use_global_cache: object, not_conn_cost: object, num_thread: object = 1, cut_off: object = inf, "
                "weight_name: object = '') -> object") in doc


def test_gps_map_key_that_empties_the_map_does_not_free_its_value(lanes):
    # Regression: the distance map was converted with borrowed entries, so a
    # key whose __index__ clears the dict freed the value being converted.
    gps = {}

    class ClearingKey:
        def __index__(self):
            gps.clear()
            return 1

        def __hash__(self):
            return 1

    gps[ClearingKey()] = float("14.0".strip())  # a float only the dict holds
    frame = lanes.lanecast_calc(table((1, 1, 10.0), (2, 1, 25.0)), gps, False, NC, weight_name="w")
    assert rows_of(frame) == [(1, 2, 1, 1, 1.0, 15.0)]


@pytest.mark.parametrize("num_thread", [1, 8])
def test_first_call_on_a_bulk_loaded_graph(num_thread, use_global_cache):
    """A bulk-loaded graph builds its link lookup and weight views on first
    use, here inside the call and with the lookup asked from worker threads."""
    _, g, candidates, gps = random_case(3)
    loaded = routelace.GraphLanecast()
    loaded.add_edges_from_frame(g.edges_frame())
    first = calc(loaded, candidates, gps, use_global_cache, num_thread=num_thread)
    pd.testing.assert_frame_equal(first, calc(g, candidates, gps, use_global_cache, num_thread=1))
