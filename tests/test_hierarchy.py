"""ContractionHierarchy: exactness against the Dijkstra methods (cost_matrix is
the oracle for every cell rule), routes checked link by link, centroids,
threads, pickles and hostile input."""

import gc
import gzip
import math
import pickle
import random
import threading

import numpy as np
import pytest

import routelace
from conftest import cast_error, shared_links
INF = math.inf


def zoned_graph(seed, node_count=70, link_count=230, centroid_count=5):
    """A random graph with ties and zero weights (lengths drawn from a few
    values), one-way links, a part that nothing reaches, links without
    'length' (1.0 in cost_matrix), and centroids: some converted ordinary
    nodes, some new zones whose connectors are added after conversion.

    Returns (graph, node IDs, {(start, end): weight} of every stored link,
    centroid IDs)."""
    rng = random.Random(seed)
    ids = rng.sample(range(-300, 5000), node_count)
    main, island = ids[: node_count - 8], ids[node_count - 8 :]
    edges = {}

    def link(u, v, w):
        edges.setdefault((u, v), w)

    for _ in range(link_count):
        u, v = rng.sample(main, 2)
        link(u, v, rng.choice([0.0, 1.0, 1.0, 2.0, 2.5, 3.0, None]))
    for _ in range(12):  # the island only leads out, never in
        u, v = rng.choice(island), rng.choice(ids)
        if u != v:
            link(u, v, rng.choice([1.0, 2.0]))
    g = routelace.GraphAlgorithmInterface()
    g.add_edges([(u, v, {"length": w} if w is not None else {"time": 1.0}) for (u, v), w in edges.items()])

    zones = rng.sample(main, 2)
    g.set_centroids(zones)
    for k in range(centroid_count - len(zones)):
        zone = 90000 + k
        first = rng.choice(main)
        link(zone, first, 1.0)
        g.add_edge(zone, first, {"length": 1.0})
        g.set_centroid(zone)
        zones.append(zone)
    for zone in zones:
        for _ in range(3):
            x, w = rng.choice(main), rng.choice([0.0, 1.0, 2.0])
            pair = (zone, x) if rng.random() < 0.5 else (x, zone)
            link(*pair, w)
            g.add_edge(*pair, {"length": w})
    weights = {pair: (1.0 if w is None else w) for pair, w in edges.items()}
    nodes = sorted({node for pair in edges for node in pair})
    return g, nodes, weights, zones


def oracle_matrix(g, starts, ends, cut_off=INF, weight_name="length"):
    return g.cost_matrix(list(starts), list(ends), cut_off=cut_off, weight_name=weight_name)


def same_cells(actual, expected):
    """Equal cell for cell: exact for 0, -1 and inf, 1e-9 relative otherwise."""
    assert actual.shape == expected.shape and actual.dtype == np.float64
    np.testing.assert_array_equal(np.isinf(actual), np.isinf(expected))
    np.testing.assert_array_equal(actual == -1.0, expected == -1.0)
    np.testing.assert_allclose(actual, expected, rtol=1e-9, atol=0)


@pytest.fixture(scope="module", params=[1, 2, 3], ids=lambda s: f"seed{s}")
def zoned(request):
    g, ids, weights, zones = zoned_graph(request.param)
    h = g.contraction_hierarchy("length")
    return g, h, ids, weights, zones


@pytest.mark.parametrize("cut_off", [INF, 3.0, 2.5, 0.0, -1.0, math.nan], ids=["inf", "3", "2.5", "0", "neg", "nan"])
def test_cost_matrix_matches_dijkstra(zoned, cut_off):
    g, h, ids, _, zones = zoned
    rng = random.Random(7)
    starts = rng.sample(ids, 25) + zones + [77777, zones[0], ids[0]]
    ends = rng.sample(ids, 25) + zones + [88888, ids[0], zones[1]]
    same_cells(h.cost_matrix(starts, ends, cut_off=cut_off), oracle_matrix(g, starts, ends, cut_off))


@pytest.mark.parametrize("weight_name", ["length", "", "time", "no such weight"])
def test_weight_selection_matches_cost_matrix(weight_name):
    g, ids, _, zones = zoned_graph(11)
    h = g.contraction_hierarchy(weight_name)
    assert h.weight_name == weight_name
    same_cells(h.cost_matrix(ids, ids), oracle_matrix(g, ids, ids, weight_name=weight_name))


def test_point_queries_and_routes(zoned):
    g, h, ids, weights, zones = zoned
    rng = random.Random(3)
    pairs = [tuple(rng.sample(ids, 2)) for _ in range(150)] + [(z, e) for z in zones for e in zones]
    for start, end in pairs:
        # One start per call: a matrix with several centroid starts lets them
        # leave through each other.
        expected = oracle_matrix(g, [start], [end])[0, 0]
        expected = INF if expected == -1.0 else expected
        cost = h.shortest_path_cost(start, end)
        assert cost == pytest.approx(expected, rel=1e-9)
        route_cost, route = h.shortest_path(start, end)
        assert route_cost == cost
        if start == end:
            assert route == [start]
        elif cost == INF:
            assert route == []
        else:
            assert route[0] == start and route[-1] == end
            assert not set(zones).intersection(route[1:-1]), "a route passed through a centroid"
            assert sum(weights[(u, v)] for u, v in zip(route, route[1:])) == pytest.approx(cost, rel=1e-9)


def test_pair_costs_are_single_cells(zoned):
    g, h, ids, _, zones = zoned
    rng = random.Random(5)
    starts = [rng.choice(ids + zones) for _ in range(200)] + [424242, zones[0], 17]
    ends = [rng.choice(ids + zones) for _ in range(200)] + [ids[1], 424242, 17]
    expected = np.array([oracle_matrix(g, [s], [e])[0, 0] for s, e in zip(starts, ends)])
    same_cells(h.pair_costs(np.array(starts), np.array(ends)), expected)
    same_cells(h.pair_costs(starts, ends, num_thread=3), expected)


def test_many_small_tables_on_one_hierarchy(zoned):
    """Bucket state is kept between calls: each table must see only its own."""
    g, h, ids, _, zones = zoned
    rng = random.Random(9)
    for size in [1, 2, 4, 7, 3, 1, 5] * 3:
        starts, ends = rng.sample(ids + zones, size), rng.sample(ids + zones, size)
        same_cells(h.cost_matrix(starts, ends), oracle_matrix(g, starts, ends))


def test_negative_zero_weights_cost_like_zero():
    """-0.0 is a valid weight; centroid ends entered over -0.0 links seed the
    search with it beside larger costs."""
    rng = random.Random(12)
    g = routelace.GraphAlgorithmInterface()
    edges = {(u, v): rng.choice([-0.0, -0.0, 1.0, 2.0]) for u, v in (rng.sample(range(30), 2) for _ in range(90))}
    g.add_edges([(u, v, {"length": w}) for (u, v), w in edges.items()])
    for zone in [100, 101]:
        for k in range(6):
            g.add_edge(rng.randrange(30), zone, {"length": -0.0 if k % 2 else 3.0})
        g.add_edge(zone, rng.randrange(30), {"length": -0.0})
    g.set_centroids([100, 101])
    h = g.contraction_hierarchy("length")
    nodes = list(range(30)) + [100, 101]
    same_cells(h.cost_matrix(nodes, nodes), oracle_matrix(g, nodes, nodes))
    starts, ends = np.repeat(nodes, len(nodes)), np.tile(nodes, len(nodes))
    same_cells(h.pair_costs(starts, ends), oracle_matrix(g, nodes, nodes).ravel())
    for start in nodes:
        for end in [100, 101, 0, 29]:
            expected = oracle_matrix(g, [start], [end])[0, 0]
            assert h.shortest_path_cost(start, end) == (INF if expected == -1.0 else expected)


def test_single_source_cost_by_phast(zoned):
    g, h, ids, _, zones = zoned
    node_ids = h.node_ids
    assert node_ids.dtype == np.int32 and sorted(node_ids.tolist()) == ids
    for start in [ids[3], ids[40], zones[0], zones[-1]]:
        expected = oracle_matrix(g, [start], node_ids)[0]
        expected[expected == -1.0] = INF
        same_cells(h.single_source_cost(start), expected)


def test_plain_graph_matches_point_and_source_dijkstra():
    """Without centroids the Dijkstra searches are oracles too."""
    rng = random.Random(4)
    edges = {}
    for _ in range(400):
        u, v = rng.sample(range(120), 2)
        edges.setdefault((u, v), rng.choice([0.0, 1.0, 2.0, 2.0, 3.5]))
    g = routelace.GraphAlgorithmInterface()
    g.add_edges([(u, v, {"length": w}) for (u, v), w in edges.items()])
    h = g.contraction_hierarchy("length", num_thread=2)
    for start in range(0, 120, 7):
        expected = g.single_source_cost(start, weight_name="length")
        got = dict(zip(h.node_ids.tolist(), h.single_source_cost(start).tolist()))
        assert {n: c for n, c in got.items() if c != INF} == pytest.approx(expected, rel=1e-9)
        for end in range(1, 120, 11):
            try:
                expected_cost = g.shortest_path_cost(start, end, "length")
            except RuntimeError:
                expected_cost = INF
            assert h.shortest_path_cost(start, end) == pytest.approx(expected_cost, rel=1e-9)
            cost, route = h.shortest_path(start, end)
            if cost < INF:
                assert sum(edges[(u, v)] for u, v in zip(route, route[1:])) == pytest.approx(cost, rel=1e-9)


CENTROID_FIXTURE = [
    # (start, end, length)
    (1, 2, 3.0),
    (1, 3, 5.0),
    (2, 9, 4.0),
    (3, 9, 1.0),
    (9, 4, 1.0),
    (2, 4, 10.0),
]


def centroid_fixture(cls=routelace.GraphAlgorithmInterface):
    """Zone 9 between 2 and 3 and node 4; zone 50 leaves to 1, zone 60 is
    entered from 4 and from zone 50 directly.

        1 --3--> 2 --4--> [9] --1--> 4 <--10-- 2
        1 --5--> 3 --1--> [9]
        [50] --2--> 1      4 --1--> [60]      [50] --30--> [60]
    """
    g = cls()
    g.add_edges([(u, v, {"length": w}) for u, v, w in CENTROID_FIXTURE])
    g.set_centroid(9)
    g.add_edge(50, 1, {"length": 2.0})
    g.add_edge(4, 60, {"length": 1.0})
    g.set_centroids([50, 60])
    g.add_edge(50, 60, {"length": 30.0})
    return g


@pytest.mark.parametrize(
    "start, end, cost, route",
    [
        (1, 9, 6.0, [1, 3, 9]),  # two tails: 3 + 4 and 5 + 1
        (9, 4, 1.0, [9, 4]),  # a centroid start leaves through its links
        (1, 4, 13.0, [1, 2, 4]),  # never through centroid 9
        (50, 4, 15.0, [50, 1, 2, 4]),
        (1, 60, 14.0, [1, 2, 4, 60]),
        (50, 60, 16.0, [50, 1, 2, 4, 60]),
        (4, 9, INF, []),
        (9, 9, 0.0, [9]),
    ],
)
def test_centroid_roles(start, end, cost, route):
    g = centroid_fixture()
    h = g.contraction_hierarchy("length")
    assert h.shortest_path(start, end) == (cost, route)
    cell = g.cost_matrix([start], [end], weight_name="length")[0, 0]
    assert h.cost_matrix([start], [end])[0, 0] == cell
    assert (INF if cell == -1.0 else cell) == cost


def test_centroid_starts_of_one_matrix_chain_like_dijkstra():
    """cost_matrix lets a centroid start leave through another centroid start
    it links to; the hierarchy gives the same cells."""
    g = centroid_fixture()
    g.add_edge(70, 2, {"length": 100.0})
    g.add_edge(1, 71, {"length": 1.0})
    g.set_centroids([70, 71])
    g.add_edge(70, 50, {"length": 0.5})
    g.add_edge(70, 71, {"length": 0.0})
    h = g.contraction_hierarchy("length")
    nodes = [1, 2, 3, 4, 9, 50, 60, 70, 71]
    for starts in ([70], [70, 50], [50, 70, 71], nodes):
        same_cells(h.cost_matrix(starts, nodes), oracle_matrix(g, starts, nodes))
    assert h.shortest_path(70, 4) == (110.0, [70, 2, 4])
    assert h.cost_matrix([70, 50], [4])[0, 0] == 15.5


@pytest.mark.parametrize("cls", [routelace.GraphAlgorithmInterface, routelace.GraphLanecast])
def test_snapshot_and_is_current(cls):
    g = centroid_fixture(cls)
    h = g.contraction_hierarchy("length")
    assert h.is_current
    g.add_edge(2, 3, {"length": 0.5})
    assert not h.is_current
    assert h.shortest_path_cost(1, 4) == 13.0
    h2 = g.contraction_hierarchy("length")
    assert h2.is_current
    g.set_centroid(3)
    assert not h2.is_current
    h3 = g.contraction_hierarchy("length")
    del g
    gc.collect()
    assert not h3.is_current
    assert h3.shortest_path_cost(1, 4) == 13.0


def test_empty_graph(empty_graph):
    h = empty_graph.contraction_hierarchy()
    assert h.node_ids.shape == (0,)
    same_cells(h.cost_matrix([1, 2], [2, 3]), np.array([[-1.0, -1.0], [0.0, -1.0]]))
    same_cells(h.pair_costs([5, 5], [5, 6]), np.array([0.0, -1.0]))
    assert h.cost_matrix([], [1]).shape == (0, 1)
    with pytest.raises(ValueError, match="node 1 is not in the graph"):
        h.shortest_path_cost(1, 1)
    with pytest.raises(ValueError, match="node 3 is not in the graph"):
        h.single_source_cost(3)


@pytest.mark.parametrize("call", ["cost", "path"])
def test_unknown_node_is_named(call):
    h = centroid_fixture().contraction_hierarchy("length")
    method = h.shortest_path_cost if call == "cost" else h.shortest_path
    with pytest.raises(ValueError, match="node 123 is not in the graph"):
        method(123, 1)
    with pytest.raises(ValueError, match="node -5 is not in the graph"):
        method(1, -5)


@pytest.mark.parametrize("bad, shown", [(-2.0, "-2"), (math.nan, "nan")])
@pytest.mark.parametrize("where", ["ordinary", "centroid"])
def test_bad_weight_refuses_build(bad, shown, where):
    g = centroid_fixture()
    if where == "ordinary":
        g.add_edge(7, 8, {"length": bad})
    else:
        g.add_edge(9, 8, {"length": bad})
        g.add_edge(7, 8, {"length": 1.0})
    link = "7 -> 8" if where == "ordinary" else "9 -> 8"
    with pytest.raises(ValueError, match=f"weight {shown} of 'length' on link {link}"):
        g.contraction_hierarchy("length")
    g.contraction_hierarchy("time")  # other weights are unaffected


def test_thread_counts_build_the_same_hierarchy():
    g, ids, _, zones = zoned_graph(21, node_count=300, link_count=1100)
    one = g.contraction_hierarchy("length", num_thread=1)
    for threads in (2, 7, 0, -4):
        other = g.contraction_hierarchy("length", num_thread=threads)
        assert other.__getstate__() == one.__getstate__()
    expected = one.cost_matrix(ids, ids)
    for threads in (2, 7, 0, -1):
        same_cells(one.cost_matrix(ids, ids, num_thread=threads), expected)


def test_gh16_dense_core_of_random_long_links_matches_dijkstra():
    # A street grid plus random long links has no hierarchy: its core turns
    # dense and is contracted lazily, one node at a time (the case of
    # osm-andorra plus 5,000 random long links, whose build took 84 s).
    rng = random.Random(16)
    side = 40
    weights = {}
    for r in range(side):
        for c in range(side):
            for dr, dc in ((0, 1), (1, 0)):
                if r + dr < side and c + dc < side:
                    u, v, w = r * side + c, (r + dr) * side + c + dc, rng.uniform(1.0, 2.0)
                    weights[(u, v)] = weights[(v, u)] = w
    while len(weights) < 2 * 2 * side * (side - 1) + 800:
        u, v = rng.randrange(side * side), rng.randrange(side * side)
        if u != v and (u, v) not in weights:
            weights[(u, v)] = rng.uniform(5.0, 60.0)
    pairs = list(weights)
    g = routelace.GraphAlgorithmInterface()
    g.add_edges_from_arrays(np.array([u for u, _ in pairs]), np.array([v for _, v in pairs]),
                            {"length": np.array([weights[p] for p in pairs])})
    h = g.contraction_hierarchy("length")
    assert g.contraction_hierarchy("length", num_thread=3).__getstate__() == h.__getstate__()
    sample = rng.sample(range(side * side), 60)
    same_cells(h.cost_matrix(sample, sample), oracle_matrix(g, sample, sample))
    for start, end in zip(sample[:10], sample[10:20]):
        cost, route = h.shortest_path(start, end)
        assert math.isclose(cost, g.shortest_path_cost(start, end, "length"), rel_tol=1e-9)
        assert route[0] == start and route[-1] == end
        assert math.isclose(sum(weights[step] for step in zip(route, route[1:])), cost, rel_tol=1e-9)


def test_python_threads_share_one_hierarchy():
    g, ids, _, zones = zoned_graph(22, node_count=300, link_count=1100)
    h = g.contraction_hierarchy("length")
    starts, ends = ids[:60] + zones, ids[-60:] + zones
    expected = h.cost_matrix(starts, ends)
    pairs = [(ids[k], ids[-k - 1]) for k in range(100)]
    expected_points = [h.shortest_path(s, e) for s, e in pairs]
    expected_sweep = h.single_source_cost(ids[5])
    failures = []

    def work():
        try:
            for _ in range(5):
                same_cells(h.cost_matrix(starts, ends, num_thread=2), expected)
                assert [h.shortest_path(s, e) for s, e in pairs] == expected_points
                same_cells(h.single_source_cost(ids[5]), expected_sweep)
        except BaseException as error:  # reported on the main thread
            failures.append(error)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_pickle_round_trip(zoned, protocol):
    g, h, ids, _, zones = zoned
    copy = pickle.loads(pickle.dumps(h, protocol=protocol))
    assert type(copy) is routelace.ContractionHierarchy
    assert copy.__getstate__() == h.__getstate__()
    assert not copy.is_current
    same_cells(copy.cost_matrix(ids, ids + zones), h.cost_matrix(ids, ids + zones))
    assert copy.shortest_path(ids[0], ids[9]) == h.shortest_path(ids[0], ids[9])


def damaged_states():
    g = centroid_fixture()
    state = g.contraction_hierarchy("length").__getstate__()

    def with_entry(key, value):
        return {**state, key: value}

    def patched(key, offset, raw):
        data = bytearray(state[key])
        data[offset : offset + len(raw)] = raw
        return with_entry(key, bytes(data))

    without = lambda key: {k: v for k, v in state.items() if k != key}  # noqa: E731
    i32 = lambda v: int(v).to_bytes(4, "little", signed=True)  # noqa: E731
    f64 = lambda v: np.float64(v).tobytes()  # noqa: E731
    ranked = len(state["graph_index"]) // 4
    return {
        "version": with_entry("format_version", 99),
        "version missing": without("format_version"),
        "weight name not UTF-8": with_entry("weight_name", b"\xff"),
        "entry missing": without("up_middle"),
        "unexpected entry": with_entry("extra", b""),
        "truncated node ids": with_entry("node_ids", state["node_ids"][:-1]),
        "dropped node": with_entry("node_ids", state["node_ids"][:-4]),
        "arc columns differ in length": with_entry("up_node", state["up_node"][:-4]),
        "position out of range": patched("position", 0, i32(10**6)),
        "position twice": patched("position", 4, state["position"][:4]),
        "arc head out of range": patched("up_node", 0, i32(10**6)),
        "arc to lower rank": patched("up_node", 0, i32(ranked - 1)),
        "middle out of range": patched("up_middle", 0, i32(10**6)),
        "negative weight": patched("up_weight", 0, f64(-1.0)),
        "nan weight": patched("down_weight", 0, f64(math.nan)),
        "offsets decrease": patched("up_offsets", 4, i32(2**31 - 1)),
        "offsets short": with_entry("up_offsets", state["up_offsets"][:-4]),
        "centroid link out of range": patched("centroid_out_node", 0, i32(-7)),
        "centroid offsets": with_entry("centroid_in_offsets", b""),
        "duplicate node id": patched("node_ids", 4, state["node_ids"][:4]),
    }


@pytest.mark.parametrize("name", list(damaged_states()))
def test_damaged_state_is_refused(name):
    state = damaged_states()[name]
    blank = routelace.ContractionHierarchy.__new__(routelace.ContractionHierarchy)
    with pytest.raises(ValueError, match="invalid hierarchy state"):
        blank.__setstate__(state)


@pytest.mark.parametrize(
    "state",
    [[], {"format_version": 2.0}, {"format_version": 2, "node_ids": "abc"}, {"format_version": 2, 7: b""}],
    ids=["not a dict", "version as float", "entry not bytes", "key not str"],
)
def test_state_of_the_wrong_type_is_refused(state):
    blank = routelace.ContractionHierarchy.__new__(routelace.ContractionHierarchy)
    with pytest.raises(TypeError, match="hierarchy state"):
        blank.__setstate__(state)


def test_old_tuple_format_is_refused_with_a_clear_error():
    # What routelace pickled before format_version 2: a tuple led by 1.
    old = (1, "length") + (b"",) * 11
    blank = routelace.ContractionHierarchy.__new__(routelace.ContractionHierarchy)
    with pytest.raises(ValueError, match="build the hierarchy again"):
        blank.__setstate__(old)


def hand_made_state(levels, weights=None, middles=None):
    """A hierarchy state of positions 0..levels in which every pair q < p has
    arcs q -> p and p -> q that bypass p + 1, down to arcs of the last
    position that are links. The halves of every shortcut are shortcuts, and
    their weights (powers of two) add up, so the arc 0 -> 1 unpacks into
    2 ** (levels - 1) links."""
    count = levels + 1
    up_offsets, up_node, up_weight, up_middle = [0], [], [], []
    down_offsets, down_node, down_weight, down_middle = [0], [], [], []
    for p in range(count):
        for q in range(p):
            weight = float(2 ** (levels - p))
            middle = p + 1 if p < levels else -1
            up_node.append(q), up_weight.append(weight), up_middle.append(middle)
            down_node.append(q), down_weight.append(weight), down_middle.append(middle)
        up_offsets.append(len(up_node))
        down_offsets.append(len(down_node))
    if weights:
        for k, w in weights.items():
            down_weight[k] = w
    if middles:
        for k, m in middles.items():
            down_middle[k] = m
    arrays = {
        "node_ids": np.arange(1, count + 1, dtype=np.int32),
        "position": np.arange(count, dtype=np.int32),
        "graph_index": np.arange(count, dtype=np.int32),
        "up_offsets": np.array(up_offsets, np.uint32),
        "up_weight": np.array(up_weight, np.float64),
        "up_node": np.array(up_node, np.uint32),
        "up_middle": np.array(up_middle, np.int32),
        "down_offsets": np.array(down_offsets, np.uint32),
        "down_weight": np.array(down_weight, np.float64),
        "down_node": np.array(down_node, np.uint32),
        "down_middle": np.array(down_middle, np.int32),
        "centroid_out_offsets": np.zeros(count + 1, np.uint32),
        "centroid_out_weight": np.zeros(0, np.float64),
        "centroid_out_node": np.zeros(0, np.int32),
        "centroid_in_offsets": np.zeros(count + 1, np.uint32),
        "centroid_in_weight": np.zeros(0, np.float64),
        "centroid_in_node": np.zeros(0, np.int32),
    }
    state = {"format_version": 2, "weight_name": b"w"}
    state.update({key: value.astype(value.dtype.newbyteorder("<")).tobytes() for key, value in arrays.items()})
    return state


def test_hand_made_state_is_accepted_and_unpacks():
    h = routelace.ContractionHierarchy.__new__(routelace.ContractionHierarchy)
    h.__setstate__(hand_made_state(3))
    cost, route = h.shortest_path(1, 2)
    assert cost == 4.0 and len(route) == 5 and route[0] == 1 and route[-1] == 2


@pytest.mark.parametrize(
    "state, fault",
    [
        (hand_made_state(24), "more links than a route"),
        # Down arc 0 (0 -> 1) says 5.0; its halves weigh 2.0 + 2.0.
        (hand_made_state(3, weights={0: 5.0}), "other than its two halves"),
        # Down arc 1 (0 -> 2) bypassing position 1, which ranks above it.
        (hand_made_state(3, middles={1: 1}), "does not rank below both its ends"),
    ],
    ids=["exponential unpacking chain", "halves do not add up", "middle above an end"],
)
def test_gh16_damaged_shortcuts_are_refused(state, fault):
    blank = routelace.ContractionHierarchy.__new__(routelace.ContractionHierarchy)
    with pytest.raises(ValueError, match=fault):
        blank.__setstate__(state)


def test_random_byte_damage_never_crashes():
    h = centroid_fixture().contraction_hierarchy("length")
    data = pickle.dumps(h, protocol=2)
    rng = random.Random(8)
    for _ in range(300):
        damaged = bytearray(data)
        for _ in range(rng.randint(1, 4)):
            damaged[rng.randrange(len(damaged))] = rng.randrange(256)
        try:
            copy = pickle.loads(bytes(damaged))
        except Exception:
            continue
        if isinstance(copy, routelace.ContractionHierarchy):
            ids = copy.node_ids.tolist()
            copy.cost_matrix(ids, ids)
            for start in ids:
                copy.single_source_cost(start)
                for end in ids:
                    copy.shortest_path(start, end)


def test_uninitialised_object_raises():
    cls = routelace.ContractionHierarchy
    blank = cls.__new__(cls)
    for call in (
        lambda: blank.shortest_path_cost(1, 2),
        lambda: blank.shortest_path(1, 2),
        lambda: blank.cost_matrix([1], [2]),
        lambda: blank.pair_costs([1], [2]),
        lambda: blank.single_source_cost(1),
        lambda: blank.node_ids,
        lambda: blank.is_current,
        lambda: blank.__getstate__(),
        lambda: pickle.dumps(blank),
    ):
        with pytest.raises(TypeError):
            call()
    with pytest.raises(TypeError, match="not initialised"):
        repr(blank)
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_setstate_on_a_live_hierarchy_changes_nothing():
    h = centroid_fixture().contraction_hierarchy("length")
    other = routelace.GraphAlgorithmInterface().contraction_hierarchy()
    h.__setstate__(other.__getstate__())
    assert h.shortest_path_cost(1, 4) == 13.0


HOSTILE_LISTS = ["RaisingLen", "RaisingGetitem", "RaisingIter", "LyingLen"]


@pytest.fixture(scope="module")
def small():
    g = centroid_fixture()
    return g, g.contraction_hierarchy("length")


def outcome(call):
    try:
        return ("value", call())
    except Exception as error:  # the kind and text of the failure
        return (type(error), str(error))


@pytest.mark.parametrize("bad_index", range(10))
def test_hostile_node_ids_fail_like_cost_matrix(small, bad_index):
    import test_hostile_input as hostile

    g, h = small
    bad = hostile.REFUSED_IDS[bad_index]
    for args in ([bad], [1]), ([1], [bad]):
        expected = outcome(lambda: g.cost_matrix(*args, weight_name="length"))
        got = outcome(lambda: h.cost_matrix(*args))
        assert got[0] is expected[0] and got[0] is not str and got[1] == expected[1]
        assert outcome(lambda: h.pair_costs(*args))[0] is expected[0]
    with pytest.raises((RuntimeError, hostile.Boom, TypeError)):
        h.shortest_path_cost(bad, 1)
    with pytest.raises((RuntimeError, hostile.Boom, TypeError)):
        h.single_source_cost(bad)


@pytest.mark.parametrize("name", HOSTILE_LISTS)
def test_hostile_sequences_fail_like_cost_matrix(small, name):
    import test_hostile_input as hostile

    g, h = small
    bad = getattr(hostile, name)()
    expected = outcome(lambda: g.cost_matrix(bad, [1], weight_name="length"))
    assert outcome(lambda: h.cost_matrix(bad, [1])) == expected
    assert outcome(lambda: h.pair_costs([1], bad))[0] is outcome(lambda: g.cost_matrix([1], bad))[0]


@pytest.mark.parametrize(
    "array",
    [
        np.array([1, 4, 9], dtype=np.int32),
        np.array([1, 4, 9], dtype=np.int64),
        np.array([1, 4, 9], dtype=np.uint16),
        np.array([1, 4, 9], dtype=np.uint64),
        np.array([1.0, 4.0, 9.0]),
        np.array([[1, 4, 9]]),
        np.array([1, 4, 2**40]),
        np.array([], dtype=np.int64),
    ],
    ids=["int32", "int64", "uint16", "uint64", "float", "2-D", "huge", "empty"],
)
def test_numpy_node_arrays(small, array):
    g, h = small
    expected = outcome(lambda: g.cost_matrix(array, [1, 4, 9], weight_name="length"))
    got = outcome(lambda: h.cost_matrix(array, [1, 4, 9]))
    if expected[0] == "value":
        same_cells(got[1], expected[1])
    else:
        assert got == expected


def test_hostile_scalars(small):
    import test_hostile_input as hostile

    _, h = small
    for bad in (hostile.RaisingFloat(), "x", None):
        with pytest.raises((RuntimeError, hostile.Boom)):
            h.cost_matrix([1], [2], cut_off=bad)
    for bad in (2**40, "x", hostile.RaisingIndex()):
        with pytest.raises((RuntimeError, hostile.Boom)):
            h.cost_matrix([1], [2], num_thread=bad)
    with pytest.raises(ValueError, match="differ in length"):
        h.pair_costs([1, 2], [1])
    with pytest.raises((RuntimeError, hostile.Boom)):
        routelace.GraphAlgorithmInterface().contraction_hierarchy(hostile.RaisingLen())
    with pytest.raises(TypeError):
        routelace.ContractionHierarchy.shortest_path_cost(object(), 1, 2)


def read_network(name):
    frame = shared_links(name)
    g = routelace.GraphAlgorithmInterface()
    g.add_edges([(int(u), int(v), {"length": float(w)}) for u, v, w in frame.itertuples(index=False)])
    weights = {}
    for u, v, w in frame.itertuples(index=False):
        weights.setdefault((int(u), int(v)), float(w))
    return g, weights


@pytest.mark.parametrize(
    "name, count", [("dimacs-rome99", 60), pytest.param("dimacs-ny", 12, marks=pytest.mark.slow)]
)
def test_real_network(name, count):
    g, weights = read_network(name)
    h = g.contraction_hierarchy("length", num_thread=2)
    ids = h.node_ids
    rng = np.random.default_rng(99)
    starts = rng.choice(ids, count).tolist()
    ends = rng.choice(ids, count).tolist()
    same_cells(h.cost_matrix(starts, ends), oracle_matrix(g, starts, ends))
    for start, end in zip(starts, ends):
        cost, route = h.shortest_path(start, end)
        assert cost == pytest.approx(g.shortest_path_cost(start, end, "length"), rel=1e-9)
        assert sum(weights[(u, v)] for u, v in zip(route, route[1:])) == pytest.approx(cost, rel=1e-9)
    expected = g.single_source_cost(starts[0], weight_name="length")
    got = h.single_source_cost(starts[0])
    reached = got < INF
    assert dict(zip(ids[reached].tolist(), got[reached].tolist())) == pytest.approx(expected, rel=1e-9)


def test_zone_with_thousands_of_connectors():
    """A zone linked to every node of a ring, both ways."""
    g = routelace.GraphAlgorithmInterface()
    n = 3000
    g.add_edges([(k, (k + 1) % n, {"length": 1.0}) for k in range(n)])
    g.add_edges([(-5, k, {"length": float(k % 7)}) for k in range(n)])
    g.add_edges([(k, -5, {"length": float(k % 5)}) for k in range(n)])
    g.set_centroid(-5)
    h = g.contraction_hierarchy("length")
    nodes = [-5, 0, 1, 1500, 2999]
    same_cells(h.cost_matrix(nodes, nodes), oracle_matrix(g, nodes, nodes))
    assert h.shortest_path_cost(-5, -5) == 0.0
    expected = oracle_matrix(g, [-5], h.node_ids)[0]
    expected[expected == -1.0] = INF
    same_cells(h.single_source_cost(-5), expected)
