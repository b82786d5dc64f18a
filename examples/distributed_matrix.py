"""Zone-to-zone cost tables on a Dask distributed cluster.

    python examples/distributed_matrix.py                    # LocalCluster, 2 worker processes
    python examples/distributed_matrix.py --network dimacs-ny --zones 2000 --check
    python examples/distributed_matrix.py --scheduler tcp://10.0.0.5:8786 --network dimacs-ny

``distributed_cost_matrix`` sends the graph to every worker once
(``Client.scatter`` with ``broadcast=True``); each task then receives only a
block of start IDs and the end IDs, runs the graph's own ``cost_matrix`` on
them and returns its rows as a numpy block, which the client writes into its
place in the table. The result is the array ``cost_matrix`` gives on one
machine, centroids, ``cut_off`` and unreachable cells included, because every
block is that same call on fewer starts.

A task costs a scheduler round trip plus ``cost_matrix``'s set-up (its
working copy of the links: on dimacs-ny some 30 ms, a third of one search), so
blocks hold many starts: by default every worker thread gets about four
blocks, few enough to amortise that and enough to even out blocks that take
longer than others. The workers need routelace installed, nothing else. Run
them with one thread each (``--nthreads 1``) and give the searches of a block
threads with ``num_thread`` instead, as ``cost_matrix`` holds the interpreter
lock while it runs.

With ``engine="hierarchy"`` the client contracts the graph once
(``contraction_hierarchy``) and scatters the hierarchy instead of the graph; a
``ContractionHierarchy`` built beforehand can be passed in place of the graph.
Its table equals the one-machine hierarchy's table, which can differ from
``cost_matrix`` in the last bits of a cost: a shortcut adds up a path's links
in another order than a search does.

A block that fails on a worker raises ``BlockFailed`` on the client, naming
the block's positions in ``starts`` and its start IDs, with the worker's
error as its cause.
"""

from __future__ import annotations

import argparse
import math
import operator
import sys
import time
from pathlib import Path

import numpy as np

import routelace

ENGINES = ("dijkstra", "hierarchy")
BLOCKS_PER_THREAD = 4


class BlockFailed(RuntimeError):
    """A block of starts failed on a worker. ``first`` and ``stop`` delimit the
    block's positions in ``starts``; ``start_ids`` are its start IDs."""

    def __init__(self, first, stop, start_ids, error):
        shown = ", ".join(map(str, start_ids[:5])) + (", ..." if len(start_ids) > 5 else "")
        super().__init__(
            f"cost table block starts[{first}:{stop}] (start IDs {shown}) failed on a worker: "
            f"{type(error).__name__}: {error}"
        )
        self.first, self.stop, self.start_ids = first, stop, list(start_ids)


def table_source_for(graph, engine, weight_name, num_thread=1):
    """What the workers compute the table with, and its cost_matrix options
    beyond starts and ends (cut_off is added by the caller)."""
    if isinstance(graph, getattr(routelace, "ContractionHierarchy", ())):
        return graph, {"num_thread": num_thread}
    if engine == "dijkstra":
        return graph, {"weight_name": weight_name, "num_thread": num_thread}
    if engine == "hierarchy":
        if not hasattr(graph, "contraction_hierarchy"):
            raise ValueError("engine 'hierarchy' needs a routelace build with contraction_hierarchy")
        hierarchy = graph.contraction_hierarchy(weight_name=weight_name, num_thread=num_thread)
        return hierarchy, {"num_thread": num_thread}
    raise ValueError(f"engine must be one of {', '.join(ENGINES)}, not {engine!r}")


def default_block_size(client, start_count):
    threads = sum(client.nthreads().values()) or 1
    return max(1, math.ceil(start_count / (BLOCKS_PER_THREAD * threads)))


def distributed_cost_matrix(client, graph, starts, ends, *, cut_off=math.inf, weight_name="",
                            engine="dijkstra", block_size=None, num_thread=1):
    """The cost table from every start to every end, computed on the cluster.

    ``client``: a ``dask.distributed.Client``. ``graph``: a
    ``GraphAlgorithmInterface`` (or subclass) on the client, or a
    ``ContractionHierarchy`` (then ``engine`` and ``weight_name`` do not
    apply: the hierarchy has its weight). ``starts``, ``ends``, ``cut_off``
    and ``weight_name`` mean what they mean for ``cost_matrix``. ``engine``: "dijkstra" (the graph's ``cost_matrix``) or
    "hierarchy" (a contraction hierarchy built here once). ``block_size``:
    starts per task (default: about four blocks per worker thread).
    ``num_thread``: threads of each block's searches on its worker.

    Returns a float64 array of shape (len(starts), len(ends)), equal to
    ``graph.cost_matrix(starts, ends, cut_off=cut_off, weight_name=weight_name)``
    (with a hierarchy: to the hierarchy's ``cost_matrix``).
    Raises ``BlockFailed`` when a block fails on a worker (the other blocks
    are cancelled), ValueError for an unknown engine or a block_size below 1.
    """
    from dask.distributed import as_completed

    starts, ends = list(starts), list(ends)
    if block_size is None:
        block_size = default_block_size(client, len(starts))
    if block_size < 1:
        raise ValueError(f"block_size must be at least 1, not {block_size}")
    source, options = table_source_for(graph, engine, weight_name, num_thread)
    options["cut_off"] = cut_off

    table = np.empty((len(starts), len(ends)), dtype=np.float64)
    if not starts:
        return table
    # hash=False: a random key, so that the graph is not pickled once more
    # only to name it.
    shared = client.scatter(source, broadcast=True, hash=False)
    futures, block_of = [], {}
    for first in range(0, len(starts), block_size):
        stop = min(first + block_size, len(starts))
        # The task calls the scattered object's own cost_matrix, so the
        # workers need routelace and nothing of this file.
        rows = operator.methodcaller("cost_matrix", starts[first:stop], ends, **options)
        future = client.submit(rows, shared, pure=False)
        futures.append(future)
        block_of[future.key] = (first, stop)
    try:
        for future in as_completed(futures):
            first, stop = block_of[future.key]
            try:
                table[first:stop] = future.result()
            except Exception as error:
                raise BlockFailed(first, stop, starts[first:stop], error) from error
    finally:
        # Frees the workers: the rest of the blocks after a failure, and the
        # graph's copies in any case.
        client.cancel(futures + [shared])
    return table


# ---------------------------------------------------------------------------
# Command line


def load_graph(name):
    """(graph, node IDs) of a shared data set or, for "generated", of the
    examples' generated city grid."""
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    from network import build_graph, generate_road_network, load_network

    if name == "generated":
        links, _ = generate_road_network(60, 80, seed=1)
    else:
        loaded = load_network(name)
        if loaded is None:
            raise SystemExit(f"no network {name!r} in ../shared/data")
        links = loaded[0]
    graph = build_graph(links)
    return graph, np.unique(links[["from", "to"]].to_numpy())


def start_client(scheduler, workers, threads_per_worker=1):
    from dask.distributed import Client, LocalCluster

    if scheduler:
        return Client(scheduler), None
    # The scheduler serves HTTP even without a dashboard; any free port lets
    # several clusters run side by side instead of contending for 8787.
    cluster = LocalCluster(n_workers=workers, threads_per_worker=threads_per_worker,
                           processes=True, dashboard_address=":0")
    return Client(cluster), cluster


def main(argv=None):
    parser = argparse.ArgumentParser(description="Zone-to-zone cost table on a Dask cluster.")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="scheduler of a running cluster "
                        "(default: start a LocalCluster)")
    parser.add_argument("--workers", type=int, default=2, help="LocalCluster worker processes")
    parser.add_argument("--network", default="generated",
                        help="a data set of ../shared/data, or 'generated' (default)")
    parser.add_argument("--zones", type=int, default=300, help="zones: random nodes of the network")
    parser.add_argument("--weight", default="length")
    parser.add_argument("--engine", choices=ENGINES, default="dijkstra")
    parser.add_argument("--block-size", type=int, help="starts per task")
    parser.add_argument("--num-thread", type=int, default=1, help="search threads per task")
    parser.add_argument("--check", action="store_true",
                        help="also compute cost_matrix in this process and compare")
    args = parser.parse_args(argv)

    graph, node_ids = load_graph(args.network)
    zones = np.random.default_rng(0).choice(node_ids, size=min(args.zones, len(node_ids)),
                                            replace=False).tolist()
    source = graph
    if args.engine == "hierarchy":
        began = time.perf_counter()
        source = graph.contraction_hierarchy(weight_name=args.weight, num_thread=args.num_thread)
        print(f"hierarchy contracted in {time.perf_counter() - began:.2f} s")
    client, cluster = start_client(args.scheduler, args.workers)
    try:
        began = time.perf_counter()
        table = distributed_cost_matrix(client, source, zones, zones, weight_name=args.weight,
                                        block_size=args.block_size, num_thread=args.num_thread)
        took = time.perf_counter() - began
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    workers = args.scheduler or f"LocalCluster of {args.workers} processes"
    print(f"{args.network}: {len(zones)} x {len(zones)} table by {args.engine} on {workers}: "
          f"{took:.2f} s")
    reached = np.isfinite(table) & (table >= 0)
    print(f"  {reached.sum()} cells with a cost, mean {table[reached].mean():.1f}")
    if args.check:
        began = time.perf_counter()
        alone = graph.cost_matrix(zones, zones, weight_name=args.weight)
        took = time.perf_counter() - began
        print(f"  cost_matrix in one process: {took:.2f} s")
        if source is not graph:
            gap = np.abs(table - alone)[np.isfinite(alone)].max(initial=0.0)
            print(f"  largest difference from cost_matrix: {gap:.3g}")
            alone = source.cost_matrix(zones, zones)
        same = np.array_equal(table, alone)
        print(f"  same table as {'the hierarchy' if source is not graph else 'cost_matrix'} "
              f"in one process: {same}")
        if not same:
            raise SystemExit(1)


if __name__ == "__main__":
    # Run as the importable module, not as __main__: the workers then find
    # the task functions by name instead of receiving copies of them (and a
    # copy of a function brings fresh copies of its module's globals).
    import distributed_matrix

    distributed_matrix.main()
