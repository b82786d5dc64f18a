"""The Dask examples on a LocalCluster of two worker processes: the
distributed zone table equals cost_matrix, distributed matching equals
matching in one process, and a failing block or trace is named on the client."""

import io
import math
import sys
from pathlib import Path

import numpy as np
import pytest

import routelace
import routelace.distributed
from routelace.matching import Matcher

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "examples"))
import distributed_matching  # noqa: E402
import distributed_matrix  # noqa: E402
import map_matching  # noqa: E402
import network  # noqa: E402

HAS_HIERARCHY = hasattr(routelace.GraphAlgorithmInterface, "contraction_hierarchy")


@pytest.fixture(scope="module")
def client():
    from dask.distributed import Client, LocalCluster

    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with Client(cluster) as client:
            client.wait_for_workers(2)
            yield client


@pytest.fixture(scope="module")
def zoned_graph():
    """A generated street grid with four zones joined by connectors and
    declared centroids; returns (graph, zones, street node IDs)."""
    links, nodes = network.generate_road_network(14, 18, seed=4)
    graph = network.build_graph(links)
    streets = nodes["id"].to_numpy()
    rng = np.random.default_rng(4)
    zones = []
    for offset, junction in enumerate(rng.choice(streets, 4, replace=False).tolist()):
        zone = 10_000 + offset
        graph.add_edges([(zone, junction, {"length": 40.0, "time": 5.0}),
                         (junction, zone, {"length": 40.0, "time": 5.0})])
        zones.append(zone)
    graph.set_centroids(zones)
    return graph, zones, streets


def engines():
    yield "dijkstra"
    yield pytest.param("hierarchy", marks=pytest.mark.skipif(not HAS_HIERARCHY, reason="no hierarchy"))


@pytest.mark.parametrize("engine", list(engines()))
@pytest.mark.parametrize(
    "block_size, cut_off, weight",
    [(None, math.inf, "length"), (3, math.inf, "time"), (4, 1500.0, "length"), (1000, math.inf, "")],
)
def test_distributed_table_equals_cost_matrix(client, zoned_graph, engine, block_size, cut_off, weight):
    graph, zones, streets = zoned_graph
    rng = np.random.default_rng(9)
    # Zones and streets on both sides, a repeated start, and an ID the graph
    # does not know; the last block is shorter than the others.
    starts = zones + rng.choice(streets, 9, replace=False).tolist() + [zones[0], 987_654]
    ends = rng.choice(streets, 12, replace=False).tolist() + zones[::-1] + [987_654]
    expected = graph.cost_matrix(starts, ends, cut_off=cut_off, weight_name=weight)
    table = distributed_matrix.distributed_cost_matrix(
        client, graph, starts, ends, cut_off=cut_off, weight_name=weight, engine=engine,
        block_size=block_size)
    assert table.dtype == np.float64 and table.flags.c_contiguous
    if engine == "hierarchy":
        # Shortcuts add a path's links in another order than a search does,
        # which can change the last bits of a cost.
        hierarchy = graph.contraction_hierarchy(weight_name=weight)
        np.testing.assert_array_equal(table, hierarchy.cost_matrix(starts, ends, cut_off=cut_off))
        # A hierarchy built beforehand stands in for the graph.
        again = distributed_matrix.distributed_cost_matrix(client, hierarchy, starts, ends,
                                                           cut_off=cut_off, block_size=block_size)
        np.testing.assert_array_equal(again, table)
        np.testing.assert_allclose(table, expected, rtol=1e-12, atol=0)
    else:
        np.testing.assert_array_equal(table, expected)
    # The table is not trivial: it holds costs, and cut_off or unknown IDs
    # leave cells without one.
    assert (table > 0).sum() > table.size // 3 and (table == -1.0).any()


def test_distributed_table_edges(client, zoned_graph):
    graph, zones, _ = zoned_graph
    empty = distributed_matrix.distributed_cost_matrix(client, graph, [], zones)
    assert empty.shape == (0, len(zones))
    no_ends = distributed_matrix.distributed_cost_matrix(client, graph, zones, [], block_size=2)
    assert no_ends.shape == (len(zones), 0)
    with pytest.raises(ValueError, match="block_size must be at least 1, not 0"):
        distributed_matrix.distributed_cost_matrix(client, graph, zones, zones, block_size=0)
    with pytest.raises(ValueError, match="engine must be one of dijkstra, hierarchy, not 'astar'"):
        distributed_matrix.distributed_cost_matrix(client, graph, zones, zones, engine="astar")


def test_failing_block_is_named_on_the_client(client, zoned_graph):
    graph, zones, streets = zoned_graph
    starts = streets[:10].tolist()
    starts[7] = 2**40  # no 32-bit node ID: cost_matrix refuses it on the worker
    with pytest.raises(distributed_matrix.BlockFailed) as failure:
        distributed_matrix.distributed_cost_matrix(client, graph, starts, zones, block_size=3)
    error = failure.value
    assert "starts[6:9]" in str(error) and str(2**40) in str(error)
    assert (error.first, error.stop, error.start_ids) == (6, 9, starts[6:9])
    assert error.__cause__ is not None
    # The cluster is still usable afterwards.
    table = distributed_matrix.distributed_cost_matrix(client, graph, zones, zones, block_size=3)
    np.testing.assert_array_equal(table, graph.cost_matrix(zones, zones))


@pytest.fixture(scope="module")
def drives():
    links, nodes = network.generate_road_network(12, 12, seed=4)
    matcher = Matcher(map_matching.network_of(links, nodes))
    traces = [map_matching.simulated_drive(links, nodes, seed=k, step_s=(1.0, 10.0, 30.0)[k % 3])[1]
              for k in range(7)]
    return matcher, traces


@pytest.mark.parametrize("batch_size", [None, 1, 3])
def test_distributed_matching_equals_one_process(client, drives, batch_size):
    matcher, traces = drives
    expected = matcher.match_many(traces)
    results = routelace.distributed.match_many(client, matcher, traces, batch_size=batch_size)
    assert len(results) == len(traces)
    for result, alone in zip(results, expected):
        assert len(result.links) > 3
        assert distributed_matching.same_match(result, alone)


def test_bad_trace_is_refused_on_the_client(client, drives):
    matcher, traces = drives
    broken = list(traces)
    broken[3] = broken[3].assign(time=broken[3]["time"][::-1].to_numpy())
    with pytest.raises(ValueError, match="decrease"):
        routelace.distributed.match_many(client, matcher, broken)
    with pytest.raises(ValueError, match="batch_size"):
        routelace.distributed.match_many(client, matcher, traces, batch_size=0)
    assert routelace.distributed.match_many(client, matcher, []) == []


@pytest.mark.parametrize(
    "example, args",
    [
        (distributed_matrix, ["--zones", "40"]),
        pytest.param(distributed_matrix, ["--zones", "40", "--engine", "hierarchy"],
                     marks=pytest.mark.skipif(not HAS_HIERARCHY, reason="no hierarchy")),
        (distributed_matching, ["--traces", "6"]),
    ],
    ids=["table", "table-hierarchy", "matching"],
)
def test_command_lines_check_against_one_process(client, capsys, example, args):
    # A run that disagrees with one process exits with status 1.
    example.main(["--scheduler", client.scheduler.address, "--check", *args])
    assert "one process" in capsys.readouterr().out
