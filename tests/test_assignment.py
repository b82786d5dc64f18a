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


@pytest.mark.parametrize("algorithm", ["fw", "cfw", "bfw"])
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
    network._test_rows = (network._node_index(tails), network._node_index(heads))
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


def test_aon_matches_scipy_trees():
    network, demand, options, _ = grid_problem(side=6, seed=9)
    result = Assignment(network, demand, **options, algorithm="aon").run()
    tails, heads = network._test_rows
    cost = np.asarray(options["free_flow_time"])
    n = len(network.node_ids)
    graph = csr_matrix((cost, (tails, heads)), shape=(n, n))
    link_of = {(t, h): i for i, (t, h) in enumerate(zip(tails, heads, strict=True))}
    expected = np.zeros(len(cost))
    origin_index = network._node_index(demand["origin"])
    destination_index = network._node_index(demand["destination"])
    _, predecessors = dijkstra(graph, indices=np.unique(origin_index), return_predecessors=True)
    rows = {origin: row for row, origin in enumerate(np.unique(origin_index))}
    for origin, v, amount in zip(origin_index, destination_index, demand["demand"], strict=True):
        while v != origin:
            u = predecessors[rows[origin], v]
            expected[link_of[(u, v)]] += amount
            v = u
    assert np.allclose(result.link_flow.to_numpy(), expected)
    assert result.iterations == 1


@pytest.mark.parametrize("algorithm", ["bfw", "bush"])
def test_every_reported_gap_matches_scipy_shortest_paths(algorithm):
    """Loads after the first start from the trees of the one before: the
    gap of each iteration must still rest on the true shortest costs."""
    network, demand, options, _ = grid_problem(side=6, seed=5)
    tails, heads = network._test_rows
    n = len(network.node_ids)
    origins = network._node_index(demand["origin"])
    destinations = network._node_index(demand["destination"])
    ends = np.unique(origins)
    row = np.searchsorted(ends, origins)
    for iterations in range(1, 9):
        result = Assignment(network, demand, **options, algorithm=algorithm, rgap=0.0, max_iter=iterations).run()
        flow, cost = result.link_flow.to_numpy(), result.link_cost.to_numpy()
        shortest = dijkstra(csr_matrix((cost, (tails, heads)), shape=(n, n)), indices=ends)[row, destinations]
        experienced = float(flow @ cost)
        gap = (experienced - float(demand["demand"].to_numpy() @ shortest)) / experienced
        assert result.relative_gap == pytest.approx(gap, rel=1e-9, abs=1e-13)


def test_skim_follows_the_final_shortest_paths():
    network, demand, options, length = grid_problem(side=6, seed=2)
    result = Assignment(network, demand, **options, rgap=1e-6).run()
    skim = result.skim(also=("length",))
    tails, heads = network._test_rows
    n = len(network.node_ids)
    cost = result.link_cost.to_numpy()
    ends = network._node_index(skim.index.get_level_values("origin").unique())
    expected = dijkstra(csr_matrix((cost, (tails, heads)), shape=(n, n)), indices=ends)[:, ends]
    assert np.allclose(skim["cost"].to_numpy().reshape(len(ends), len(ends)), expected)
    # The length along a path of equal cost is at least the length-shortest one.
    shortest_length = dijkstra(csr_matrix((length, (tails, heads)), shape=(n, n)), indices=ends)[:, ends]
    assert (skim["length"].to_numpy().reshape(len(ends), len(ends)) >= shortest_length - 1e-9).all()


def test_classes_meet_their_own_equilibrium_conditions():
    """Cars ignore the toll on the fast link, trucks (2 pce) pay 3 per unit:
    every class uses only links of its least generalized cost."""
    network = routelace.Network.from_arrays([1, 1, 1], [2, 2, 2], link_id=["tolled", "free", "long"], zones=[1, 2])
    od = pd.DataFrame({"origin": [1], "destination": [2], "demand": [60.0]})
    classes = [DemandClass(od, name="car"), DemandClass(od.assign(demand=30.0), name="truck", pce=2.0, toll_factor=3.0)]
    toll = np.array([1.0, 0.0, 0.0])
    assignment = Assignment(
        network, classes, capacity=[50, 40, 80], free_flow_time=[4.0, 5.0, 7.0], toll=toll, rgap=1e-9, max_iter=5000
    )
    result = assignment.run()
    assert result.class_flow.sum().to_dict() == pytest.approx({"car": 60.0, "truck": 30.0})
    assert result.link_flow.to_numpy() == pytest.approx(result.class_flow.to_numpy() @ [1.0, 2.0])
    for name, factor in (("car", 0.0), ("truck", 3.0)):
        generalized = result.link_cost.to_numpy() + factor * toll
        used = result.class_flow[name].to_numpy() > 1e-3
        assert generalized[used].max() - generalized.min() < 1e-5
    assert result.class_flow.loc["tolled", "truck"] < result.class_flow.loc["tolled", "car"]


BAD_INPUT = {
    "demand from a non-zone": (dict(demand=dict(origin=[3])), "origin 3 is not a trip end"),
    "demand to an unknown node": (dict(demand=dict(destination=[99])), "99"),
    "negative demand": (dict(demand=dict(demand=[-1.0])), "demand -1.0 from 1 to 2"),
    "NaN demand": (dict(demand=dict(demand=[np.nan])), "must be finite"),
    "zero capacity": (dict(capacity=[0.0, 10.0, 10.0]), "link 'a' has zero capacity and a positive beta"),
    "capacity per link": (dict(capacity=[1.0, 2.0]), "capacity must be a number or hold one value per link"),
    "negative time": (dict(free_flow_time=[1.0, -1.0, 1.0]), "free_flow_time of link 'b'"),
    "unknown algorithm": (dict(algorithm="tapas"), "unknown algorithm 'tapas'"),
    "unknown vdf": (dict(vdf="akcelik"), "unknown vdf 'akcelik'"),
    "conical alpha": (dict(vdf="conical", alpha=0.5), "alpha above 1"),
    "select a missing link": (dict(select_links=["zz"]), "link 'zz' is not a link"),
    "unreachable pair": (dict(demand=dict(origin=[2], destination=[1])), "no path from 2 to 1"),
    "class name twice": (dict(demand="twice"), "distinct names"),
    "select link with bush": (dict(select_links=["a"], algorithm="bush"), "link-based algorithm"),
}


@pytest.mark.parametrize("change, message", BAD_INPUT.values(), ids=BAD_INPUT.keys())
def test_bad_input_raises_value_error_naming_the_item(change, message):
    #   1 --a--> 3 --b--> 2, and 1 --c--> 2: zones 1 and 2, one way only.
    network = routelace.Network.from_arrays([1, 3, 1], [3, 2, 2], link_id=["a", "b", "c"], zones=[1, 2])
    od = {"origin": [1], "destination": [2], "demand": [5.0]}
    options = dict(capacity=[10.0, 10.0, 10.0], free_flow_time=[1.0, 1.0, 3.0])
    change = dict(change)
    if change.get("demand") == "twice":
        change["demand"] = [DemandClass(pd.DataFrame(od)), DemandClass(pd.DataFrame(od))]
    elif "demand" in change:
        change["demand"] = pd.DataFrame({**od, **change["demand"]})
    arguments = {"demand": pd.DataFrame(od), **options, **change}
    with pytest.raises(ValueError, match=message.replace("(", r"\(")):
        Assignment(network, **arguments)


def test_dense_matrix_demand_equals_the_long_table():
    network, demand, options, _ = grid_problem(side=5, seed=3)
    zones = sorted(demand["origin"].unique())
    matrix = demand.pivot(index="origin", columns="destination", values="demand").reindex(index=zones, columns=zones)
    long = Assignment(network, demand, **options, rgap=1e-6).run()
    dense = Assignment(network, matrix.fillna(0.0).to_numpy(), **options, trip_ends=zones, rgap=1e-6).run()
    labelled = Assignment(network, matrix.fillna(0.0), **options, rgap=1e-6).run()
    assert np.array_equal(long.link_flow.to_numpy(), dense.link_flow.to_numpy())
    assert np.array_equal(long.link_flow.to_numpy(), labelled.link_flow.to_numpy())


def test_uninitialised_and_inconsistent_native_objects_raise():
    blank = _core.AssignmentCore.__new__(_core.AssignmentCore)
    with pytest.raises(TypeError):
        blank.report()
    network = routelace.Network.from_arrays([0], [1], zones=[0, 1])
    good = (np.array([0], np.int32), np.array([0, 1]), np.array([1], np.int32), np.array([1.0]), 1.0, np.zeros(1))
    args = (network._core, [1.0], [1.0], [0.15], [4.0], "bpr")
    for broken, message in (
        ((good[0], np.array([0, 2]), *good[2:]), "destination_begin"),
        ((np.array([7], np.int32), *good[1:]), "origin index"),
        ((*good[:3], np.array([-1.0]), *good[4:]), "non-negative"),
        ((*good[:4], 0.0, good[5]), "pce"),
        (good[:3], "a demand class is"),
    ):
        with pytest.raises(ValueError, match=message):
            _core.AssignmentCore(*args, [broken], None, "bfw", 1)
    core = _core.AssignmentCore(*args, [good], None, "bfw", 1)
    with pytest.raises(IndexError):
        core.class_flow(3)
    with pytest.raises(ValueError, match="no links were selected"):
        core.selected_flow(0)


def test_assignment_example_runs_without_the_data(tmp_path):
    import sys
    from pathlib import Path

    sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "examples"))
    import assignment as example

    result = example.main(["--generated", "--figure", str(tmp_path / "loaded.png")])
    assert result.relative_gap <= 1e-10
    assert (tmp_path / "loaded.png").stat().st_size > 10_000


def test_a_running_assignment_refuses_other_calls():
    import threading

    network, demand, options, _ = grid_problem(side=30, seed=1, zones_per_side=8)
    assignment = Assignment(network, demand, **options, rgap=0.0, max_iter=300)
    worker = threading.Thread(target=assignment.run)
    worker.start()
    refused = False
    while worker.is_alive() and not refused:
        try:
            assignment._core.report()
        except ValueError as error:
            refused = "running" in str(error)
    worker.join()
    assert refused
    assert assignment.result is not None and assignment.result.iterations == 300
