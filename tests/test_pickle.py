"""Pickling and copying of the graph classes: every protocol, copy and
deepcopy keep every observable; Python subclasses come back as themselves;
foreign, truncated and damaged states end in a clear error, never a crash."""

import copy
import io
import math
import pickle
import random
import struct

import numpy as np
import pandas as pd
import pytest

import routelace
from conftest import GRAPH_CLASSES

QUERY_CLASSES = [cls for cls in GRAPH_CLASSES if hasattr(cls, "single_source_all")]
NODE_POOL = [0, 1, 2, 3, 5, 8, -4, 40, 2**31 - 1, -(2**31)]
NAMES = ["length", "time", "", "ü"]


def out_of_band(g):
    buffers = []
    data = pickle.dumps(g, protocol=5, buffer_callback=buffers.append)
    assert buffers or g.get_graph_info()["number_of_link"] < 500
    return pickle.loads(data, buffers=buffers)


ROUND_TRIPS = {
    **{f"protocol{p}": (lambda g, p=p: pickle.loads(pickle.dumps(g, protocol=p))) for p in range(6)},
    "protocol5_out_of_band": out_of_band,
    "copy": copy.copy,
    "deepcopy": copy.deepcopy,
}


class LinkOrder:
    """The storage order as a caller sees it happen: each node's outgoing and
    incoming links in the order they were stored, removals taken out."""

    def __init__(self):
        self.rows = {}

    def add(self, start, end):
        if end not in self.rows.get(("out", start), []):
            self.rows.setdefault(("out", start), []).append(end)
            self.rows.setdefault(("in", end), []).append(start)

    def remove(self, start, end):
        if end in self.rows.get(("out", start), []):
            self.rows[("out", start)].remove(end)
            self.rows[("in", end)].remove(start)

    def nonempty(self):
        return {key: row for key, row in self.rows.items() if row}


def random_edit(g, rng, order):
    """One random edit: mostly insertions whose attribute sets vary, so that
    weight registration, key order and the centroid stores all get exercised,
    and removals, so that later links reuse freed storage."""
    roll = rng.random()
    start, end = rng.choice(NODE_POOL), rng.choice(NODE_POOL)
    if roll < 0.55:
        names = rng.sample(NAMES, rng.choice([0, 1, 2, 2, 2, 3]))
        if rng.random() < 0.7:
            names = ["length", "time"][: rng.choice([1, 2])] + [n for n in names if n not in ("length", "time")]
        g.add_edge(start, end, {name: float(rng.randint(1, 4)) for name in names})
        order.add(start, end)
    elif roll < 0.7:
        edges = [(rng.choice(NODE_POOL), rng.choice(NODE_POOL), {"length": 1.0, "time": 2.0}) for _ in range(3)]
        g.add_edges(edges)
        for edge in edges:
            order.add(*edge[:2])
    elif roll < 0.92:
        g.remove_edge(start, end)
        order.remove(start, end)
    else:
        g.set_centroid(start)


def random_graph(cls, seed, edits=40, order=None):
    rng = random.Random(seed)
    order = LinkOrder() if order is None else order
    g = cls()
    for _ in range(edits):
        random_edit(g, rng, order)
    return g


def answer(call):
    """A call's result, or its exception's type and text (point-to-point
    queries raise for unreachable targets)."""
    try:
        result = call()
    except Exception as error:  # noqa: BLE001 - compared, not swallowed
        return (type(error).__name__, str(error))
    if isinstance(result, routelace.MapIntToListInt):
        return sorted((k, list(v)) for k, v in result.items())
    if isinstance(result, routelace.dis_and_path):
        return (sorted(result.cost.items()), answer(lambda: result.paths))
    if isinstance(result, np.ndarray):
        return result.tolist()
    if isinstance(result, pd.DataFrame):
        return result.to_dict("list")
    if isinstance(result, dict):
        return list(result.items())  # key order is observable
    return result


def observe(g):
    """Everything a caller can see of g, through every inspection method and
    (for the query classes) the queries over every weight name."""
    seen = {"info": g.get_graph_info()}
    for u in NODE_POOL + [77]:
        seen[("node", u)] = g.get_node_info(u)
        for v in NODE_POOL:
            seen[("link", u, v)] = list(g.get_link_info(u, v).items())
    if not hasattr(g, "single_source_all"):
        return seen
    nodes = [n for n in NODE_POOL if "error" not in g.get_node_info(n)]
    for weight in NAMES + ["nope"]:
        for s in nodes:
            seen[("all", s, weight)] = answer(lambda: g.single_source_all(s, weight_name=weight))
            for t in nodes[:4]:
                seen[("p2p", s, t, weight)] = answer(lambda: g.shortest_path_all(s, t, weight))
        seen[("matrix", weight)] = answer(lambda: g.cost_matrix(nodes, nodes, weight_name=weight))
        seen[("multi", weight)] = answer(lambda: g.multi_source_all(nodes[:3], weight_name=weight))
        seen[("pairs", weight)] = answer(lambda: g.path_dict_pairwise(nodes, nodes[::-1], weight_name=weight))
        if len(nodes) >= 2:
            seen[("ksp", weight)] = answer(lambda: g.k_shortest_paths(nodes[0], nodes[1], 3, weight))
    if isinstance(g, routelace.GraphLanecast):
        for u in NODE_POOL:
            for v in NODE_POOL:
                seen[("has_path", u, v)] = g.has_path(u, v, True)
    return seen


def link_rows(g):
    """Per node, its outgoing and its incoming links (neighbour IDs) in
    storage order, and per weight the same for its views, read from the
    state: no query shows the order in which a node's links are visited."""
    state = g.__reduce_ex__(4)[2]
    nodes = np.frombuffer(state["nodes"], np.int32)
    tails = nodes[np.frombuffer(state["link_tails"], np.int32)].tolist()
    heads = nodes[np.frombuffer(state["link_heads"], np.int32)].tolist()
    members = np.unpackbits(np.frombuffer(state["weight_members"], np.uint8), bitorder="little")
    members = members.reshape(-1, (len(tails) + 7) // 8 * 8) if len(members) else members.reshape(0, 0)
    rows = {}
    for i, (tail, head) in enumerate(zip(tails, heads)):
        rows.setdefault(("out", tail), []).append(head)
        rows.setdefault(("in", head), []).append(tail)
        for slot, bits in enumerate(members):
            if bits[i]:
                rows.setdefault(("view", slot, tail), []).append(head)
    return rows


def fill_caches(g):
    """Global entries for some nodes, temporary ones for others."""
    g.calc_global_cache(NODE_POOL[:4], weight_name="length")
    # Node 77 does not exist, so no transition has a direct link to check.
    tails = [t for tail in NODE_POOL[4:8] for t in (tail, 77)]
    table = pd.DataFrame({
        "seq": list(range(len(tails))), "single_link_id": list(range(len(tails))), "from_node": tails,
        "to_node": [-99] * len(tails), "length": [1.0] * len(tails), "prj_dis": [0.0] * len(tails),
        "route_dis": [0.0] * len(tails),
    })
    g.lanecast_calc(table, {i: 1.0 for i in range(len(tails))}, False, 99.0, weight_name="length")


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_round_trip_keeps_every_observable(cls, seed, capsys):
    order = LinkOrder()
    g = random_graph(cls, seed, order=order)
    if cls is routelace.GraphLanecast:
        fill_caches(g)
    before = observe(g)
    copies = {how: trip(g) for how, trip in ROUND_TRIPS.items()}
    rows = link_rows(g)
    assert {key: row for key, row in rows.items() if key[0] != "view"} == order.nonempty()
    for how, h in copies.items():
        assert type(h) is cls, how
        assert observe(h) == before, how
        assert link_rows(h) == rows, how
    # Hidden state (attribute counters, centroid flags, the keys of the
    # ordinary link map) shows in how later edits behave: edit original and
    # copies alike and compare again.
    rng_state = random.Random(seed + 1000).getstate()
    for h in [g, *copies.values()]:
        rng = random.Random()
        rng.setstate(rng_state)
        for _ in range(25):
            random_edit(h, rng, LinkOrder())
    after = observe(g)
    for how, h in copies.items():
        assert observe(h) == after, how
    capsys.readouterr()


@pytest.mark.parametrize("how", ["protocol2", "copy", "deepcopy"])
def test_copy_is_independent(how):
    g = routelace.GraphLanecast()
    g.add_edge(1, 2, {"length": 1.0})
    h = ROUND_TRIPS[how](g)
    h.add_edge(2, 3, {"length": 1.0})
    h.calc_global_cache([1])
    assert g.get_graph_info() == {"number_of_node": 2, "number_of_link": 1}
    assert g.has_path(1, 2, True) == (False, [], -1.0)


def test_values_survive_bit_for_bit():
    values = [0.0, -0.0, math.inf, -math.inf, math.nan, 5e-324, 1.7976931348623157e308, 0.1]
    g = routelace.CGraph()
    for i, value in enumerate(values):
        g.add_edge(i, i + 1, {"w": value, "other": -value})
    h = pickle.loads(pickle.dumps(g, protocol=5))
    for i, value in enumerate(values):
        got = h.get_link_info(i, i + 1)
        assert list(got) == ["w", "other"]
        assert struct.pack("<d", got["w"]) == struct.pack("<d", value)


def test_large_arrays_travel_out_of_band():
    g = routelace.GraphAlgorithmInterface()
    g.add_edges([(i, i + 1, {"length": float(i), "time": 1.0}) for i in range(20000)])
    buffers = []
    data = pickle.dumps(g, protocol=5, buffer_callback=buffers.append)
    assert len(data) < 4096 and sum(b.raw().nbytes for b in buffers) > 20000 * 16
    h = pickle.loads(data, buffers=[bytearray(b.raw()) for b in buffers])
    assert h.shortest_path_cost(0, 20000, "length") == sum(range(20000))
    in_band = pickle.dumps(g, protocol=5)
    assert len(in_band) > 20000 * 16 and pickle.loads(in_band).get_graph_info() == g.get_graph_info()


def test_empty_graphs_and_dimension_limits():
    for cls in GRAPH_CLASSES:
        assert pickle.loads(pickle.dumps(cls(), protocol=0)).get_graph_info() == {
            "number_of_node": 0, "number_of_link": 0}
    g = routelace.GraphAlgorithmInterface()
    g.add_edge(2**31 - 1, -(2**31), {})
    h = copy.deepcopy(g)
    assert h.get_link_info(2**31 - 1, -(2**31)) == {}
    assert h.single_source_cost(2**31 - 1) == {2**31 - 1: 0.0, -(2**31): 1.0}


# --- Python subclasses --------------------------------------------------------


class Fleet(routelace.GraphLanecast):
    """A subclass whose constructor needs arguments and keeps Python state."""

    def __init__(self, name, depots):
        super().__init__()
        self.name = name
        self.depots = depots


class Plain(routelace.CGraph):
    pass


@pytest.mark.parametrize("how", list(ROUND_TRIPS))
def test_subclass_pickles_as_itself_with_its_dict(how):
    g = Fleet("north", [1, 2])
    g.add_edge(1, 2, {"length": 3.0})
    g.calc_global_cache([1], weight_name="length")
    g.me = g
    h = ROUND_TRIPS[how](g)
    assert type(h) is Fleet
    assert (h.name, h.depots) == ("north", [1, 2])
    assert h.me is (g if how == "copy" else h)  # a shallow copy shares the dict's values
    assert h.get_link_info(1, 2) == {"length": 3.0}
    assert h.has_path(1, 2, True) == (True, [1, 2], 3.0)
    assert (h.depots is g.depots) == (how == "copy")


def test_subclass_without_instance_state():
    h = pickle.loads(pickle.dumps(Plain(), protocol=1))
    assert type(h) is Plain and vars(h) == {}


# --- bad states -----------------------------------------------------------------


def sample_state(cls=routelace.GraphLanecast):
    g = random_graph(cls, 3)
    if cls is routelace.GraphLanecast:
        fill_caches(g)
    return g.__reduce_ex__(4)[2]


def load(state, cls=routelace.GraphLanecast):
    g = cls.__new__(cls)
    g.__setstate__(state)
    return g


def test_state_is_versioned_arrays():
    state = sample_state()
    assert next(iter(state)) == "format_version" and state["format_version"] == 1
    assert all(type(v) is bytes for k, v in state.items() if k != "format_version")
    load(state)  # the untouched state loads


def replaced(state, **entries):
    return {**state, **entries}


def without(state, key):
    return {k: v for k, v in state.items() if k != key}


@pytest.mark.parametrize(
    ("change", "error", "match"),
    [
        (lambda s: list(s.items()), TypeError, "must be a dict"),
        (lambda s: without(s, "format_version"), ValueError, "format_version"),
        (lambda s: replaced(s, format_version=2), ValueError, "unsupported graph state format version 2"),
        (lambda s: replaced(s, format_version=2**80), ValueError, "unsupported"),
        (lambda s: replaced(s, format_version="1"), TypeError, "must be an int"),
        (lambda s: replaced(s, format_version=True), TypeError, "must be an int"),
        (lambda s: replaced(s, nodes=[1, 2]), TypeError, "'nodes' must be a contiguous bytes-like"),
        (lambda s: replaced(s, nodes=np.arange(8, dtype=np.int32)[::2]), TypeError, "contiguous"),
        (lambda s: {**s, 7: b""}, TypeError, "keys must be str"),
        (lambda s: {**s, "\udc80": b""}, UnicodeEncodeError, "surrogates not allowed"),
        (lambda s: replaced(s, extra=b""), ValueError, "unexpected entry 'extra'"),
        (lambda s: replaced(s, nodes=s["nodes"][:-1]), ValueError, "whole number of 4-byte items"),
        (lambda s: replaced(s, link_heads=s["link_heads"][:-4]), ValueError, "'link_heads' has"),
        (lambda s: replaced(s, node_flags=s["node_flags"] + b"\0"), ValueError, "'node_flags' has"),
        (lambda s: replaced(s, link_values=s["link_values"] + bytes(8)), ValueError, "'link_values' has"),
        (lambda s: replaced(s, link_tails=struct.pack("<i", 10**6) + s["link_tails"][4:]), ValueError,
         "out of range"),
        (lambda s: replaced(s, link_tails=struct.pack("<i", -1) + s["link_tails"][4:]), ValueError, "out of range"),
        (lambda s: replaced(s, nodes=s["nodes"][4:8] + s["nodes"][4:]), ValueError, "appears twice"),
        (lambda s: replaced(s, link_stores=b"\x03" + s["link_stores"][1:]), ValueError, "store"),
        (lambda s: replaced(s, attribute_names=b"\xff" + s["attribute_names"][1:]), ValueError, "UTF-8"),
        (lambda s: replaced(s, global_cache_tree_sizes=s["global_cache_tree_sizes"][:-4]), ValueError,
         "global_cache_tree_sizes"),
        (lambda s: replaced(s, temp_cache_preds=s["temp_cache_preds"] + bytes(4)), ValueError, "temp_cache_preds"),
        (lambda s: (s, 5), TypeError, "instance dict"),
        (lambda s: (s, {}, {}, {}), ValueError, "graph state tuple"),
    ],
)
def test_bad_state_is_refused_clearly(change, error, match):
    with pytest.raises(error, match=match):
        load(change(sample_state()))


@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_every_missing_entry_is_named(cls):
    state = sample_state(cls)
    for key in state:
        if key != "format_version":
            with pytest.raises(ValueError, match=f"missing the entry '{key}'"):
                load(without(state, key), cls)
    # A store's state lacks the caches a GraphLanecast needs, and the other way round.
    other = routelace.GraphLanecast if cls is not routelace.GraphLanecast else routelace.CGraph
    with pytest.raises(ValueError, match="entry '(global|temp)_cache_"):
        load(state, other)


def test_links_that_break_the_store_rules_are_refused():
    g = routelace.CGraph()
    g.add_edge(1, 2, {"length": 1.0, "time": 2.0})
    g.add_edge(2, 1, {"length": 1.0})
    state = g.__reduce_ex__(4)[2]
    repeated = replaced(state, link_tails=struct.pack("<ii", 0, 0), link_heads=struct.pack("<ii", 1, 1))
    with pytest.raises(ValueError, match="repeats another link"):
        load(repeated, routelace.CGraph)
    # 'time' (slot 1) is no weight of link 2 -> 1, which lacks it.
    with pytest.raises(ValueError, match="does not carry"):
        load(replaced(state, weight_members=b"\x03\x03"), routelace.CGraph)
    with pytest.raises(ValueError, match="index view holds a link"):
        load(replaced(state, weight_members=b"\x01\x01", index_members=b"\x03\x01"), routelace.CGraph)
    with pytest.raises(ValueError, match="beyond the last link"):
        load(replaced(state, weight_members=b"\x07\x01", index_members=b"\x01\x01"), routelace.CGraph)
    with pytest.raises(ValueError, match="kept in a store"):
        load(replaced(state, node_flags=b"\x03\x02"), routelace.CGraph)


def with_cache(state, entries, prefix="global_cache_"):
    """state with one cache replaced by entries: (origin, sparse node IDs or
    [] for the dense layout, costs, predecessor positions, overrides)."""
    def array(values, dtype):
        return np.asarray(values, dtype=dtype).tobytes()

    columns = {
        "origins": array([e[0] for e in entries], np.int32),
        "node_counts": array([len(e[1]) for e in entries], np.uint32),
        "nodes": array([n for e in entries for n in e[1]], np.int32),
        "tree_sizes": array([len(e[2]) for e in entries], np.uint32),
        "costs": array([c for e in entries for c in e[2]], np.float64),
        "preds": array([p for e in entries for p in e[3]], np.int32),
        "override_counts": array([len(e[4]) for e in entries], np.uint32),
        "override_nodes": array([n for e in entries for n, _ in e[4]], np.int32),
        "override_costs": array([c for e in entries for _, c in e[4]], np.float64),
    }
    return replaced(state, **{prefix + key: value for key, value in columns.items()})


@pytest.fixture
def triangle_state():
    """1 -> 2 -> 3 and 1 -> 3, all 'w' 1.0, caches empty."""
    g = routelace.GraphLanecast()
    g.add_edges([(1, 2, {"w": 1.0}), (2, 3, {"w": 1.0}), (1, 3, {"w": 1.0})])
    return g.__reduce_ex__(4)[2]


def test_cache_entries_read_as_search_trees(triangle_state):
    g = load(with_cache(triangle_state, [
        (1, [1, 2, 3], [0.0, 1.0, 2.5], [-1, 0, 1], [(3, 7.0)]),  # sparse, 3 overridden
        (2, [], [9.0, 0.0, 4.0], [1, -1, 1], []),  # dense: positions are node indices
    ]))
    assert g.has_path(1, 2, True) == (True, [1, 2], 1.0)
    assert g.has_path(1, 3, True) == (True, [1, 3], 7.0)
    assert g.has_path(2, 1, True) == (True, [2, 1], 9.0)
    assert g.has_path(2, 3, True) == (True, [2, 3], 4.0)


@pytest.mark.parametrize(
    ("entries", "match"),
    [
        ([(1, [1, 2], [0.0, 1.0], [1, 0], [])], "cycle"),
        ([(1, [1, 2], [0.0, 1.0], [0, -1], [])], "cycle"),
        ([(1, [1, 2], [0.0, 1.0], [-1, 2], [])], "predecessor out of range"),
        ([(1, [1, 2], [0.0, 1.0], [-2, 0], [])], "predecessor out of range"),
        ([(1, [2, 2], [0.0, 1.0], [-1, 0], [])], "names a node twice"),
        ([(1, [1], [0.0, 1.0], [-1, 0], [])], "1 node IDs for 2 tree positions"),
        ([(1, [], [0.0] * 4, [-1] * 4, [])], "more positions than the graph has nodes"),
        ([(1, [1], [0.0], [-1], [(3, 1.0), (2, 1.0)])], "override nodes out of order"),
        ([(1, [1], [0.0], [-1], [(3, 1.0), (3, 1.0)])], "override nodes out of order"),
        ([(1, [1], [0.0], [-1], []), (1, [], [], [], [])], "appears twice"),
    ],
)
def test_damaged_cache_entries_are_refused(triangle_state, entries, match):
    with pytest.raises(ValueError, match=match):
        load(with_cache(triangle_state, entries))
    with pytest.raises(ValueError, match=match):
        load(with_cache(triangle_state, entries, prefix="temp_cache_"))


def test_damaged_pickle_streams_never_crash():
    data = pickle.dumps(random_graph(routelace.GraphAlgorithmInterface, 5), protocol=5)
    for cut in range(0, len(data), max(1, len(data) // 60)):
        with pytest.raises(Exception):
            pickle.loads(data[:cut])


def usable(g):
    """Runs a little of everything on a graph that loaded from a damaged state."""
    g.get_graph_info()
    for u in NODE_POOL[:5]:
        g.get_node_info(u)
        g.get_link_info(u, NODE_POOL[1])
    g.single_source_all(NODE_POOL[1], weight_name="length")
    g.cost_matrix(NODE_POOL[:4], NODE_POOL[:4], weight_name="time")
    g.add_edge(1, 99, {"length": 1.0})
    g.set_centroid(2)
    g.remove_edge(0, 1)
    pickle.loads(pickle.dumps(g))
    for u in NODE_POOL[:4]:
        g.has_path(u, NODE_POOL[2], True)


def test_bit_flipped_states_load_cleanly_or_raise_value_error(capsys):
    state = sample_state()
    keys = [k for k, v in state.items() if k != "format_version" and len(v)]
    rng = random.Random(11)
    loaded = 0
    for _ in range(3000):
        key = rng.choice(keys)
        damaged = bytearray(state[key])
        for _ in range(rng.choice([1, 1, 2, 5])):
            damaged[rng.randrange(len(damaged))] ^= 1 << rng.randrange(8)
        try:
            g = load(replaced(state, **{key: bytes(damaged)}))
        except ValueError:
            continue
        loaded += 1
        usable(g)
    assert loaded > 0  # values flip freely; the checks must not refuse everything
    capsys.readouterr()


def test_reduce_called_directly_is_safe():
    g = routelace.CGraph()
    g.add_edge(1, 2)
    func, args, state = g.__reduce__()
    h = func(*args)
    h.__setstate__(state)
    assert h.get_link_info(1, 2) == {}
    stream = io.BytesIO()
    pickle.Pickler(stream, protocol=0).dump([g, g])
    first, second = pickle.loads(stream.getvalue())
    assert first is second


def test_readme_pickle_section_runs():
    import re
    from pathlib import Path

    readme = (Path(__file__).resolve().parents[1] / "README.md").read_text()
    quick_start = re.search(r"## The graph classes\n\n```python\n(.*?)```", readme, re.S).group(1)
    pickling = re.search(r"#+ Pickle and copy\n.*?```python\n(.*?)```", readme, re.S).group(1)
    namespace = {}
    exec(compile(quick_start, "README.md", "exec"), namespace)
    exec(compile(pickling, "README.md", "exec"), namespace)
    assert namespace["c"].get_graph_info() == namespace["g"].get_graph_info()


def costs_in_worker(graph, start):
    return type(graph).__name__, graph.single_source_cost(start, weight_name="length")


def test_graph_travels_to_a_worker_process():
    import concurrent.futures
    import multiprocessing

    g = random_graph(routelace.GraphLanecast, 2)
    start = next(n for n in NODE_POOL if "error" not in g.get_node_info(n))
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(1, mp_context=context) as pool:
        assert pool.submit(costs_in_worker, g, start).result(timeout=120) == (
            "GraphLanecast", g.single_source_cost(start, weight_name="length"))


@pytest.mark.parametrize("add", [
    lambda g: g.add_edge(3, 4, {"w": 1.0}),
    lambda g: g.add_edges([(3, 4, {"w": 1.0})]),
    lambda g: g.add_edges_from_arrays([3], [4], {"w": [1.0]}),
], ids=["add_edge", "add_edges", "add_edges_from_arrays"])
def test_gh16_a_carried_count_at_its_limit_no_longer_overflows(add):
    # A state whose attribute_link_counts entry is 2**31 - 1 loads (the count
    # of links that ever carried a name has no bound in the state); the next
    # link carrying that name took it past the 32-bit range (UBSan).
    g = routelace.CGraph()
    g.add_edge(1, 2, {"w": 1.0})
    state = g.__reduce_ex__(4)[2]
    h = load(replaced(state, attribute_link_counts=struct.pack("<i", 2**31 - 1)), routelace.CGraph)
    with pytest.raises(ValueError, match="cannot count more links carrying the attribute 'w'"):
        add(h)
    assert h.get_graph_info() == {"number_of_node": 2, "number_of_link": 1}
    h.add_edge(3, 4, {"other": 1.0})
    assert h.get_link_info(3, 4) == {"other": 1.0}


class Slotted(routelace.GraphAlgorithmInterface):
    __slots__ = ("label", "unset")


class SlottedWithDict(routelace.CGraph):
    __slots__ = ("label", "__dict__")


@pytest.mark.parametrize("how", [lambda g: pickle.loads(pickle.dumps(g)), copy.deepcopy, copy.copy],
                         ids=["pickle", "deepcopy", "copy"])
def test_gh16_a_slots_subclass_keeps_its_slots(how):
    g = Slotted()
    g.add_edge(1, 2, {"w": 1.0})
    g.label = "fleet"
    h = how(g)
    assert type(h) is Slotted and h.label == "fleet" and not hasattr(h, "unset")
    assert h.get_link_info(1, 2) == {"w": 1.0}
    d = SlottedWithDict()
    d.label, d.note = 1, 2
    e = how(d)
    assert (e.label, e.note) == (1, 2)


def test_gh16_setstate_refuses_a_dict_for_a_class_without_one_before_building():
    # It built the graph, then failed to set __dict__ with AttributeError.
    state = (sample_state(routelace.CGraph), {"label": "x"})
    g = Slotted.__new__(Slotted)
    with pytest.raises(TypeError, match="which has no __dict__"):
        g.__setstate__(state)
    with pytest.raises(TypeError, match="not initialised"):
        g.get_graph_info()


def test_gh16_setstate_on_a_live_graph_raises_instead_of_dropping_the_state():
    g = routelace.CGraph()
    g.add_edge(5, 6)
    with pytest.raises(TypeError, match="this graph is already built"):
        g.__setstate__(sample_state(routelace.CGraph))
    assert g.get_graph_info() == {"number_of_node": 2, "number_of_link": 1}
    with pytest.raises(TypeError, match="needs a graph"):
        routelace.CGraph.__setstate__(object(), sample_state(routelace.CGraph))


def test_gh16_a_round_trip_keeps_the_storage_order_after_a_removal():
    # 1 -> 5 takes the place of the removed 1 -> 3, so node 1's link row is
    # out of storage order; the state listed links in row order, and the
    # loaded graph's edges_frame put 1 -> 4 before 1 -> 5.
    g = routelace.GraphAlgorithmInterface()
    g.add_edges([(1, 2, {"w": 1.0}), (1, 3, {"w": 2.0}), (1, 4, {"w": 3.0}), (5, 1, {"w": 4.0})])
    g.remove_edge(1, 3)
    g.add_edge(1, 5, {"w": 6.0})
    h = pickle.loads(pickle.dumps(g))
    pd.testing.assert_frame_equal(h.edges_frame(), g.edges_frame())
    assert h.edges_frame()[["from", "to"]].values.tolist() == [[1, 2], [1, 5], [1, 4], [5, 1]]
    def paths(graph):
        return [{k: list(v) for k, v in m.items()} for m in graph.multi_single_source_path([1, 5], weight_name="w")]

    assert paths(h) == paths(g)
    for graph in (g, h):
        graph.remove_edge(1, 2)
        graph.add_edges([(6, 6, {"w": 1.0}), (2, 7, {"w": 1.0})])
    pd.testing.assert_frame_equal(h.edges_frame(), g.edges_frame())


@pytest.mark.parametrize("records", [[0, 1, 2], [0, 0, 1, 2], [0, 1, 2, 4]], ids=["short", "repeat", "beyond"])
def test_gh16_link_records_must_order_the_links(records):
    g = routelace.CGraph()
    g.add_edges([(1, 2), (1, 3), (1, 4), (5, 1)])
    state = g.__reduce_ex__(4)[2]
    assert "link_records" not in state  # only a graph with a reused place needs it
    with pytest.raises(ValueError, match="link_records"):
        load(replaced(state, link_records=np.array(records, dtype=np.uint32).tobytes()), routelace.CGraph)
