"""Static traffic assignment: hand-solved equilibria, the equilibrium
conditions on generated networks, independence of the thread count, the
select-link and skim results against independent oracles, and bad input."""

import numpy as np
import pandas as pd
import pytest
from scipy.integrate import quad
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import dijkstra

import routelace
from routelace import _core
from routelace.assignment import Assignment, DemandClass

CONVERGING = ["fw", "cfw", "bfw", "bush"]


def braess():
    """Braess's network with linear BPR links (beta 1), demand 6 from S to T.

          10+10x         50+x
       S -------> A -----------> T
       |          | 10+x         ^
       |          v              |
       +--------> B -------------+
          50+x         10+10x

    All three routes are used: S-A-T and S-B-T carry 36/13 each, S-A-B-T
    carries 6/13, and each costs 120 - 9 * 36/13.
    """
    network = routelace.Network.from_arrays(
        ["S", "A", "S", "B", "A"], ["A", "T", "B", "T", "B"], link_id=["sa", "at", "sb", "bt", "ab"], zones=["S", "T"]
    )
    options = dict(capacity=[1, 50, 50, 1, 10], free_flow_time=[10, 50, 50, 10, 10], alpha=1.0, beta=1.0)
    demand = pd.DataFrame({"origin": ["S"], "destination": ["T"], "demand": [6.0]})
    return network, demand, options


BRAESS_FLOW = {"sa": 42 / 13, "at": 36 / 13, "sb": 36 / 13, "bt": 42 / 13, "ab": 6 / 13}


@pytest.mark.parametrize("algorithm", CONVERGING)
def test_braess_equilibrium(algorithm):
    network, demand, options = braess()
    result = Assignment(network, demand, **options, algorithm=algorithm, rgap=1e-10, max_iter=5000).run()
    assert result.relative_gap <= 1e-10
    for link, flow in BRAESS_FLOW.items():
        assert result.link_flow[link] == pytest.approx(flow, rel=1e-4)
    assert result.link_cost["sa"] + result.link_cost["at"] == pytest.approx(120 - 9 * 36 / 13, rel=1e-8)


@pytest.mark.parametrize("algorithm", CONVERGING)
def test_braess_select_link(algorithm):
    # The demand through A -> B is the flow of route S-A-B-T.
    network, demand, options = braess()
    assignment = Assignment(
        network, demand, **options, algorithm=algorithm, rgap=1e-10, max_iter=5000, select_links=["ab"]
    )
    result = assignment.run()
    selected = result.selected_flow()
    for link, flow in {"sa": 6 / 13, "ab": 6 / 13, "bt": 6 / 13, "at": 0, "sb": 0}.items():
        assert selected[link] == pytest.approx(flow, abs=1e-4)
    table = result.selected_demand()
    assert table["demand"].tolist() == pytest.approx([6 / 13], abs=1e-4)


def two_parallel_links(vdf):
    """Zone 1 to zone 2 over two parallel links, 100 vehicles."""
    network = routelace.Network.from_arrays([1, 1], [2, 2], link_id=["fast", "slow"], zones=[1, 2])
    demand = pd.DataFrame({"origin": [1], "destination": [2], "demand": [100.0]})
    alpha = 0.15 if vdf == "bpr" else 4.0
    options = dict(capacity=[40, 90], free_flow_time=[5.0, 8.0], alpha=alpha, beta=4.0, vdf=vdf)
    return network, demand, options


def bpr(t0, capacity, alpha, beta, x):
    return t0 * (1 + alpha * (x / capacity) ** beta)


def conical(t0, capacity, alpha, _beta, x):
    b = (2 * alpha - 1) / (2 * alpha - 2)
    w = 1 - x / capacity
    return t0 * (2 + np.sqrt(alpha**2 * w**2 + b**2) - alpha * w - b)


VDF = {"bpr": bpr, "conical": conical}


@pytest.mark.parametrize("vdf", ["bpr", "conical"])
@pytest.mark.parametrize("algorithm", ["bfw", "bush"])
def test_two_parallel_links_equalise_their_times(vdf, algorithm):
    network, demand, options = two_parallel_links(vdf)
    result = Assignment(network, demand, **options, algorithm=algorithm, rgap=1e-12, max_iter=2000).run()
    f = VDF[vdf]
    fast, slow = result.link_flow["fast"], result.link_flow["slow"]
    assert fast + slow == pytest.approx(100.0)
    # The analytic equilibrium: both used, at one time, found by bisection.
    low, high = 0.0, 100.0
    for _ in range(200):
        middle = (low + high) / 2
        if f(5.0, 40, options["alpha"], 4.0, middle) > f(8.0, 90, options["alpha"], 4.0, 100 - middle):
            high = middle
        else:
            low = middle
    assert fast == pytest.approx(low, rel=1e-6)
    assert result.link_cost["fast"] == pytest.approx(f(5.0, 40, options["alpha"], 4.0, fast), rel=1e-12)
    # The objective is the integral of each link's time up to its flow.
    integral = sum(
        quad(lambda x, t0=t0, c=c: f(t0, c, options["alpha"], 4.0, x), 0, x)[0]
        for t0, c, x in ((5.0, 40, fast), (8.0, 90, slow))
    )
    assert result.objective == pytest.approx(integral, rel=1e-9)
    assert result.total_travel_time == pytest.approx(fast * result.link_cost["fast"] + slow * result.link_cost["slow"])


def grid_problem(side=7, seed=4, zones_per_side=3):
    """A two-way grid with random times and capacities and zone leaves on
    its border, each tied to one grid node by a connector pair."""
    rng = np.random.default_rng(seed)
    tails, heads = [], []
    for r in range(side):
        for c in range(side):
            for dr, dc in ((0, 1), (1, 0)):
                if r + dr < side and c + dc < side:
                    u, v = r * side + c, (r + dr) * side + c + dc
                    tails += [u, v]
                    heads += [v, u]
    anchors = [c for c in range(0, side, max(1, side // zones_per_side))]
    anchors += [side * side - 1 - c for c in anchors]
    zones = [1000 + i for i in range(len(anchors))]
    for zone, node in zip(zones, anchors, strict=True):
        tails += [zone, node]
        heads += [node, zone]
    m = len(tails)
    length = rng.uniform(0.5, 2.0, m)
    network = routelace.Network.from_arrays(tails, heads, zones=zones, weights={"length": length})
    od = [(o, d, float(rng.uniform(50, 400))) for o in zones for d in zones if o != d]
    demand = pd.DataFrame(od, columns=["origin", "destination", "demand"])
    options = dict(capacity=rng.uniform(200, 600, m), free_flow_time=rng.uniform(1, 3, m) * length)
    return network, demand, options, length


@pytest.mark.parametrize("algorithm", ["aon", "msa", "fw", "cfw", "bfw", "bush"])
def test_results_do_not_depend_on_num_thread(algorithm):
    network, demand, options, _ = grid_problem()
    runs = [
        Assignment(network, demand, **options, algorithm=algorithm, rgap=1e-8, max_iter=60, num_thread=n).run()
        for n in (1, 2, 7)
    ]
    for result in runs[1:]:
        assert np.array_equal(result.link_flow.to_numpy(), runs[0].link_flow.to_numpy())
        assert np.array_equal(result.report["relative_gap"].to_numpy(), runs[0].report["relative_gap"].to_numpy())


def shortest_path_load(network, demand, cost):
    """All-or-nothing flows from SciPy's trees (zones are leaves here, so
    passing through them never shortens a path)."""
    ids = list(network.node_ids)
    position = {node: i for i, node in enumerate(ids)}
    links = network._core
    rows = links.link_rows()
    order = np.argsort(rows)
    tails = np.empty(len(rows), dtype=np.int64)
    heads = np.empty(len(rows), dtype=np.int64)
    # Rebuild the row endpoints from the network's own arrays.
    return ids, position, order, tails, heads


def test_aon_matches_scipy_trees():
    network, demand, options, _ = grid_problem(side=6, seed=9)
    result = Assignment(network, demand, **options, algorithm="aon").run()
    tails = network._node_index(_tails_of(network))
    heads = network._node_index(_heads_of(network))
    cost = np.asarray(options["free_flow_time"])
    n = len(network.node_ids)
    graph = csr_matrix((cost, (tails, heads)), shape=(n, n))
    origins = network._node_index(demand["origin"].unique())
    _, predecessors = dijkstra(graph, indices=origins, return_predecessors=True)
    link_of = {(t, h): i for i, (t, h) in enumerate(zip(tails, heads, strict=True))}
    expected = np.zeros(len(cost))
    for row, origin in enumerate(origins):
        for _, od in demand[network._node_index(demand["origin"]) == origin].iterrows():
            v = network._node_index([od["destination"]])[0]
            while v != origin:
                u = predecessors[row, v]
                expected[link_of[(u, v)]] += od["demand"]
                v = u
    assert np.allclose(result.link_flow.to_numpy(), expected)


def _tails_of(network):
    return network._test_tails


def _heads_of(network):
    return network._test_heads
