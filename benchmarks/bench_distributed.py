"""Zone tables and map matching on a Dask LocalCluster beside one process.

On dimacs-ny from the data folder (else a generated city grid):
  * a zones x zones skim (default 2,000 random nodes as zones, weight
    "length"): Network.skim in this process with 1 and 2 threads, then
    routelace.distributed.skim on LocalClusters of 1 and 2 worker processes
    (one thread each). The Dask times include scattering the network and
    the workers' unpickling, not the cluster's start-up;
  * map matching of simulated drives of up to 3 km (lengths in metres from
    the coordinates): Matcher.match in this process, then
    examples/distributed_matching.py on 1 and 2 worker processes, once the
    network has been sent and each worker has built its matcher (that time
    is printed apart).
Every distributed result is checked against the one-process result. Ratios
are one-process time over the distributed time (above 1: Dask is faster).

    python benchmarks/bench_distributed.py [--zones 2000] [--traces 2000] [--trip-length 3000] [--hierarchy]
                                           [--skip-table] [--skip-matching]
"""

import argparse
import os
import sys
import time
from pathlib import Path

import numpy as np

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "examples"))

import distributed_matching  # noqa: E402
import distributed_matrix  # noqa: E402
from network import load_network  # noqa: E402

import routelace  # noqa: E402

SEED = 20240601


def timed(call):
    began = time.perf_counter()
    result = call()
    return result, time.perf_counter() - began


def on_cluster(workers, work):
    """Run work(client) on a fresh LocalCluster of worker processes with one
    thread each; returns work's result."""
    client, cluster = distributed_matrix.start_client(None, workers)
    try:
        client.wait_for_workers(workers)
        return work(client)
    finally:
        client.close()
        cluster.close()


def bench_table(zones_wanted, with_hierarchy):
    folder = REPO.parent / "shared" / "data" / "dimacs-ny"
    if (folder / "links.csv.gz").is_file():
        name, (net, took) = "dimacs-ny", timed(lambda: routelace.io.read_network_folder(folder))
    else:
        from network import generate_road_network

        links, nodes = generate_road_network(120, 160, seed=1)
        name = "generated 120 x 160 grid"
        net, took = timed(lambda: routelace.Network.from_frame(links, nodes, x="lon", y="lat"))
    zones = np.random.default_rng(SEED).choice(net.node_ids, size=min(zones_wanted, net.node_count), replace=False)
    print(f"table: {name}, {net.link_count:,} links (network read in {took:.1f} s), "
          f"{len(zones)} x {len(zones)} zones, weight length")

    alone = {}
    for threads in (1, 2):
        table, alone[threads] = timed(lambda: net.skim(zones, zones, "length", num_thread=threads))
        print(f"  Network.skim, one process, num_thread={threads}: {alone[threads]:8.2f} s")
    for workers in (1, 2):
        result, took = on_cluster(workers, lambda client: timed(
            lambda: routelace.distributed.skim(client, net, zones, zones, "length")))
        same = np.array_equal(result.cost, table.cost)
        print(f"  Dask, {workers} worker process(es) x 1 thread:    {took:8.2f} s  "
              f"ratio (one process, 1 thread / Dask) {alone[1] / took:.2f}  "
              f"(2 threads / Dask) {alone[2] / took:.2f}  same table: {same}")
    if with_hierarchy:
        engine, took = timed(lambda: net.hierarchy("length"))
        print(f"  Network.hierarchy (once, on the client): {took:8.2f} s")
        one, took_one = timed(lambda: engine.skim(zones, zones))
        print(f"  hierarchy skim, one process, 1 thread:    {took_one:8.2f} s")
        result, took = on_cluster(2, lambda client: timed(
            lambda: routelace.distributed.skim(client, engine, zones, zones)))
        print(f"  Dask hierarchy, 2 worker processes x 1 thread (each contracts once): {took:8.2f} s  "
              f"ratio (one process / Dask) {took_one / took:.2f}  same table: {np.array_equal(result.cost, one.cost)}")


def bench_matching(count, trip_length):
    name = "dimacs-ny" if load_network("dimacs-ny") is not None else "generated"
    (links, nodes), took = timed(lambda: distributed_matching.load_network(name))
    matcher, took_matcher = timed(lambda: distributed_matching.map_matching.Matcher(links, nodes))
    drives = distributed_matching.simulated_drives(links, nodes, matcher.graph, count, seed=SEED,
                                                   max_length=trip_length)
    points = sum(len(t) for t in drives.values())
    print(f"matching: {name}, {len(links):,} links (loaded in {took:.1f} s, matcher prepared in "
          f"{took_matcher:.1f} s), {count} simulated drives of {trip_length:g} m at most, {points} points")
    alone, took = timed(lambda: {k: matcher.match(t) for k, t in drives.items()})
    print(f"  one process:                           {count / took:8.1f} traces/s "
          f"({points / took:,.0f} points/s)")
    warm_up = list(drives.items())[:8]
    for workers in (1, 2):
        def work(client):
            began = time.perf_counter()
            network = distributed_matching.scatter_network(client, links, nodes, graph=matcher.graph)
            first = distributed_matching.match_traces(client, network, warm_up, progress=False)
            cold = time.perf_counter() - began
            result, warm = timed(lambda: distributed_matching.match_traces(client, network, drives,
                                                                           progress=False))
            return first, cold, result, warm

        first, cold, result, warm = on_cluster(workers, work)
        same = all(distributed_matching.same_match(alone[k], result[k]) for k in drives)
        same &= all(distributed_matching.same_match(alone[k], first[k]) for k, _ in warm_up)
        print(f"  Dask, {workers} worker process(es) x 1 thread: {count / warm:8.1f} traces/s "
              f"({points / warm:,.0f} points/s)  ratio (Dask / one process) {took / warm:.2f}  "
              f"same matches: {same}")
        print(f"    before that: network sent and matchers built with the first {len(warm_up)} "
              f"traces in {cold:.1f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zones", type=int, default=2000)
    parser.add_argument("--traces", type=int, default=2000)
    parser.add_argument("--trip-length", type=float, default=3000.0,
                        help="drives end up to this many metres along the roads from their start")
    parser.add_argument("--skip-table", action="store_true")
    parser.add_argument("--skip-matching", action="store_true")
    parser.add_argument("--hierarchy", action="store_true",
                        help="also the table from the hierarchy engine (contracted on the client and on each worker)")
    args = parser.parse_args()
    print(f"load before: {os.getloadavg()[0]:.2f} (1 min), {os.cpu_count()} cores")
    if not args.skip_table:
        bench_table(args.zones, args.hierarchy)
    if not args.skip_matching:
        bench_matching(args.traces, args.trip_length)
    print(f"load after: {os.getloadavg()[0]:.2f} (1 min)")


if __name__ == "__main__":
    main()
