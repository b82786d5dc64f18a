"""Match many GPS traces on a Dask distributed cluster.

    python examples/distributed_matching.py                  # LocalCluster, simulated drives
    python examples/distributed_matching.py --network dimacs-ny --traces 2000 --trip-length 3000
    python examples/distributed_matching.py --scheduler tcp://10.0.0.5:8786

``scatter_network`` sends the network (links, nodes and its ``GraphLanecast``)
to every worker once with ``Client.scatter(..., broadcast=True)``. The first
trace a worker process gets for that network builds a ``Matcher`` from it
(``examples/map_matching.py``: spatial index, routing graph); the worker keeps
it, keyed by the scattered network's key, for every later trace. Each trace is
one task. A bar on standard error counts the traces done.

A matcher fills and empties its graph's route cache while it matches, so one
worker process matches one trace at a time per network, however many threads
it has; give workers one thread each and run more worker processes.

``scatter_network`` sends a network once for any number of ``match_traces``
calls; the workers keep their matchers for it between calls.

A trace that fails on a worker raises ``TraceFailed`` on the client, naming
the trace, with the worker's error as its cause. Workers need routelace,
shapely and this file and ``map_matching.py`` importable; ``scatter_network``
uploads the two example files to the workers when asked (``upload=True``,
what the command line does with ``--scheduler``).
"""

from __future__ import annotations

import argparse
import sys
import threading
import time
from collections import OrderedDict
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import map_matching  # noqa: E402

# Per worker process: scattered network key -> (Matcher, lock). A few
# networks at most; the oldest is dropped beyond that.
_matchers: OrderedDict = OrderedDict()
_matchers_lock = threading.Lock()
KEPT_NETWORKS = 2


class TraceFailed(RuntimeError):
    """Matching one trace failed on a worker; ``trace_id`` names it."""

    def __init__(self, trace_id, error):
        super().__init__(f"matching trace {trace_id!r} failed on a worker: {type(error).__name__}: {error}")
        self.trace_id = trace_id


def matcher_for(network_key, network):
    """The worker's matcher for a scattered network, built on first use."""
    with _matchers_lock:
        entry = _matchers.get(network_key)
        if entry is None:
            links, nodes, graph = network
            entry = (map_matching.Matcher(links, nodes, graph=graph), threading.Lock())
            _matchers[network_key] = entry
            while len(_matchers) > KEPT_NETWORKS:
                _matchers.popitem(last=False)
        return entry


def match_on_worker(network, network_key, trace, options):
    """Runs on a worker: match one trace with the worker's matcher."""
    matcher, lock = matcher_for(network_key, network)
    with lock:
        return matcher.match(trace, **options)


class ProgressBar:
    """A one-line text bar of traces done, redrawn at most every 0.2 s."""

    def __init__(self, total, stream=sys.stderr, width=30):
        self.total, self.stream, self.width = total, stream, width
        self.done, self.last = 0, 0.0

    def step(self):
        self.done += 1
        now = time.monotonic()
        if self.done == self.total or now - self.last >= 0.2:
            self.last = now
            filled = self.width * self.done // max(self.total, 1)
            bar = "#" * filled + "-" * (self.width - filled)
            self.stream.write(f"\r[{bar}] {self.done}/{self.total} traces")
            if self.done == self.total:
                self.stream.write("\n")
            self.stream.flush()


def scatter_network(client, links, nodes, graph=None, upload=False):
    """Send a network to every worker once; returns the future that
    ``match_traces`` takes, for as many calls as wanted.

    ``links``, ``nodes``: the network as ``map_matching.Matcher`` reads it.
    ``graph``: its ``GraphLanecast`` (built here from ``links`` when None).
    ``upload``: send this file and map_matching.py to the workers first.
    """
    if upload:
        client.upload_file(str(HERE / "map_matching.py"))
        client.upload_file(str(HERE / "distributed_matching.py"))
    if graph is None:
        graph = map_matching.Matcher(links, nodes).graph
    # One future for the three together (a bare tuple would scatter as three).
    [network] = client.scatter([(links, nodes, graph)], broadcast=True, hash=False)
    return network


def match_traces(client, network, traces, *, radius=50.0, sigma=10.0, beta=10.0, progress=True,
                 window=None):
    """Match every trace on the cluster.

    ``network``: what ``scatter_network`` returned, or a (links, nodes) pair
    to scatter for this call only. ``traces``: a mapping of trace ID to trace
    DataFrame ("seq", "lon", "lat"), or an iterable of (trace ID, DataFrame)
    pairs. ``radius``, ``sigma``, ``beta``: as for ``Matcher.match``.
    ``progress``: draw the bar (True: on standard error; or a text stream).
    ``window``: the most traces in flight at once (default: 16 per worker
    thread), which bounds the scheduler's and the client's memory for any
    number of traces.

    Returns a dict trace ID -> ``MatchResult``, in the order of ``traces``:
    the results ``Matcher(links, nodes).match`` gives in one process. Raises
    ``TraceFailed`` for the first trace that fails; the others are cancelled.
    """
    from dask.distributed import Future, as_completed

    own_network = not isinstance(network, Future)
    if own_network:
        network = scatter_network(client, *network)
    items = list(traces.items()) if hasattr(traces, "items") else list(traces)
    options = {"radius": radius, "sigma": sigma, "beta": beta}
    if window is None:
        window = 16 * max(sum(client.nthreads().values()), 1)
    bar = None
    if progress:
        bar = ProgressBar(len(items), **({} if progress is True else {"stream": progress}))

    results = {}
    in_flight = {}  # future key -> (future, trace ID)
    queue = iter(items)

    def submit():
        for trace_id, trace in queue:
            future = client.submit(match_on_worker, network, network.key, trace, options, pure=False)
            in_flight[future.key] = (future, trace_id)
            return future
        return None

    running = as_completed([f for f in (submit() for _ in range(window)) if f is not None])
    try:
        for future in running:
            _, trace_id = in_flight.pop(future.key)
            try:
                results[trace_id] = future.result()
            except Exception as error:
                raise TraceFailed(trace_id, error) from error
            if bar:
                bar.step()
            following = submit()
            if following is not None:
                running.add(following)
    finally:
        client.cancel([future for future, _ in in_flight.values()] + ([network] if own_network else []))
    return {trace_id: results[trace_id] for trace_id, _ in items}


# ---------------------------------------------------------------------------
# Simulated drives and the command line


def simulated_drives(links, nodes, graph, count, seed=0, noise=5.0, max_length=None):
    """``count`` noisy GPS traces of random routes: {"drive-k": DataFrame}.

    Routes join two random nodes; with ``max_length`` (metres) the second
    node lies between half that and that far along the roads from the first,
    as trips within a city do on a large network.
    """
    rng = np.random.default_rng(seed)
    node_ids = nodes["id"].to_numpy()
    drives = {}
    while len(drives) < count:
        if max_length is None:
            route = map_matching.random_route(graph, node_ids, rng)
        else:
            origin = int(rng.choice(node_ids))
            reached = graph.single_source_cost(origin, cut_off=max_length, weight_name="length")
            far = [node for node, cost in reached.items() if cost >= max_length / 2]
            if not far:
                continue
            route = list(graph.shortest_path_path(origin, int(rng.choice(far)), weight_name="length"))
        k = len(drives)
        drives[f"drive-{k}"] = map_matching.sample_drive(route, nodes, noise=noise, seed=seed * 100_003 + k)
    return drives


def load_network(name):
    """links and nodes of a shared data set, lengths in metres, or the
    generated street grid for "generated"."""
    if name == "generated":
        return map_matching.generate_road_network(rows=30, cols=30, seed=3)
    from network import haversine_m, load_network as load_shared

    loaded = load_shared(name)
    if loaded is None or loaded[1] is None:
        raise SystemExit(f"no network {name!r} with coordinates in ../shared/data")
    links, nodes = loaded
    # Straight lengths in metres from the coordinates: the matcher compares
    # route lengths with distances between GPS points.
    where = nodes.set_index("id")[["lon", "lat"]]
    tail, head = where.loc[links["from"]].to_numpy(), where.loc[links["to"]].to_numpy()
    links = links[["from", "to"]].assign(length=haversine_m(tail[:, 0], tail[:, 1], head[:, 0], head[:, 1]))
    return links, nodes[["id", "lon", "lat"]]


def main(argv=None):
    parser = argparse.ArgumentParser(description="Match many GPS traces on a Dask cluster.")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="scheduler of a running cluster "
                        "(default: start a LocalCluster)")
    parser.add_argument("--workers", type=int, default=2, help="LocalCluster worker processes")
    parser.add_argument("--network", default="generated",
                        help="a data set of ../shared/data with coordinates, or 'generated' (default)")
    parser.add_argument("--traces", type=int, default=100, help="simulated drives to match")
    parser.add_argument("--trip-length", type=float,
                        help="metres: drives end this far along the roads or up to half as far "
                             "(default: between any two nodes)")
    parser.add_argument("--check", action="store_true",
                        help="also match the traces in this process and compare")
    args = parser.parse_args(argv)

    from distributed_matrix import start_client

    links, nodes = load_network(args.network)
    began = time.perf_counter()
    local = map_matching.Matcher(links, nodes)
    print(f"{args.network}: {len(links)} links, matcher prepared in {time.perf_counter() - began:.1f} s")
    drives = simulated_drives(links, nodes, local.graph, args.traces, max_length=args.trip_length)
    points = sum(len(trace) for trace in drives.values())

    client, cluster = start_client(args.scheduler, args.workers)
    try:
        began = time.perf_counter()
        network = scatter_network(client, links, nodes, graph=local.graph, upload=bool(args.scheduler))
        results = match_traces(client, network, drives)
        took = time.perf_counter() - began
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    workers = args.scheduler or f"LocalCluster of {args.workers} processes"
    print(f"{len(drives)} traces ({points} points) on {workers}: {took:.2f} s, "
          f"{len(drives) / took:.1f} traces/s (network transfer and matcher set-up included)")
    breaks = sum(result.breaks for result in results.values())
    print(f"  {sum(len(r.link_ids) for r in results.values())} matched links, {breaks} breaks")
    if args.check:
        began = time.perf_counter()
        alone = {trace_id: local.match(trace) for trace_id, trace in drives.items()}
        took = time.perf_counter() - began
        same = all(same_match(alone[t], results[t]) for t in drives)
        print(f"  one process: {took:.2f} s, {len(drives) / took:.1f} traces/s, same matches: {same}")
        if not same:
            raise SystemExit(1)


def same_match(one, other):
    """Whether two MatchResults agree in every field."""
    return (one.link_ids == other.link_ids and one.links == other.links and one.breaks == other.breaks
            and one.length == other.length and np.array_equal(one.point_link_ids, other.point_link_ids))


if __name__ == "__main__":
    # Run as the importable module, not as __main__: the workers then find
    # the task functions by name instead of receiving copies of them (and a
    # copy of a function brings fresh copies of its module's globals).
    import distributed_matching

    distributed_matching.main()
