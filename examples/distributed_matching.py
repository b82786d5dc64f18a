"""Match many GPS traces on a Dask cluster with routelace.distributed.

The matcher is prepared once here and sent to every worker once (it pickles
with its hierarchy); the traces go out in batches and come back as
MatchResults in their order.

    python examples/distributed_matching.py [--scheduler ADDRESS] [--workers 2] [--traces 100] [--check]

``--check`` also matches the traces in this process and compares.
"""

from __future__ import annotations

import argparse
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import map_matching  # noqa: E402
from network import generate_road_network  # noqa: E402

import routelace.distributed  # noqa: E402
from routelace.matching import Matcher  # noqa: E402


def same_match(one, other):
    """Whether two MatchResults agree in every field."""
    return (one.links.tolist() == other.links.tolist() and one.points.equals(other.points)
            and one.breaks.equals(other.breaks) and one.length == other.length)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Match many GPS traces on a Dask cluster.")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="scheduler of a running cluster "
                        "(default: start a LocalCluster)")
    parser.add_argument("--workers", type=int, default=2, help="LocalCluster worker processes")
    parser.add_argument("--traces", type=int, default=100, help="simulated drives to match")
    parser.add_argument("--check", action="store_true", help="also match the traces in this process and compare")
    args = parser.parse_args(argv)

    from distributed_matrix import start_client

    links, nodes = generate_road_network(30, 30, seed=4)
    matcher = Matcher(map_matching.network_of(links, nodes))
    print(f"{len(links)} links, {matcher}")
    traces = [map_matching.simulated_drive(links, nodes, seed=k, step_s=(1.0, 10.0, 30.0)[k % 3])[1]
              for k in range(args.traces)]
    client, cluster = start_client(args.scheduler, args.workers)
    try:
        began = time.perf_counter()
        results = routelace.distributed.match_many(client, matcher, traces)
        took = time.perf_counter() - began
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    points = sum(len(trace) for trace in traces)
    print(f"{len(traces)} traces ({points} points) on {args.scheduler or f'{args.workers} workers'}: "
          f"{took:.2f} s (matcher transfer included), {sum(len(r.breaks) for r in results)} breaks")
    if args.check:
        alone = matcher.match_many(traces)
        same = all(same_match(a, b) for a, b in zip(alone, results))
        print(f"  one process: same matches: {same}")
        if not same:
            raise SystemExit(1)


if __name__ == "__main__":
    main()
