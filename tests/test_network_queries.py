"""routelace.Network's queries against NetworkX on random networks with
int64 (beyond 2^32) and string IDs, parallel links, zones, unreachable pairs
and ties; the queries cross-checked against each other; the hierarchy engine
against the plain searches."""

import networkx as nx
import numpy as np
import pytest

import routelace
from network_cases import BIG, check_route, oracle_costs, random_network

SEEDS = [0, 1, 2]


@pytest.fixture(params=[(seed, ids) for seed in SEEDS for ids in ("int", "str")], ids=lambda p: f"seed{p[0]}-{p[1]}")
def network(request):
    seed, ids = request.param
    return random_network(seed, ids=ids)


def oracle_table(network, origins, destinations, weight="length"):
    table = np.full((len(origins), len(destinations)), np.inf)
    for i, o in enumerate(origins):
        reached = oracle_costs(network, o, weight)
        for j, d in enumerate(destinations):
            table[i, j] = reached.get(d, np.inf)
    return table


def test_tree_matches_networkx_and_its_predecessors_form_routes(network):
    nodes = network.node_ids
    for origin in nodes[:8]:
        tree = network.tree(origin, "length")
        reached = oracle_costs(network, origin)
        expected = np.array([reached.get(v, np.inf) for v in nodes.tolist()])
        np.testing.assert_array_equal(tree.cost, expected)
        source_rows = network._link_position(network.link_ids)
        for v in np.flatnonzero(tree.predecessors >= 0):
            row = tree.links[v]
            assert network.source[row] == nodes[tree.predecessors[v]] and network.target[row] == nodes[v]
            assert tree.cost[v] == tree.cost[tree.predecessors[v]] + network.column("length")[row]
        assert tree.predecessors[np.flatnonzero(nodes == origin)[0]] == -9999
        assert len(source_rows) == network.link_count


@pytest.mark.parametrize("num_thread", [1, 2, 7])
def test_skim_costs_and_routes_agree_with_networkx(network, num_thread):
    nodes = network.node_ids
    origins, destinations = nodes[:12], nodes[5:25]
    expected = oracle_table(network, origins, destinations)
    skim = network.skim(origins, destinations, "length", also=("time",), num_thread=num_thread)
    np.testing.assert_array_equal(skim.cost, expected)
    pairs_o = np.repeat(origins, len(destinations))
    pairs_d = np.tile(destinations, len(origins))
    np.testing.assert_array_equal(network.costs(pairs_o, pairs_d, "length", num_thread=num_thread), expected.ravel())
    routes = network.routes(pairs_o, pairs_d, "length", num_thread=num_thread)
    times = network.link_frame()["time"]
    for route, o, d, t in zip(routes, pairs_o, pairs_d, skim.sums["time"].ravel()):
        if not route.found:
            assert np.isinf(t) and len(route.nodes) == 0
            continue
        check_route(network, route, o, d)
        # With ties the skim may have chosen another route of equal cost, so
        # its time is only known to be finite here (see the next test).
        assert np.isfinite(t)
        if o == d:
            assert t == 0.0 and len(route.links) == 0


def test_skim_sums_equal_the_sums_along_routes(network):
    # Random real times make every cheapest route unique, so the skim's
    # route and routes()' route are the same.
    nodes = network.node_ids[:15]
    skim = network.skim(nodes, nodes, "time", also=("length",), num_thread=2)
    lengths = network.link_frame()["length"]
    for route, summed in zip(network.routes(np.repeat(nodes, 15), np.tile(nodes, 15), "time"), skim.sums["length"].ravel()):
        assert summed == (lengths.loc[route.links].sum() if route.found else np.inf)


def test_skim_sums_follow_the_route_of_the_cell():
    # Two routes 1 -> 3 of equal length: the cheaper-in-length one is taken
    # whatever its time, and the time summed is that route's.
    #
    #     1 --len 1, time 5--> 2 --len 1, time 5--> 3
    #     1 -------------len 3, time 1------------> 3
    net = routelace.Network.from_arrays(
        [1, 2, 1], [2, 3, 3], weights={"length": [1.0, 1.0, 3.0], "time": [5.0, 5.0, 1.0]}
    )
    skim = net.skim([1], [3, 1], "length", also=("time",))
    assert skim.cost.tolist() == [[2.0, 0.0]]
    assert skim.sums["time"].tolist() == [[10.0, 0.0]]
    long = skim.to_frame()
    assert long.columns.tolist() == ["origin", "destination", "length", "time"]
    assert long.loc[0].tolist() == [1, 3, 2.0, 10.0]
    assert skim.frame("time").loc[1, 3] == 10.0
    with pytest.raises(KeyError, match="holds no 'speed'"):
        skim.frame("speed")


def test_route_raises_nopath_and_routes_give_inf(network):
    nodes = network.node_ids
    table = oracle_table(network, nodes, nodes)
    o, d = np.argwhere(np.isinf(table))[0]
    with pytest.raises(routelace.NoPath):
        network.route(nodes[o], nodes[d], "length")
    assert issubclass(routelace.NoPath, LookupError)
    [placeholder] = network.routes([nodes[o]], [nodes[d]], "length")
    assert placeholder.cost == np.inf and not placeholder.found


def test_zones_are_never_passed_through():
    # 1 -> 9 -> 2 is the only way, and 9 is a zone: 1 cannot reach 2, while
    # 9 itself is reachable and a route may start there.
    #
    #     1 --1--> [9] --1--> 2
    net = routelace.Network.from_arrays([1, 9], [9, 2], weights={"w": [1.0, 1.0]}, zones=[9])
    assert net.costs([1, 9, 1], [9, 2, 2], "w").tolist() == [1.0, 1.0, np.inf]
    assert net.tree(1, "w").cost.tolist() == [0.0, 1.0, np.inf]
    assert net.skim([1, 9], [2], "w").cost.tolist() == [[np.inf], [1.0]]
    assert net.k_routes(1, 2, 3, "w") == []
    assert net.isochrone(1, 10.0, "w").reached(10.0).tolist() == [1, 9]
    assert net.nearest([2], "w").cost.tolist() == [np.inf, 1.0, 0.0]
    engine = net.hierarchy("w")
    assert engine.costs([1, 9, 1], [9, 2, 2]).tolist() == [1.0, 1.0, np.inf]
    assert engine.skim([1, 9], [2]).cost.tolist() == [[np.inf], [1.0]]


def test_parallel_links_the_cheapest_wins_and_keeps_its_id():
    net = routelace.Network.from_arrays([1, 1, 1], [2, 2, 2], link_id=["a", "b", "c"], weights={"w": [3.0, 1.0, 2.0]})
    assert net.route(1, 2, "w").links.tolist() == ["b"]
    assert net.hierarchy("w").route(1, 2).links.tolist() == ["b"]
    assert [r.links.tolist() for r in net.k_routes(1, 2, 5, "w")] == [["b"], ["c"], ["a"]]


def test_hierarchy_engine_gives_the_networks_answers(network):
    engine = network.hierarchy("length", num_thread=2)
    nodes = network.node_ids
    np.testing.assert_array_equal(engine.skim(nodes, nodes).cost, network.skim(nodes, nodes, "length").cost)
    pairs_o, pairs_d = np.repeat(nodes[:10], 10), np.tile(nodes[10:20], 10)
    np.testing.assert_array_equal(engine.costs(pairs_o, pairs_d, num_thread=3), network.costs(pairs_o, pairs_d, "length"))
    for route, o, d in zip(engine.routes(pairs_o, pairs_d), pairs_o, pairs_d):
        if route.found:
            check_route(network, route, o, d)
    with pytest.raises(ValueError, match="answers for 'length'"):
        engine.costs(nodes[:1], nodes[:1], "time")


@pytest.mark.parametrize("queries", ["network", "hierarchy"])
def test_pairs_sharing_origins_out_of_order_keep_their_answers(network, queries):
    # Pairs are answered one search (or one small table) per origin: origins
    # repeat out of order, a pair repeats, and an origin is its own destination.
    rng = np.random.default_rng(5)
    nodes = network.node_ids
    pairs_o, pairs_d = rng.choice(nodes[:6], 60), rng.choice(nodes, 60)
    pairs_d[:2], pairs_o[7], pairs_d[7] = pairs_o[:2], pairs_o[8], pairs_d[8]
    engine = network if queries == "network" else network.hierarchy("length")
    oracle = {o: oracle_costs(network, o) for o in set(pairs_o.tolist())}
    expected = [oracle[o].get(d, np.inf) for o, d in zip(pairs_o.tolist(), pairs_d.tolist())]
    np.testing.assert_array_equal(engine.costs(pairs_o, pairs_d, "length", num_thread=2), expected)
    for route, o, d, cost in zip(engine.routes(pairs_o, pairs_d, "length", num_thread=2), pairs_o, pairs_d, expected):
        assert route.cost == cost
        if route.found:
            check_route(network, route, o, d)
            assert route == engine.route(o, d, "length")


def test_hierarchy_tables_reach_a_zone_over_a_link_from_another_zone():
    # Seed 4 has a link between two zones that is cheaper than any route
    # through ordinary nodes; the bucket tables missed it once a table had
    # several ends (5.0 where the route costs 4.0).
    network = random_network(4)
    engine = network.hierarchy("length")
    nodes = network.node_ids
    expected = network.skim(nodes, nodes, "length").cost
    np.testing.assert_array_equal(engine.skim(nodes, nodes).cost, expected)
    pairs_o, pairs_d = np.repeat(nodes, len(nodes)), np.tile(nodes, len(nodes))
    np.testing.assert_array_equal(engine.costs(pairs_o, pairs_d), expected.ravel())


@pytest.mark.parametrize("weight", ["length", "time"], ids=["ties-and-zero-weights", "real-weights"])
def test_hierarchy_tree_is_a_tree_of_the_networks_costs(network, weight):
    # "length" has links of weight 0 (the engine falls back to the search),
    # "time" real weights (the sweep's own predecessors).
    engine = network.hierarchy(weight)
    nodes = network.node_ids
    column = network.column(weight)
    for origin in nodes[:8]:
        tree, plain = engine.tree(origin), network.tree(origin, weight)
        np.testing.assert_allclose(tree.cost, plain.cost, rtol=1e-12)
        assert tree.predecessors[np.flatnonzero(nodes == origin)[0]] == -9999
        for v in np.flatnonzero(np.isfinite(tree.cost)):
            # Every reached node leads back to the origin link by link, along
            # links whose weights sum to its cost, passing no zone.
            hops, at, total = 0, v, 0.0
            while tree.predecessors[at] >= 0:
                row = tree.links[at]
                assert network.target[row] == nodes[at] and network.source[row] == nodes[tree.predecessors[at]]
                total += column[row]
                at, hops = tree.predecessors[at], hops + 1
                assert hops <= len(nodes)
                assert at == np.flatnonzero(nodes == origin)[0] or nodes[at] not in set(network.zones.tolist())
            assert nodes[at] == origin and np.isclose(total, tree.cost[v], rtol=1e-12)


def test_hierarchy_tree_with_a_closed_link_read_first():
    #   b --inf--> c      b comes first in node order, so the closed link is
    #   ^         ^       met before c has any predecessor
    #   1         3
    #   a --------+
    net = routelace.Network.from_arrays(["b", "a", "a"], ["c", "b", "c"], weights={"w": [np.inf, 1.0, 3.0]})
    tree = net.hierarchy("w").tree("a")
    assert tree.cost.tolist() == [1.0, 3.0, 0.0]
    assert tree.predecessors.tolist() == [2, 2, -9999] and tree.links.tolist() == [1, 2, -1]


def test_k_routes_match_networkx_simple_paths():
    # A graph without parallel links or zones, so that NetworkX's simple
    # paths are the same set of routes.
    rng = np.random.default_rng(5)
    edges = {(int(a), int(b)): float(w) for a, b, w in zip(rng.integers(0, 15, 60), rng.integers(0, 15, 60), rng.integers(1, 9, 60)) if a != b}
    tails, heads = zip(*edges)
    net = routelace.Network.from_arrays(np.array(tails) + BIG, np.array(heads) + BIG, weights={"w": list(edges.values())})
    graph = nx.DiGraph()
    graph.add_weighted_edges_from((a + BIG, b + BIG, w) for (a, b), w in edges.items())
    origin, destination = tails[0] + BIG, heads[-1] + BIG
    found = net.k_routes(origin, destination, 8, "w")
    expected = []
    for path in nx.shortest_simple_paths(graph, origin, destination, weight="weight"):
        expected.append(nx.path_weight(graph, path, "weight"))
        if len(expected) == 8:
            break
    assert [r.cost for r in found] == expected
    for route in found:
        check_route(net, route, origin, destination, "w")
        assert len(set(route.nodes.tolist())) == len(route.nodes), "a route with a loop"


def test_isochrone_and_nearest_agree_with_trees(network):
    nodes = network.node_ids
    origins = nodes[:3]
    iso = network.isochrone(origins, [2.0, 5.0], "length", num_thread=2)
    lengths = network.column("length")
    for origin in origins:
        tree = network.tree(origin, "length")
        mine = iso.nodes[iso.nodes["origin"] == origin]
        expected = {v: c for v, c in zip(nodes.tolist(), tree.cost.tolist()) if c <= 5.0}
        assert dict(zip(mine["node"].tolist(), mine["cost"].tolist())) == expected
        assert set(iso.reached(2.0, origin).tolist()) == {v for v, c in expected.items() if c <= 2.0}
        assert ((mine["budget"] == 2.0) == (mine["cost"] <= 2.0)).all()
        links = iso.links[iso.links["origin"] == origin]
        rows = network._link_position(links["link"].to_numpy())
        tail_cost = tree.cost[network._node_index(network.source[rows])]
        np.testing.assert_array_equal(links["cost"].to_numpy(), tail_cost + lengths[rows])
        assert (links["cost"] <= 5.0).all()
    facilities = nodes[[3, 7, 11]]
    nearest = network.nearest(facilities, "length")
    to_each = np.array([network.costs(nodes, np.repeat(f, len(nodes)), "length") for f in facilities])
    np.testing.assert_array_equal(nearest.cost, to_each.min(axis=0))
    found = nearest.facility_position >= 0
    np.testing.assert_array_equal(to_each[nearest.facility_position[found], np.flatnonzero(found)], nearest.cost[found])
    assert nearest.to_frame().loc[facilities[0], "facility"] == facilities[0]
    nothing = network.nearest([], "length")
    assert np.isinf(nothing.cost).all() and nothing.to_frame()["facility"].isna().all()


@pytest.mark.parametrize(
    "pick", [[3, 7, 11], "zones", [3, 3, 7], []], ids=["ordinary", "zones-and-one-more", "listed-twice", "none"]
)
@pytest.mark.parametrize("weight", ["length", "time"])
def test_hierarchy_nearest_matches_the_costs_to_each_facility(network, pick, weight):
    nodes = network.node_ids
    facilities = np.concatenate([network.zones, nodes[[5]]]) if pick == "zones" else nodes[pick]
    nearest = network.hierarchy(weight).nearest(facilities)
    to_each = np.array([network.costs(nodes, np.repeat(f, len(nodes)), weight) for f in facilities]).reshape(
        len(facilities), len(nodes)
    )
    best = to_each.min(axis=0) if len(facilities) else np.full(len(nodes), np.inf)
    np.testing.assert_allclose(nearest.cost, best, rtol=1e-12)
    found = nearest.facility_position >= 0
    assert (found == np.isfinite(best)).all()
    # Between equal costs any facility will do, but it must cost what it says.
    np.testing.assert_allclose(
        to_each[nearest.facility_position[found], np.flatnonzero(found)], nearest.cost[found], rtol=1e-12
    )
    if pick == [3, 3, 7]:
        assert nearest.facility_position[3] == 0


def test_nearest_nodes_match_brute_force(network):
    rng = np.random.default_rng(9)
    # Inside the nodes' extent, beside it, and far away (the grid's stopping
    # bound must hold for points outside it too).
    px = np.concatenate([rng.random(200) * 1.4 - 0.2, [1e6, -1e6, 0.5, 3.0]])
    py = np.concatenate([rng.random(200) * 1.4 - 0.2, [1e6, 0.5, -1e6, -3.0]])
    ids, dist = network.nearest_nodes(px, py, return_dist=True)
    squared = (network.x[None, :] - px[:, None]) ** 2 + (network.y[None, :] - py[:, None]) ** 2
    np.testing.assert_array_equal(ids, network.node_ids[squared.argmin(axis=1)])
    np.testing.assert_allclose(dist, np.sqrt(squared.min(axis=1)))
    assert network.nearest_nodes(px[0], py[0]) == ids[0]


@pytest.mark.parametrize(
    "call, error, match",
    [
        (lambda n: n.route(1, 99, "w"), KeyError, "node 99 is not"),
        (lambda n: n.route(1, 2, "wieght"), KeyError, r"'wieght' is not a weight of the network; it has \['w', 'v'\]"),
        (lambda n: n.skim([1], [2], "w", also=("speed",)), KeyError, "'speed' is not a weight"),
        (lambda n: n.route(1, 2), ValueError, "name the weight"),
        (lambda n: n.route([1], 2, "w"), TypeError, "one node ID"),
        (lambda n: n.costs([1, 2], [2], "w"), ValueError, "equal numbers"),
        (lambda n: n.k_routes(1, 2, -1, "w"), ValueError, "non-negative"),
        (lambda n: n.isochrone(1, -1.0, "w"), ValueError, "non-negative"),
        (lambda n: n.nearest_nodes(0.0, 0.0), ValueError, "no node coordinates"),
        (lambda n: n.hierarchy("nope"), KeyError, "'nope' is not a weight"),
    ],
    ids=["unknown node", "misspelt weight", "unknown also", "weight needed", "list for one", "pair lengths",
         "negative k", "negative budget", "no coordinates", "hierarchy weight"],
)
def test_refused_queries(call, error, match):
    net = routelace.Network.from_arrays([1, 2], [2, 1], weights={"w": [1.0, 1.0], "v": [2.0, 2.0]})
    with pytest.raises(error, match=match):
        call(net)


def test_single_weight_needs_no_name_and_self_route_is_empty():
    net = routelace.Network.from_arrays([1], [2], weights={"w": [4.0]})
    assert net.route(1, 2).cost == 4.0
    same = net.route(2, 2)
    assert same.cost == 0.0 and same.nodes.tolist() == [2] and same.links.tolist() == []


@pytest.mark.parametrize("name", ["dimacs-rome99", "osm-gh-issue13"])
def test_real_networks_agree_with_the_graph_methods(name):
    import pandas as pd
    from pathlib import Path

    folder = Path(__file__).resolve().parents[1] / ".." / "shared" / "data" / name
    if not folder.exists():
        pytest.skip("the shared data is not here")
    # The graph store keeps the first of repeated (from, to) rows; the
    # network keeps all and searches the cheapest, so compare on one each.
    links = pd.read_csv(folder / "links.csv.gz").drop_duplicates(["from", "to"])
    net = routelace.Network.from_frame(links, weights=["length"])
    graph = routelace.GraphAlgorithmInterface()
    graph.add_edges_from_frame(links[["from", "to", "length"]])
    for origin in net.node_ids[:: max(1, len(net.node_ids) // 5)][:5]:
        cost = net.tree(origin, "length").cost
        expected = graph.single_source_cost(int(origin), weight_name="length")
        reached = {int(v): c for v, c in zip(net.node_ids, cost) if np.isfinite(c)}
        assert reached.keys() == set(expected.keys())
        assert all(np.isclose(reached[v], c) for v, c in expected.items())
