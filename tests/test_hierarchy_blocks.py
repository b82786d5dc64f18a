"""ContractionHierarchy.block_costs and shortest_paths, the batched calls of
a map matcher: every block checked cell for cell against the Dijkstra
cost_matrix of its own starts and ends, every route against shortest_path."""

import random

import numpy as np
import pytest

import routelace
import test_hostile_input as hostile
from test_hierarchy import centroid_fixture, oracle_matrix, same_cells, zoned_graph


def random_blocks(rng, ids, zones, count):
    """(starts, ends, start_counts, end_counts) of `count` blocks, some empty,
    some of ordinary nodes only, some with centroids, unknown IDs and an
    ID on both sides."""
    starts, ends, start_counts, end_counts = [], [], [], []
    for b in range(count):
        rows = rng.sample(ids, rng.choice([0, 1, 3, 8]))
        columns = rng.sample(ids, rng.choice([0, 1, 4, 9]))
        if b % 5 == 1:
            rows += [rng.choice(zones), 31337]
            columns += [rng.choice(zones)]
        if b % 7 == 2 and rows:
            columns.append(rows[0])
        starts += rows
        ends += columns
        start_counts.append(len(rows))
        end_counts.append(len(columns))
    return starts, ends, start_counts, end_counts


@pytest.mark.parametrize("seed", [1, 2, 3])
@pytest.mark.parametrize("num_thread", [1, 3])
def test_every_block_is_its_own_cost_matrix(seed, num_thread):
    g, ids, _, zones = zoned_graph(seed)
    h = g.contraction_hierarchy("length")
    starts, ends, start_counts, end_counts = random_blocks(random.Random(seed), ids, zones, 60)

    cells = h.block_costs(np.array(starts), ends, np.array(start_counts), end_counts, num_thread=num_thread)
    expected, at_start, at_end = [], 0, 0
    for rows, columns in zip(start_counts, end_counts):
        block = oracle_matrix(g, starts[at_start : at_start + rows], ends[at_end : at_end + columns])
        expected.append(block.ravel())
        at_start, at_end = at_start + rows, at_end + columns
    same_cells(cells, np.concatenate(expected))


def test_blocks_on_a_road_network_agree_with_the_whole_matrix():
    """Long runs of blocks between groups of neighbouring nodes, as a trace
    gives them: buckets left by one block must not leak into the next."""
    g = centroid_fixture()
    rng = np.random.default_rng(4)
    n = 400
    ids = rng.permutation(n) + 1000
    edges = [(int(ids[i]), int(ids[(i + d) % n]), {"length": float(rng.uniform(0.5, 9))})
             for i in range(n) for d in (1, 2, 17)]
    g.add_edges(edges + [(v, u, a) for u, v, a in edges[::3]])
    h = g.contraction_hierarchy("length")
    groups = [ids[rng.integers(0, n, rng.integers(1, 12))] for _ in range(120)]
    cells = h.block_costs(np.concatenate(groups[:-1]), np.concatenate(groups[1:]),
                          [len(x) for x in groups[:-1]], [len(x) for x in groups[1:]])
    whole = h.cost_matrix(ids, ids)
    where = {int(node): i for i, node in enumerate(ids)}
    expected = [whole[np.ix_([where[u] for u in a], [where[v] for v in b])].ravel()
                for a, b in zip(groups[:-1], groups[1:])]
    same_cells(cells, np.concatenate(expected))


def test_wide_blocks_agree_with_the_cost_matrix():
    """Blocks too wide for label vectors over the whole graph take buckets
    instead; narrow blocks between them keep their own sweeps."""
    rng = np.random.default_rng(9)
    side = 60  # a 60 x 60 street grid, two-way, with a few one-way streets
    edges = []
    for r in range(side):
        for c in range(side):
            here = r * side + c
            for there in ([here + 1] if c + 1 < side else []) + ([here + side] if r + 1 < side else []):
                edges.append((here, there, {"length": float(rng.uniform(1, 5))}))
                if rng.random() > 0.1:
                    edges.append((there, here, {"length": float(rng.uniform(1, 5))}))
    g = routelace.GraphAlgorithmInterface()
    g.add_edges(edges)
    h = g.contraction_hierarchy("length")
    nodes = np.arange(side * side)
    groups = [rng.choice(nodes, size, replace=False) for size in (700, 700, 3, 650, 5)]
    cells = h.block_costs(np.concatenate(groups[:-1]), np.concatenate(groups[1:]),
                          [len(x) for x in groups[:-1]], [len(x) for x in groups[1:]], num_thread=2)
    expected = [g.cost_matrix(a.tolist(), b.tolist(), weight_name="length").ravel()
                for a, b in zip(groups[:-1], groups[1:])]
    same_cells(cells, np.concatenate(expected))


def test_no_blocks_and_empty_graph(empty_graph):
    h = empty_graph.contraction_hierarchy()
    assert h.block_costs([], [], [], []).shape == (0,)
    same_cells(h.block_costs([5, 5], [5, 6], [2], [2]), np.array([0.0, -1.0, 0.0, -1.0]))


@pytest.mark.parametrize(
    ("starts", "ends", "start_counts", "end_counts", "message"),
    [
        ([1, 2], [4], [2], [1, 0], "differ in length"),
        ([1, 2], [4], [2, -1], [1, 0], "negative"),
        ([1, 2], [4], [1], [1], "add up"),
        ([1], [4], [1, 1], [1, 0], "add up"),
        ([1], [4], [1], [2], "add up"),
        ([1], [4], [2**31 - 1, 2**31 - 1], [1, 0], "add up"),
    ],
    ids=["lengths", "negative", "short", "beyond-starts", "beyond-ends", "huge"],
)
def test_bad_counts_are_refused(starts, ends, start_counts, end_counts, message):
    h = centroid_fixture().contraction_hierarchy("length")
    with pytest.raises(ValueError, match=message):
        h.block_costs(starts, ends, start_counts, end_counts)


@pytest.mark.parametrize(
    "bad",
    [hostile.RaisingLen(), hostile.RaisingGetitem(), [2**40], [hostile.RaisingIndex()], None],
    ids=["len", "getitem", "huge", "index", "none"],
)
def test_hostile_arguments_raise(bad):
    h = centroid_fixture().contraction_hierarchy("length")
    for args in ((bad, [1], [1], [1]), ([1], [1], bad, [1]), ([1], [1], [1], bad)):
        with pytest.raises((RuntimeError, TypeError, ValueError, hostile.Boom)):
            h.block_costs(*args)
    with pytest.raises((RuntimeError, hostile.Boom)):
        h.block_costs([1], [1], [1], [1], num_thread=hostile.RaisingIndex())
    blank = routelace.ContractionHierarchy.__new__(routelace.ContractionHierarchy)
    with pytest.raises(TypeError, match="not initialised"):
        blank.block_costs([1], [1], [1], [1])


# ---------------------------------------------------------------------------
# shortest_paths: many routes in one call


@pytest.mark.parametrize("seed", [1, 2])
def test_shortest_paths_are_the_single_routes(seed):
    g, ids, _, zones = zoned_graph(seed)
    h = g.contraction_hierarchy("length")
    rng = random.Random(seed)
    pairs = [(rng.choice(ids + zones), rng.choice(ids + zones)) for _ in range(150)] + [(ids[0], ids[0])]
    starts, ends = zip(*pairs)
    costs, nodes, offsets = h.shortest_paths(np.array(starts), list(ends))
    assert costs.dtype == np.float64 and nodes.dtype == np.int32 and offsets.dtype == np.int64
    assert len(offsets) == len(pairs) + 1 and offsets[0] == 0 and offsets[-1] == len(nodes)
    for i, (start, end) in enumerate(pairs):
        cost, route = h.shortest_path(start, end)
        assert costs[i] == cost
        assert nodes[offsets[i] : offsets[i + 1]].tolist() == route


def test_shortest_paths_refuse_unknown_nodes_and_unequal_lengths():
    h = centroid_fixture().contraction_hierarchy("length")
    costs, nodes, offsets = h.shortest_paths([], [])
    assert costs.shape == nodes.shape == (0,) and offsets.tolist() == [0]
    with pytest.raises(ValueError, match="node 77 is not in the graph"):
        h.shortest_paths([1, 2, 77], [4, 4, 1])
    with pytest.raises(ValueError, match="differ in length"):
        h.shortest_paths([1, 2], [4])
    for bad in (hostile.RaisingLen(), [2**40], None):
        with pytest.raises((RuntimeError, TypeError, hostile.Boom)):
            h.shortest_paths(bad, [1])
