"""End-to-end speed of the map-matching example, in GPS points per second.

Runs on the Andorra network of the data folder when it is present (else on a
generated street grid), with each routing mode of the example's Matcher
(--routing, default both: "dijkstra" searches per trace, "hierarchy" prepares
a contraction hierarchy once):
  * the Andorra trace (21 points, from the data folder), matched many times
    over, so the per-trace costs of a short trace weigh in;
  * simulated drives: 1 Hz traces along long routes of random shortest paths
    (--speed m/s, 5 m of GPS noise), thinned to one point every N seconds for
    each N of --thin (default 1 10 30). A thinned drive is matched N times per
    round, so every interval matches about the same number of points.
Each figure is the median of several timed rounds on one prepared Matcher (the
network is indexed once; its build time is printed apart). The modes are
checked against each other: the share of points matched to the same link.
There is no peer matcher in the same run: the ratio printed is against the
target of 20,000 points per second.

    python benchmarks/bench_matcher.py [--routing dijkstra hierarchy] [--thin 1 10 30]
        [--threads N] [--rounds R] [--drives D] [--km K] [--speed V] [--example PATH]
"""

import argparse
import importlib.util
import os
import statistics
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "examples"))
from network import DATA_DIR as DATA  # noqa: E402  the shared data sets, one loader
TARGET = 20_000.0  # points per second
SEED = 20240601


def load_example(path):
    module_spec = importlib.util.spec_from_file_location("map_matching", path)
    module = importlib.util.module_from_spec(module_spec)
    sys.modules["map_matching"] = module
    module_spec.loader.exec_module(module)
    return module


def points_per_second(matcher, traces, repeat, rounds, threads):
    """Median and best rate over the rounds, by wall-clock time and by the
    process's CPU time (steadier on a shared machine), and the last results."""
    points = sum(len(t) for t in traces) * repeat
    wall, cpu = [], []
    for _ in range(rounds):
        start, start_cpu = time.perf_counter(), time.process_time()
        for _ in range(repeat):
            results = [matcher.match(trace, num_thread=threads) for trace in traces]
        wall.append(points / (time.perf_counter() - start))
        cpu.append(points / (time.process_time() - start_cpu))
    return (points, statistics.median(wall), max(wall), statistics.median(cpu)), results


def report(label, routing, detail, points, wall, best, cpu):
    print(f"matcher {label:<24} {routing:<9} {detail:<34} points={points:<6} "
          f"wall median {wall:>8,.0f}/s best {best:>8,.0f}/s  cpu {cpu:>8,.0f}/s  "
          f"ratio to target (wall median) {wall / TARGET:.2f}", flush=True)


def long_route(mm, graph, node_ids, rng, metres, lengths):
    """Random shortest routes chained end to end until ``metres`` long."""
    route = mm.random_route(graph, node_ids, rng, min_nodes=20)
    while sum(lengths[(u, v)] for u, v in zip(route, route[1:])) < metres:
        try:
            more = graph.shortest_path_path(route[-1], int(rng.choice(node_ids)), weight_name="length")
        except RuntimeError:  # "not find path": try another target
            continue
        route += list(more)[1:]
    return route


def agreement(results, reference):
    """Share of points that two sets of results matched to the same link."""
    same = sum(int((a.point_link_ids == b.point_link_ids).sum()) for a, b in zip(results, reference))
    return same / max(sum(len(a.point_link_ids) for a in results), 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--routing", nargs="+", default=["dijkstra", "hierarchy"])
    parser.add_argument("--thin", type=int, nargs="+", default=[1, 10, 30],
                        help="keep one point every N seconds of the 1 Hz drives")
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--drives", type=int, default=6)
    parser.add_argument("--km", type=float, default=8.0, help="length of each simulated drive")
    parser.add_argument("--speed", type=float, default=12.0, help="m/s of the simulated drives")
    parser.add_argument("--example", type=Path, default=REPO / "examples" / "map_matching.py")
    args = parser.parse_args()
    mm = load_example(args.example)

    folder = DATA / "osm-andorra"
    start = time.perf_counter()
    if folder.is_dir():
        links, nodes, _ = mm.load_network(folder)
        network = "osm-andorra"
    else:
        links, nodes = mm.generate_road_network(rows=40, cols=40, seed=SEED)
        network = "generated 40x40 grid"
    loaded = time.perf_counter()
    matchers = {}
    for routing in args.routing:
        begin = time.perf_counter()
        graph = next(iter(matchers.values())).graph if matchers else None
        matchers[routing] = mm.Matcher(links, nodes, graph=graph, routing=routing)
        print(f"matcher network {network}: {len(nodes)} nodes, {len(links)} links; read {loaded - start:.3f} s; "
              f"{routing}: index{'' if graph else '+graph'}{'+hierarchy' if routing == 'hierarchy' else ''} "
              f"built {time.perf_counter() - begin:.3f} s")
    print(f"threads={args.threads} rounds={args.rounds} seed={SEED} load average {os.getloadavg()[0]:.2f}")

    if folder.is_dir():
        trace = pd.read_csv(folder / "traces" / "andorra_for_map_matching.csv")
        first = None
        for routing, matcher in matchers.items():
            figures, results = points_per_second(matcher, [trace], 50, args.rounds, args.threads)
            first = first or results
            report("andorra trace x50", routing, f"radius=50, same link {agreement(results, first):.1%}", *figures)

    rng = np.random.default_rng(SEED)
    graph = next(iter(matchers.values())).graph
    lengths = dict(zip(zip(links["from"].tolist(), links["to"].tolist()), links["length"].tolist()))
    node_ids = nodes["id"].to_numpy()
    drives = [
        mm.sample_drive(long_route(mm, graph, node_ids, rng, args.km * 1000.0, lengths), nodes,
                        step=args.speed, noise=5.0, seed=SEED + i)
        for i in range(args.drives)
    ]
    for every in args.thin:
        thinned = [d.iloc[::every].reset_index(drop=True) for d in drives]
        sizes = [len(d) for d in thinned]
        first = None
        for routing, matcher in matchers.items():
            figures, results = points_per_second(matcher, thinned, every, args.rounds, args.threads)
            first = first or results
            report(f"drives x{len(thinned)}, every {every} s", routing,
                   f"{min(sizes)}-{max(sizes)} pts, same link {agreement(results, first):.1%}", *figures)
    print(f"load average at end {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
