"""The two tree engines of the assignment: Dijkstra and the customizable
hierarchy. On small random networks with zones, ordinary trip ends, equal
costs and zero costs, every all-or-nothing load of either engine is a load
on shortest paths (SciPy's costs), the loads agree where shortest paths are
unique, and both reach the same equilibrium."""

import numpy as np
import pandas as pd
import pytest
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import dijkstra

import routelace
from routelace.assignment import Assignment

ENGINES = ["dijkstra", "customizable"]


def random_zone_network(seed, integer_times, zero_share, nodes=60, links=220, zones=6, ordinary_ends=3):
    """A random strongly-linked digraph (a ring plus random chords) with zone
    leaves tied to random nodes, two zones also linked to each other, and a
    few ordinary nodes as trip ends too.
    Integer times make many paths tie; zero_share of the links cost 0."""
    rng = np.random.default_rng(seed)
    pairs = {(i, (i + 1) % nodes) for i in range(nodes)} | {((i + 1) % nodes, i) for i in range(nodes)}
    while len(pairs) < links:
        u, v = (int(x) for x in rng.integers(0, nodes, 2))
        if u != v:
            pairs.add((u, v))
    tails, heads = (list(side) for side in zip(*sorted(pairs), strict=True))
    zone_ids = [1000 + z for z in range(zones)]
    for zone in zone_ids:
        for anchor in rng.choice(nodes, 2, replace=False):
            tails += [zone, int(anchor)]
            heads += [int(anchor), zone]
    # A direct link between two zones: only their own trips may use it.
    tails += [zone_ids[0], zone_ids[1]]
    heads += [zone_ids[1], zone_ids[0]]
    m = len(tails)
    times = rng.integers(1, 6, m).astype(float) if integer_times else rng.uniform(0.5, 3.0, m)
    times[rng.random(m) < zero_share] = 0.0
    ends = zone_ids + [int(v) for v in rng.choice(nodes, ordinary_ends, replace=False)]
    network = routelace.Network.from_arrays(tails, heads, zones=zone_ids)
    od = [(o, d, float(rng.integers(10, 100))) for o in ends for d in ends if o != d]
    demand = pd.DataFrame(od, columns=["origin", "destination", "demand"])
    options = dict(capacity=rng.uniform(50, 300, m), free_flow_time=times, trip_ends=ends)
    return network, demand, options, (network._node_index(tails), network._node_index(heads))


def shortest_costs(network, rows, times, origins):
    """SciPy's costs from each origin, with zones other than the origin as
    dead ends (their out-links removed from that origin's graph)."""
    tails, heads = rows
    n = len(network.node_ids)
    zone = np.zeros(n, dtype=bool)
    zone[network._node_index(network.zones)] = True
    out = {}
    for origin in origins:
        keep = ~zone[tails] | (tails == origin)
        # Zero-cost links must stay links: SciPy drops explicit zeros of a
        # sparse matrix, so they get the smallest positive cost instead.
        cost = np.where(times[keep] == 0.0, 1e-300, times[keep])
        graph = csr_matrix((cost, (tails[keep], heads[keep])), shape=(n, n))
        out[origin] = dijkstra(graph, indices=origin)
    return out


def aon(network, demand, options, engine, **extra):
    return Assignment(network, demand, **options, algorithm="aon", engine=engine, **extra).run()


def assert_shortest_path_load(network, demand, options, rows, flow):
    """flow carries every OD pair's demand from its origin to its destination
    (conservation at every node), leaves each zone only with the demand that
    starts there, and costs in all what every pair's shortest path costs:
    together, every vehicle travels a shortest path."""
    tails, heads = rows
    times = np.asarray(options["free_flow_time"])
    n = len(network.node_ids)
    origin = network._node_index(demand["origin"])
    destination = network._node_index(demand["destination"])
    amount = demand["demand"].to_numpy()
    net_out = np.bincount(tails, flow, n) - np.bincount(heads, flow, n)
    expected = np.bincount(origin, amount, n) - np.bincount(destination, amount, n)
    assert np.allclose(net_out, expected)
    zone = np.zeros(n, dtype=bool)
    zone[network._node_index(network.zones)] = True
    leaving_zones = np.bincount(tails[zone[tails]], flow[zone[tails]], n)
    starting = np.bincount(origin, amount, n)
    assert np.allclose(leaving_zones[zone], starting[zone])
    costs = shortest_costs(network, rows, times, np.unique(origin))
    best = sum(a * costs[o][d] for o, d, a in zip(origin, destination, amount, strict=True))
    assert flow @ times == pytest.approx(best, rel=1e-12, abs=1e-9)


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize(
    "integer_times, zero_share",
    [(True, 0.0), (True, 0.25), (False, 0.25)],
    ids=["ties", "ties-and-zero-costs", "zero-costs"],
)
@pytest.mark.parametrize("seed", [1, 2, 3])
def test_every_load_travels_shortest_paths(engine, integer_times, zero_share, seed):
    network, demand, options, rows = random_zone_network(seed, integer_times, zero_share)
    result = aon(network, demand, options, engine)
    assert_shortest_path_load(network, demand, options, rows, result.link_flow.to_numpy())


@pytest.mark.parametrize("seed", [4, 5, 6])
def test_engines_load_the_same_unique_paths(seed):
    network, demand, options, _ = random_zone_network(seed, integer_times=False, zero_share=0.0)
    flows = [aon(network, demand, options, engine).link_flow.to_numpy() for engine in ENGINES]
    assert np.allclose(flows[0], flows[1], rtol=1e-12, atol=1e-9)


def test_engines_agree_on_select_link_results():
    network, demand, options, _ = random_zone_network(4, integer_times=False, zero_share=0.0)
    chosen = list(network.link_ids[::7])
    results = [aon(network, demand, options, engine, select_links=chosen) for engine in ENGINES]
    assert results[0].selected_flow().abs().sum() > 0
    assert np.allclose(results[0].selected_flow().to_numpy(), results[1].selected_flow().to_numpy(), atol=1e-9)
    tables = [r.selected_demand()["demand"].to_numpy() for r in results]
    assert np.allclose(tables[0], tables[1], atol=1e-9)


def test_engines_reach_the_bush_equilibrium():
    # Positive free-flow times make every link's time strictly increasing, so
    # the equilibrium's link flows are unique although many paths tie; the
    # bush method's solution at a gap near 1e-11 stands for it.
    network, demand, options, _ = random_zone_network(8, integer_times=True, zero_share=0.0)
    best = Assignment(network, demand, **options, algorithm="bush", rgap=1e-11, max_iter=3000).run()
    assert best.relative_gap <= 1e-11
    total = demand["demand"].sum()
    for engine in ENGINES:
        result = Assignment(network, demand, **options, rgap=1e-5, max_iter=3000, engine=engine).run()
        assert result.relative_gap <= 1e-5
        assert result.objective == pytest.approx(best.objective, rel=2e-6)
        assert np.allclose(result.link_flow.to_numpy(), best.link_flow.to_numpy(), rtol=0, atol=2e-4 * total)


def test_customizable_results_do_not_depend_on_num_thread():
    network, demand, options, _ = random_zone_network(9, integer_times=True, zero_share=0.2, nodes=300, links=1000)
    runs = [
        Assignment(network, demand, **options, rgap=1e-8, max_iter=40, num_thread=n, engine="customizable").run()
        for n in (1, 2, 7)
    ]
    for result in runs[1:]:
        assert np.array_equal(result.link_flow.to_numpy(), runs[0].link_flow.to_numpy())
        assert np.array_equal(result.report["relative_gap"].to_numpy(), runs[0].report["relative_gap"].to_numpy())


def test_unreachable_pairs_are_found_by_either_engine():
    # Zone 1001 only sends: nothing reaches it.
    network = routelace.Network.from_arrays([1000, 1, 2, 1001], [1, 2, 1, 2], zones=[1000, 1001])
    demand = pd.DataFrame({"origin": [1000], "destination": [1001], "demand": [5.0]})
    for engine in ENGINES:
        with pytest.raises(ValueError, match="no path from 1000 to 1001"):
            Assignment(network, demand, capacity=10.0, free_flow_time=1.0, engine=engine)


@pytest.mark.parametrize("engine", ["hierarchy", "", None])
def test_unknown_engine_is_refused(engine):
    network, demand, options, _ = random_zone_network(1, True, 0.0)
    with pytest.raises(ValueError, match="unknown engine"):
        Assignment(network, demand, **options, engine=engine)
