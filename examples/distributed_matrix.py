"""Zone-to-zone skims on a Dask distributed cluster with routelace.distributed.

    python examples/distributed_matrix.py                    # LocalCluster, 2 worker processes
    python examples/distributed_matrix.py --network dimacs-ny --zones 2000 --check
    python examples/distributed_matrix.py --scheduler tcp://10.0.0.5:8786 --network dimacs-ny

``routelace.distributed.skim`` sends the network to every worker once, runs
the network's own ``skim`` on chunks of the origins and assembles the
chunks in order: the result is the ``Skim`` one process computes. With
``--engine hierarchy`` every worker contracts the network once and answers
from its contraction hierarchy. The workers need routelace installed,
nothing else.
"""

from __future__ import annotations

import argparse
import sys
import time
from pathlib import Path

import numpy as np

import routelace
from routelace import distributed, io

DATA = Path(__file__).resolve().parents[2] / "shared" / "data"
ENGINES = ("dijkstra", "hierarchy")


def load_network(name):
    """A network folder of ../shared/data or, for "generated", the examples'
    generated city grid (metres and seconds)."""
    if name == "generated":
        sys.path.insert(0, str(Path(__file__).resolve().parent))
        from network import generate_road_network

        links, nodes = generate_road_network(60, 80, seed=1)
        return routelace.Network.from_frame(links, nodes, x="lon", y="lat")
    if not (DATA / name / "links.csv.gz").is_file():
        raise SystemExit(f"no network {name!r} in {DATA}")
    return io.read_network_folder(DATA / name)


def start_client(scheduler, workers, threads_per_worker=1):
    """(client, cluster): a client of the running scheduler, or of a new
    LocalCluster of worker processes (then cluster is not None)."""
    from dask.distributed import Client, LocalCluster

    if scheduler:
        return Client(scheduler), None
    # The scheduler serves HTTP even without a dashboard; any free port lets
    # several clusters run side by side instead of contending for 8787.
    cluster = LocalCluster(n_workers=workers, threads_per_worker=threads_per_worker,
                           processes=True, dashboard_address=":0")
    return Client(cluster), cluster


def main(argv=None):
    parser = argparse.ArgumentParser(description="Zone-to-zone skim on a Dask cluster.")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="scheduler of a running cluster (default: start a LocalCluster)")
    parser.add_argument("--workers", type=int, default=2, help="LocalCluster worker processes")
    parser.add_argument("--network", default="generated",
                        help="a network folder of ../shared/data, or 'generated' (default)")
    parser.add_argument("--zones", type=int, default=300, help="zones: random nodes of the network")
    parser.add_argument("--weight", default="length")
    parser.add_argument("--engine", choices=ENGINES, default="dijkstra")
    parser.add_argument("--num-thread", type=int, default=1, help="search threads per task")
    parser.add_argument("--check", action="store_true", help="also skim in this process and compare")
    args = parser.parse_args(argv)

    network = load_network(args.network)
    also = [name for name in network.weights if name != args.weight]
    zones = np.random.default_rng(0).choice(network.node_ids, size=min(args.zones, network.node_count),
                                            replace=False)
    source = network.hierarchy(args.weight) if args.engine == "hierarchy" else network
    client, cluster = start_client(args.scheduler, args.workers)
    try:
        began = time.perf_counter()
        skim = distributed.skim(client, source, zones, zones, args.weight, also=also,
                                num_thread=args.num_thread, progress=True)
        took = time.perf_counter() - began
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    workers = args.scheduler or f"LocalCluster of {args.workers} processes"
    print(f"\n{args.network}: {len(zones)} x {len(zones)} skim of {args.weight} by {args.engine} "
          f"on {workers}: {took:.2f} s")
    reached = np.isfinite(skim.cost)
    print(f"  {reached.sum()} cells with a route, mean {args.weight} {skim.cost[reached].mean():.1f}"
          + "".join(f", mean {name} {skim.sums[name][reached].mean():.1f}" for name in also))
    if args.check:
        alone = source.skim(zones, zones, args.weight, also=also)
        same = np.array_equal(skim.cost, alone.cost) and all(
            np.array_equal(skim.sums[name], alone.sums[name]) for name in also)
        print(f"  same skim as one process: {same}")
        if not same:
            raise SystemExit(1)


if __name__ == "__main__":
    main()
