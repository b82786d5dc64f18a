"""The customizable hierarchy: every cell against the Dijkstra cost matrix
(centroids, ties, zeros, closed links), routes link by link, partial updates
against full customizations, the labelled queries of a Network, threads,
pickles and hostile input."""

import math
import pickle
import random

import numpy as np
import pytest

import routelace
from test_hierarchy import centroid_fixture, oracle_matrix, same_cells, zoned_graph

INF = math.inf


def customized(g, weight_name="length", num_thread=1):
    return g.customizable_hierarchy(num_thread=num_thread).customize(weight_name, num_thread=num_thread)


def metric_bytes(hierarchy):
    """The customized slot weights, to compare two metrics bit for bit."""
    return hierarchy.__getstate__()[2]["weight"]


def check_route(hierarchy, tails, heads, weights, start, end, cost):
    """The route of links is a chain from start to end costing `cost`."""
    route_cost, nodes, links = hierarchy.shortest_path_links(start, end)
    assert route_cost == cost
    if start == end:
        assert list(nodes) == [start] and len(links) == 0
    elif cost == INF:
        assert len(nodes) == 0 and len(links) == 0
    else:
        assert list(tails[links]) == list(nodes[:-1]) and list(heads[links]) == list(nodes[1:])
        assert nodes[0] == start and nodes[-1] == end
        assert weights[links].sum() == pytest.approx(cost, rel=1e-9)


@pytest.fixture(scope="module", params=[1, 2, 3], ids=lambda s: f"seed{s}")
def zoned(request):
    g, ids, weights, zones = zoned_graph(request.param)
    return g, customized(g), ids, zones


@pytest.mark.parametrize("cut_off", [INF, 3.0, 2.5, 0.0, -1.0, math.nan], ids=["inf", "3", "2.5", "0", "neg", "nan"])
def test_cost_matrix_matches_dijkstra(zoned, cut_off):
    g, h, ids, zones = zoned
    rng = random.Random(7)
    starts = rng.sample(ids, 25) + zones + [77777, zones[0], ids[0]]
    ends = rng.sample(ids, 25) + zones + [88888, ids[0], zones[1], 77777]
    same_cells(h.cost_matrix(starts, ends, cut_off=cut_off), oracle_matrix(g, starts, ends, cut_off))
    same_cells(h.cost_matrix(np.array(starts), np.array(ends), cut_off=cut_off, num_thread=3),
               oracle_matrix(g, starts, ends, cut_off))


def test_point_pair_and_source_queries_agree_with_dijkstra(zoned):
    g, h, ids, zones = zoned
    tails, heads = (np.asarray(side) for side in g.customizable_hierarchy().link_ends())
    weights = h.link_weights
    nodes = ids + [z for z in zones if z not in ids]
    full = oracle_matrix(g, nodes, nodes)
    rng = random.Random(3)
    for _ in range(150):
        i, j = rng.randrange(len(nodes)), rng.randrange(len(nodes))
        # One start per call, as point queries never chain centroid starts.
        expected = oracle_matrix(g, [nodes[i]], [nodes[j]])[0, 0]
        cost = h.shortest_path_cost(nodes[i], nodes[j])
        assert cost == pytest.approx(INF if expected == -1.0 else expected, rel=1e-9)
        check_route(h, tails, heads, weights, nodes[i], nodes[j], cost)
        assert h.shortest_path(nodes[i], nodes[j])[1] == list(h.shortest_path_links(nodes[i], nodes[j])[1])
    pairs = [oracle_matrix(g, [s], [e])[0, 0] for s, e in zip(nodes, reversed(nodes))]
    same_cells(h.pair_costs(nodes, nodes[::-1], num_thread=2), np.array(pairs))
    reference = g.contraction_hierarchy("length")
    for start in nodes[:10] + zones:
        np.testing.assert_array_equal(h.single_source_cost(start), reference.single_source_cost(start))
    rows = h.single_source_costs(zones + nodes[:5], num_thread=2)
    assert rows.shape == (len(zones) + 5, len(h.node_ids))
    np.testing.assert_array_equal(rows[0], reference.single_source_cost(zones[0]))
    assert list(h.node_ids) == list(reference.node_ids)
    assert full.shape == (len(nodes), len(nodes))


@pytest.mark.parametrize(
    "start, end, cost, route",
    [
        (1, 9, 6.0, [1, 3, 9]),
        (9, 4, 1.0, [9, 4]),
        (1, 4, 13.0, [1, 2, 4]),
        (50, 4, 15.0, [50, 1, 2, 4]),
        (1, 60, 14.0, [1, 2, 4, 60]),
        (50, 60, 16.0, [50, 1, 2, 4, 60]),
        (4, 9, INF, []),
        (9, 9, 0.0, [9]),
    ],
)
def test_centroid_roles(start, end, cost, route):
    h = customized(centroid_fixture())
    assert h.shortest_path(start, end) == (cost, route)


def test_centroid_starts_of_one_matrix_chain_like_dijkstra():
    g = centroid_fixture()
    g.add_edge(70, 2, {"length": 100.0})
    g.add_edge(1, 71, {"length": 1.0})
    g.set_centroids([70, 71])
    g.add_edge(70, 50, {"length": 0.5})
    g.add_edge(70, 71, {"length": 0.0})
    h = customized(g)
    nodes = [1, 2, 3, 4, 9, 50, 60, 70, 71]
    for starts in ([70], [70, 50], [50, 70, 71], nodes):
        same_cells(h.cost_matrix(starts, nodes), oracle_matrix(g, starts, nodes))
    assert h.shortest_path(70, 4) == (110.0, [70, 2, 4])


@pytest.mark.parametrize("num_thread", [2, 7])
def test_answers_do_not_depend_on_threads(num_thread):
    g, ids, _, zones = zoned_graph(5, node_count=300, link_count=1200)
    one = customized(g, num_thread=1)
    many = customized(g, num_thread=num_thread)
    assert metric_bytes(one) == metric_bytes(many)
    assert one.__getstate__()[2]["order"] == many.__getstate__()[2]["order"]
    np.testing.assert_array_equal(one.cost_matrix(ids, ids), many.cost_matrix(ids, ids, num_thread=num_thread))


def random_network(seed, node_count=120, link_count=420, coordinates=True):
    """A Network with string node IDs, parallel links, self-loops, ties,
    zeros, closed links (inf) and a few zones with connectors both ways."""
    rng = np.random.default_rng(seed)
    ids = np.array([f"n{k}" for k in rng.permutation(node_count)])
    tail = rng.integers(0, node_count, link_count)
    head = rng.integers(0, node_count, link_count)
    weight = rng.choice([0.0, 1.0, 1.0, 2.0, 3.5, INF], link_count)
    zones = ids[:4]
    return routelace.Network.from_arrays(
        ids[tail], ids[head], link_id=[f"l{k}" for k in range(link_count)], weights={"w": weight},
        zones=zones, node_ids=ids,
        x=rng.random(node_count) if coordinates else None, y=rng.random(node_count) if coordinates else None,
    ), ids[tail], ids[head], weight, zones


def network_oracle(sources, targets, weight, zones, nodes):
    """Dijkstra by NetworkX with zones as trip ends only (no route passes one)."""
    nx = pytest.importorskip("networkx")
    zone_set = set(zones)
    costs = {}
    for origin in nodes:
        graph = nx.MultiDiGraph()
        graph.add_nodes_from(nodes)
        for u, v, w in zip(sources, targets, weight):
            if u == v or not w < INF or (u in zone_set and u != origin) or v == origin:
                continue
            graph.add_edge(u, v, weight=w)
        # A zone other than the origin is only entered, never left.
        for z in zone_set - {origin}:
            graph.remove_edges_from(list(graph.out_edges(z, keys=True)))
        costs[origin] = nx.single_source_dijkstra_path_length(graph, origin)
    return np.array([[0.0 if o == d else costs[o].get(d, INF) for d in nodes] for o in nodes])


@pytest.mark.parametrize("coordinates", [True, False], ids=["coordinates", "pseudo-coordinates"])
def test_network_updates_equal_full_customizations(coordinates):
    net, sources, targets, weight, zones = random_network(4, coordinates=coordinates)
    topology = net.customizable_hierarchy(num_thread=2)
    h = topology.customize("w")
    nodes = list(net.node_ids)
    rng = np.random.default_rng(9)
    for step in range(6):
        expected = network_oracle(sources, targets, weight, zones, nodes)
        got = h.cost_matrix(nodes, nodes)
        # Unreachable zone ends are -1.0 in a cost matrix.
        expected[(expected == INF) & np.isin(nodes, zones)[None, :]] = -1.0
        same_cells(got, expected)
        assert metric_bytes(h) == metric_bytes(topology.customize(weight))
        links = rng.choice(len(weight), 12)
        new = rng.choice([0.0, 0.5, 1.0, 4.0, INF], 12) if step % 2 else weight[links] * 0.25
        h.update(net.link_ids[links], new)
        weight = weight.copy()
        weight[links] = new
        np.testing.assert_array_equal(h.link_weights, weight)


def test_labelled_queries_of_a_network():
    """n1 -> n2 -> n3 by two parallel links; zone z enters n1 and leaves n3.

        z --a(1)--> n1 --b(2)--> n2 --c(5)/d(4)--> n3 --e(1)--> z
    """
    net = routelace.Network.from_arrays(
        ["z", "n1", "n2", "n2", "n3"], ["n1", "n2", "n3", "n3", "z"], link_id=list("abcde"),
        weights={"t": [1.0, 2.0, 5.0, 4.0, 1.0]}, zones=["z"],
    )
    h = net.customizable_hierarchy().customize("t")
    route = h.route("n1", "n3")
    assert route == routelace.Route(6.0, np.array(["n1", "n2", "n3"]), np.array(["b", "d"]))
    assert list(h.route("z", "z").nodes) == ["z"]
    assert list(h.route("n2", "z").links) == ["d", "e"]
    skim = h.skim(["n1", "z", "n3"], ["n3", "z"])
    assert skim.weight == "t" and skim.frame().loc["z", "n3"] == 7.0 and skim.frame().loc["n1", "z"] == 7.0
    assert skim.cost[2, 0] == 0.0 and skim.cost[1, 1] == 0.0
    tree = h.tree("n2")
    assert dict(zip(tree.node_ids, tree.cost)) == {"z": 5.0, "n1": INF, "n2": 0.0, "n3": 4.0}
    assert tree.to_frame().loc["z", "predecessor"] == "n3"
    assert net.link_ids[tree.links[list(tree.node_ids).index("n3")]] == "d"
    with pytest.raises(routelace.NoPath):
        h.route("n3", "n1")
    with pytest.raises(KeyError, match="'nowhere'"):
        h.route("n1", "nowhere")
    h.update(["d"], [INF])
    assert h.route("n1", "n3").links.tolist() == ["b", "c"]
    with pytest.raises(KeyError, match="'x'"):
        h.update(["x"], [1.0])


@pytest.mark.parametrize("bad", [-1.0, math.nan], ids=["negative", "nan"])
def test_bad_weights_name_the_link(bad):
    net = routelace.Network.from_arrays([1, 2], [2, 3], link_id=["a", "b"], weights={"t": [1.0, 1.0]})
    topology = net.customizable_hierarchy()
    with pytest.raises(ValueError, match="link 'b'"):
        topology.customize(np.array([1.0, bad]))
    h = topology.customize("t")
    with pytest.raises(ValueError, match="link 'a'"):
        h.update(["a"], [bad])
    assert h.shortest_path_cost(1, 3) == 2.0
    g = routelace.GraphAlgorithmInterface()
    g.add_edges([(1, 2, {"length": 1.0}), (2, 3, {"length": 1.0})])
    with pytest.raises(ValueError, match="link 2 -> 3"):
        g.customizable_hierarchy().customize([1.0, bad])


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda t, h: t.customize("no such weight"), ValueError),
        (lambda t, h: t.customize(np.ones(3)), ValueError),
        (lambda t, h: t.customize([[1.0, 1.0]]), ValueError),
        (lambda t, h: h.shortest_path_cost(1, 99), ValueError),
        (lambda t, h: h.shortest_path("1", 2), ValueError),
        (lambda t, h: h.single_source_cost(99), ValueError),
        (lambda t, h: h.pair_costs([1, 2], [2]), ValueError),
        (lambda t, h: h.update([5], [1.0]), KeyError),
        (lambda t, h: h.update([0, 1], [1.0]), ValueError),
    ],
)
def test_bad_arguments_raise(call, error):
    net = routelace.Network.from_arrays([1, 2], [2, 3], weights={"t": [1.0, 1.0]})
    topology = net.customizable_hierarchy()
    with pytest.raises(error):
        call(topology, topology.customize("t"))


def test_graph_weight_names_and_edits():
    g = centroid_fixture()
    topology = g.customizable_hierarchy()
    hops = topology.customize("")
    assert hops.shortest_path_cost(1, 4) == 2.0
    g.add_edge(1, 4, {"length": 1.0})
    with pytest.raises(ValueError, match="changed"):
        topology.customize("length")
    assert topology.customize(np.ones(topology.link_count)).shortest_path_cost(1, 4) == 2.0


def test_empty_and_tiny_networks():
    graph = routelace.GraphAlgorithmInterface()
    empty = graph.customizable_hierarchy().customize("length")
    assert empty.cost_matrix([1], [1]).tolist() == [[0.0]]
    assert empty.cost_matrix([], [1]).shape == (0, 1)
    lone = routelace.Network.from_arrays([7], [7], weights={"t": [1.0]})
    h = lone.customizable_hierarchy().customize("t")
    assert h.shortest_path_cost(7, 7) == 0.0 and h.tree(7).cost.tolist() == [0.0]


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_pickles_keep_topology_and_metric(protocol):
    net, *_ = random_network(2)
    topology = net.customizable_hierarchy()
    h = topology.customize("w")
    h.update(net.link_ids[:3], [0.0, 0.0, 0.0])
    copy = pickle.loads(pickle.dumps(h, protocol=protocol))
    nodes = list(net.node_ids)
    np.testing.assert_array_equal(copy.cost_matrix(nodes, nodes), h.cost_matrix(nodes, nodes))
    assert metric_bytes(copy) == metric_bytes(h)
    for a, b in zip(nodes[:20], nodes[20:40]):
        assert str(copy.shortest_path_links(a, b)) == str(h.shortest_path_links(a, b))
    topology_copy = pickle.loads(pickle.dumps(topology, protocol=protocol))
    assert metric_bytes(topology_copy.customize(h.link_weights)) == metric_bytes(h)
    with pytest.raises(ValueError, match="pass an array"):
        topology_copy.customize("w")


def damaged(state, section=None, value=None, field=None):
    version, kind, sections, nodes, links = state
    sections = dict(sections)
    if section is not None:
        if value is None:
            del sections[section]
        else:
            sections[section] = value
    fields = [version, kind, sections, nodes, links]
    if field is not None:
        fields[field[0]] = field[1]
    return tuple(fields)


@pytest.mark.parametrize(
    "change",
    [
        dict(field=(0, 2)),
        dict(field=(1, "topology")),
        dict(field=(2, [])),
        dict(section="order"),
        dict(section="extra", value=b""),
        dict(section="order", value=b"\x00\x00\x00"),
        dict(section="order", value=np.zeros(100, np.int32).tobytes()),
        dict(section="link_tail", value=np.full(420, 10**6, np.int32).tobytes()),
        dict(section="weight", value=np.full(2, -1.0).tobytes()),
        dict(section="input_link", value=b""),
        dict(field=(3, None)),
    ],
    ids=["version", "kind", "sections", "missing", "extra", "truncated", "order", "tail", "weight", "input", "labels"],
)
def test_damaged_states_are_refused(change):
    net, *_ = random_network(2)
    h = net.customizable_hierarchy().customize("w")
    fresh = routelace.CustomizedHierarchy.__new__(routelace.CustomizedHierarchy)
    with pytest.raises(ValueError, match="pickled customizable hierarchy"):
        fresh.__setstate__(damaged(h.__getstate__(), **change))


def test_uninitialised_objects_raise():
    for cls in (routelace.CustomizableHierarchy, routelace.CustomizedHierarchy):
        blank = cls.__new__(cls)
        with pytest.raises(TypeError):
            repr(blank)
        with pytest.raises(TypeError):
            pickle.dumps(blank)
    blank = routelace.CustomizedHierarchy.__new__(routelace.CustomizedHierarchy)
    for call in (lambda: blank.shortest_path_cost(1, 2), lambda: blank.update([0], [1.0]), lambda: blank.route(1, 2)):
        with pytest.raises(TypeError):
            call()


class Hostile:
    def __index__(self):
        raise RuntimeError("no index")

    def __len__(self):
        raise RuntimeError("no length")


def test_hostile_arguments_raise():
    h = customized(centroid_fixture())
    for call in (
        lambda: h.shortest_path_cost(Hostile(), 1),
        lambda: h.cost_matrix([1, Hostile()], [1]),
        lambda: h.cost_matrix([1], [1], num_thread=Hostile()),
        lambda: h.update(Hostile(), [1.0]),
        lambda: h.update([0], Hostile()),
    ):
        with pytest.raises((TypeError, ValueError, RuntimeError)):
            call()


def test_real_network_against_dijkstra(real_network):
    g = real_network
    h = customized(g, num_thread=2)
    nodes = g.node_ids()
    rng = random.Random(1)
    sample = rng.sample(list(nodes), 40)
    same_cells(h.cost_matrix(sample, sample), oracle_matrix(g, sample, sample))
    links = rng.sample(range(h.link_weights.size), 100)
    weights = h.link_weights
    weights[links] *= 3.0
    h.update(links, weights[links])
    tails, heads = (np.asarray(side) for side in g.customizable_hierarchy().link_ends())
    rebuilt = routelace.GraphAlgorithmInterface()
    rebuilt.add_edges([(int(t), int(u), {"length": float(w)}) for t, u, w in zip(tails, heads, weights)])
    same_cells(h.cost_matrix(sample, sample), oracle_matrix(rebuilt, sample, sample))


def test_trees_are_shortest_route_trees():
    net, sources, targets, weight, zones = random_network(6, coordinates=False)
    h = net.customizable_hierarchy().customize("w")
    nodes = list(net.node_ids)
    for origin in nodes[:6]:
        tree = h.tree(origin)
        np.testing.assert_array_equal(tree.cost, h.single_source_cost(origin))
        for v in range(len(nodes)):
            if nodes[v] == origin or not tree.cost[v] < INF:
                assert tree.predecessors[v] == -9999 and tree.links[v] == -1
                continue
            link = tree.links[v]
            assert sources[link] == nodes[tree.predecessors[v]] and targets[link] == nodes[v]
            assert tree.cost[tree.predecessors[v]] + weight[link] == pytest.approx(tree.cost[v], rel=1e-9)
            steps, at = 0, v
            while nodes[at] != origin:
                assert nodes[at] == nodes[v] or nodes[at] not in set(zones), "a tree passed through a zone"
                at, steps = tree.predecessors[at], steps + 1
                assert steps <= len(nodes), "the predecessors form a cycle"


def test_queries_from_threads_during_updates():
    """Queries hold the metric shared and updates exclusively: every answer
    is that of some whole state, and the last state equals a full customization."""
    import threading

    net, sources, targets, weight, zones = random_network(8, node_count=200, link_count=800)
    topology = net.customizable_hierarchy()
    h = topology.customize(weight)
    nodes = list(net.node_ids)
    errors = []

    def query():
        try:
            for _ in range(30):
                cells = h.cost_matrix(nodes[:20], nodes[:20], num_thread=2)
                assert (np.diag(cells) == 0.0).all()
        except Exception as error:  # noqa: BLE001 - reported after the join
            errors.append(error)

    workers = [threading.Thread(target=query) for _ in range(4)]
    for worker in workers:
        worker.start()
    rng = np.random.default_rng(2)
    for _ in range(30):
        links = rng.choice(len(weight), 5)
        new = rng.choice([0.0, 1.0, 3.0, INF], 5)
        h.update(net.link_ids[links], new)
        weight[links] = new
    for worker in workers:
        worker.join()
    assert not errors
    assert metric_bytes(h) == metric_bytes(topology.customize(weight))


def test_a_pickled_metric_too_light_to_unpack_raises_and_leaves_queries_sound():
    """Slot weights below every link pass validation (each only bounds its
    own links); unpacking such a route then finds no link and no triangle."""
    net = routelace.Network.from_arrays([1, 2, 3], [2, 3, 4], weights={"t": [1.0, 1.0, 1.0]})
    h = net.customizable_hierarchy().customize("t")
    state = list(h.__getstate__())
    sections = dict(state[2])
    sections["weight"] = np.zeros(len(sections["weight"]) // 8).tobytes()
    state[2] = sections
    light = routelace.CustomizedHierarchy.__new__(routelace.CustomizedHierarchy)
    light.__setstate__(tuple(state))
    with pytest.raises(RuntimeError, match="no triangle or link"):
        light.shortest_path(1, 4)
    # The workspace that route used went back clean: later answers are those of the state.
    assert light.shortest_path_cost(1, 4) == 0.0
    assert light.shortest_path(2, 2) == (0.0, [2])
    assert (light.cost_matrix([1, 2, 3, 4], [1, 2, 3, 4]) == 0.0).all()
