"""The customizable hierarchy on a road-like grid, deep enough for what small
random graphs miss: lower lists of very different lengths (partial updates),
tables with many targets (buckets that most targets share and buckets that
few do), and cost-only point queries beside the routes they must agree with.
SciPy's Dijkstra is the oracle."""

import math

import numpy as np
import pandas as pd
import pytest

import routelace
from test_customizable import metric_bytes
from test_hierarchy import same_cells

sparse = pytest.importorskip("scipy.sparse")
csgraph = pytest.importorskip("scipy.sparse.csgraph")

INF = math.inf
SIDE = 36


def grid_links(seed):
    """A SIDE x SIDE grid of two-way streets, one-way diagonals and a few
    parallel links, with ties, zeros and closed links (inf).

        0 -- 1 -- 2 ...      every "--" and "|" both ways,
        |  \\ |  \\ |          every "\\" one way, down the grid
        36 - 37 - 38 ...
    """
    rng = np.random.default_rng(seed)
    cell = np.arange(SIDE * SIDE).reshape(SIDE, SIDE)
    across = (cell[:, :-1].ravel(), cell[:, 1:].ravel())
    down = (cell[:-1, :].ravel(), cell[1:, :].ravel())
    diagonal = (cell[:-1, :-1].ravel(), cell[1:, 1:].ravel())
    tail = np.concatenate([across[0], across[1], down[0], down[1], diagonal[0]])
    head = np.concatenate([across[1], across[0], down[1], down[0], diagonal[1]])
    twins = rng.choice(len(tail), 80, replace=False)
    tail, head = np.concatenate([tail, tail[twins]]), np.concatenate([head, head[twins]])
    weight = rng.choice([0.0, 1.0, 1.0, 2.0, 2.5, 4.0, INF], len(tail), p=[0.05, 0.3, 0.2, 0.2, 0.1, 0.13, 0.02])
    x, y = (cell % SIDE).ravel() + rng.random(SIDE * SIDE) * 0.1, (cell // SIDE).ravel() * 1.0
    return tail, head, weight, x, y


def oracle(tail, head, weight, starts):
    """Costs from each start to every node; a closed link is no link."""
    kept = pd.DataFrame({"tail": tail, "head": head, "weight": weight})
    kept = kept[np.isfinite(kept.weight) & (kept.tail != kept.head)].groupby(["tail", "head"]).weight.min()
    tails, heads = kept.index.get_level_values(0), kept.index.get_level_values(1)
    matrix = sparse.csr_matrix((kept.to_numpy(), (tails, heads)), shape=(SIDE * SIDE, SIDE * SIDE))
    return csgraph.dijkstra(matrix, indices=np.asarray(starts))


@pytest.fixture(scope="module")
def grid():
    tail, head, weight, x, y = grid_links(5)
    net = routelace.Network.from_arrays(tail, head, weights={"w": weight}, node_ids=np.arange(SIDE * SIDE), x=x, y=y)
    return net, net.customizable_hierarchy(num_thread=2), tail, head, weight


def test_tables_points_and_routes_match_dijkstra(grid):
    net, topology, tail, head, weight = grid
    h = topology.customize("w")
    rng = np.random.default_rng(1)
    starts, ends = rng.choice(SIDE * SIDE, 120, replace=False), rng.choice(SIDE * SIDE, 500, replace=False)
    expected = oracle(tail, head, weight, starts)
    same_cells(h.cost_matrix(starts, ends), expected[:, ends])
    same_cells(h.cost_matrix(starts, ends, num_thread=3), expected[:, ends])
    pair_ends = ends[:120]
    same_cells(h.pair_costs(starts, pair_ends), expected[np.arange(120), pair_ends])
    for row, (start, end) in enumerate(zip(starts[:60].tolist(), pair_ends[:60].tolist())):
        cost = h.shortest_path_cost(start, end)
        assert cost == pytest.approx(expected[row, end], rel=1e-9) or cost == expected[row, end] == INF
        route_cost, nodes, links = h.shortest_path_links(start, end)
        assert route_cost == cost
        if cost < INF:
            assert list(tail[links]) == list(nodes[:-1]) and list(head[links]) == list(nodes[1:])
            assert weight[links].sum() == pytest.approx(cost, rel=1e-9)


@pytest.mark.parametrize("change", ["heavier", "lighter", "closed", "mixed"])
def test_update_rounds_equal_full_customizations(grid, change):
    net, topology, tail, head, weight = grid
    weight = weight.copy()
    h = topology.customize(weight)
    rng = np.random.default_rng(len(change))
    for _ in range(4):
        links = rng.choice(len(weight), 60, replace=False)
        new = {
            "heavier": weight[links] * 3.0 + 1.0,
            "lighter": weight[links] * 0.25,
            "closed": np.full(60, INF),
            "mixed": rng.choice([0.0, 0.5, 1.0, 9.0, INF], 60),
        }[change]
        h.update(links, new)
        weight[links] = new
        assert metric_bytes(h) == metric_bytes(topology.customize(weight))
    starts = rng.choice(SIDE * SIDE, 40, replace=False)
    same_cells(h.cost_matrix(starts, np.arange(SIDE * SIDE)), oracle(tail, head, weight, starts))


@pytest.mark.parametrize("num_thread", [2, 7])
def test_threads_give_the_same_metric(grid, num_thread):
    net, topology, tail, head, weight = grid
    assert metric_bytes(topology.customize("w", num_thread=num_thread)) == metric_bytes(topology.customize("w"))
