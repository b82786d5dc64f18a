"""routelace.distributed and the Dask examples on a LocalCluster of two worker
processes: the distributed skim equals the network's skim in one process,
distributed matching equals matching in one process, and a failing chunk or
trace is named on the client."""

import io
import pickle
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

@pytest.fixture(scope="module")
def client():
    from dask.distributed import Client, LocalCluster

    # ":0": a free port for the scheduler's HTTP server, which starts even
    # without a dashboard, whoever holds 8787 on a shared machine.
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0") as cluster:
        with Client(cluster) as client:
            client.wait_for_workers(2)
            yield client


@pytest.fixture
def examples_kept():
    """Client.upload_file imports the file on the scheduler too, which runs in
    this process: the example modules are then executed again from a scratch
    copy, with the paths they derive from their own location. Put them back
    as they were for the tests that follow."""
    saved = [(name, sys.modules[name], dict(vars(sys.modules[name])))
             for name in ("map_matching", "distributed_matching") if name in sys.modules]
    yield
    for name, module, namespace in saved:
        vars(module).clear()
        vars(module).update(namespace)
        sys.modules[name] = module


@pytest.fixture(scope="module")
def zoned_network():
    """A generated street grid with 64-bit node IDs, four zones joined to it
    by connectors, a parallel link beside one connector of each zone, and an
    island of two nodes that nothing reaches; returns (network, zones,
    street IDs, island)."""
    links, nodes = network.generate_road_network(14, 18, seed=4)
    shift = 2**40
    streets = nodes["id"].to_numpy() + shift
    rng = np.random.default_rng(4)
    source, target = (links["from"] + shift).tolist(), (links["to"] + shift).tolist()
    length, time = links["length"].tolist(), links["time"].tolist()
    zones = [shift - 1 - offset for offset in range(4)]
    for zone, junction in zip(zones, rng.choice(streets, 4, replace=False).tolist()):
        for tail, head, metres in ((zone, junction, 40.0), (junction, zone, 40.0), (zone, junction, 30.0)):
            source.append(tail)
            target.append(head)
            length.append(metres)
            time.append(100.0 - metres)
    island = [shift * 2, shift * 2 + 1]
    source += island
    target += island[::-1]
    length += [5.0, 5.0]
    time += [1.0, 1.0]
    built = routelace.Network.from_arrays(source, target, weights={"length": length, "time": time}, zones=zones)
    return built, zones, streets, island


@pytest.mark.parametrize(
    "chunk_size, weight, also",
    [(None, "length", ("time",)), (3, "time", ("length", "time")), (1000, "length", ()), (1, "time", "length")],
    ids=["default-chunks", "chunks-of-3", "one-chunk", "chunks-of-1"],
)
def test_distributed_skim_equals_one_process(client, zoned_network, chunk_size, weight, also):
    net, zones, streets, island = zoned_network
    rng = np.random.default_rng(9)
    # Zones and streets on both sides, a repeated origin, and the island,
    # which reaches nothing else; the last chunk is shorter than the others.
    origins = zones + rng.choice(streets, 9, replace=False).tolist() + [zones[0], island[0]]
    destinations = rng.choice(streets, 12, replace=False).tolist() + zones[::-1] + [island[1]]
    expected = net.skim(origins, destinations, weight, also=also)
    found = routelace.distributed.skim(client, net, origins, destinations, weight, also=also, chunk_size=chunk_size)
    assert isinstance(found, routelace.Skim) and found.weight == weight
    np.testing.assert_array_equal(found.origins, expected.origins)
    np.testing.assert_array_equal(found.destinations, expected.destinations)
    np.testing.assert_array_equal(found.cost, expected.cost)
    assert found.sums.keys() == expected.sums.keys()
    for name in expected.sums:
        np.testing.assert_array_equal(found.sums[name], expected.sums[name])
    # The table is not trivial: it holds costs, and the island leaves cells without one.
    assert np.isfinite(found.cost).sum() > found.cost.size // 2 and np.isinf(found.cost).any()
    assert found.frame().shape == (len(origins), len(destinations))


def cached_engines():
    """Runs on a worker: the identities of the hierarchy engines it keeps."""
    return sorted(id(engine) for engine in routelace.distributed._engines.values())


def test_hierarchy_engine_is_contracted_once_on_each_worker(client, zoned_network):
    net, zones, streets, _ = zoned_network
    engine = net.hierarchy("time")
    origins = streets[:20]
    found = routelace.distributed.skim(client, engine, origins, zones, also=["length"], chunk_size=4)
    expected = engine.skim(origins, zones, also=["length"])
    np.testing.assert_array_equal(found.cost, expected.cost)
    np.testing.assert_array_equal(found.sums["length"], expected.sums["length"])
    kept = client.run(cached_engines)
    assert sum(map(len, kept.values())) >= 1
    # The same network again, even as another copy: no worker contracts again.
    copy = pickle.loads(pickle.dumps(net)).hierarchy("time")
    again = routelace.distributed.skim(client, copy, origins, zones, chunk_size=4)
    np.testing.assert_array_equal(again.cost, engine.skim(origins, zones).cost)
    assert client.run(cached_engines) == kept
    # Other networks: the workers keep a bounded number of engines.
    for weight in ("length", "time"):
        other = routelace.Network.from_arrays([1, 2], [2, 1], weights={weight: [1.0, 2.0]})
        routelace.distributed.skim(client, other.hierarchy(weight), [1, 2], [1, 2])
    assert max(map(len, client.run(cached_engines).values())) <= routelace.distributed.KEPT_ENGINES


def test_progress_is_reported_as_chunks_arrive(client, zoned_network, capsys):
    net, zones, streets, _ = zoned_network
    calls = []
    found = routelace.distributed.skim(client, net, streets[:10], zones, "length", chunk_size=3,
                                       progress=lambda done, total: calls.append((done, total)))
    assert [total for _, total in calls] == [10] * 4
    done = [done for done, _ in calls]
    assert done == sorted(done) and done[-1] == 10
    assert sorted(np.diff([0, *done]).tolist()) == [1, 3, 3, 3]
    capsys.readouterr()
    again = routelace.distributed.skim(client, net, streets[:10], zones, "length", progress=True)
    assert "100% Completed" in capsys.readouterr().out
    np.testing.assert_array_equal(again.cost, found.cost)


def test_empty_sides_and_refused_arguments(client, zoned_network):
    net, zones, _, _ = zoned_network
    skim = routelace.distributed.skim
    empty = skim(client, net, [], zones, "length", also=["time"])
    assert empty.cost.shape == empty.sums["time"].shape == (0, len(zones))
    assert skim(client, net, zones, [], "length").cost.shape == (len(zones), 0)
    for bad in (0, -1, True, 2.5):
        with pytest.raises(ValueError, match="chunk_size must be an integer of at least 1"):
            skim(client, net, zones, zones, "length", chunk_size=bad)
    with pytest.raises(KeyError, match="987654"):
        skim(client, net, [*zones, 987_654], zones, "length")
    with pytest.raises(KeyError, match="987654"):
        skim(client, net, zones, [987_654], "length")
    with pytest.raises(KeyError, match=r"'lenght' is not a weight of the network; it has \['length', 'time'\]"):
        skim(client, net, zones, zones, "lenght")
    with pytest.raises(KeyError, match="'toll'"):
        skim(client, net, zones, zones, "length", also=["toll"])


def test_failing_chunk_is_named_and_the_cluster_stays_usable(zoned_network, monkeypatch):
    from dask.distributed import Client, LocalCluster

    net, zones, streets, _ = zoned_network
    doomed = streets[7]
    run_chunk = routelace.distributed._ChunkTask.__call__

    def fail_on_doomed(task, network, origins):
        if doomed in origins.tolist():
            raise MemoryError("worker out of memory")
        return run_chunk(task, network, origins)

    # In-process workers run the patched task.
    monkeypatch.setattr(routelace.distributed._ChunkTask, "__call__", fail_on_doomed)
    # ":0" as above.
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=False, dashboard_address=":0") as cluster:
        with Client(cluster) as local:
            with pytest.raises(MemoryError, match="worker out of memory") as failure:
                routelace.distributed.skim(local, net, streets[:10], zones, "length", chunk_size=3)
            assert "while skimming origins[6:9] on a worker" in failure.value.__notes__
            found = routelace.distributed.skim(local, net, streets[10:20], zones, "length", chunk_size=3)
            np.testing.assert_array_equal(found.cost, net.skim(streets[10:20], zones, "length").cost)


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
        (distributed_matrix, ["--zones", "40", "--engine", "hierarchy"]),
        (distributed_matching, ["--traces", "6"]),
    ],
    ids=["table", "table-hierarchy", "matching"],
)
def test_command_lines_check_against_one_process(client, capsys, examples_kept, example, args):
    # A run that disagrees with one process exits with status 1.
    example.main(["--scheduler", client.scheduler.address, "--check", *args])
    assert "one process" in capsys.readouterr().out
