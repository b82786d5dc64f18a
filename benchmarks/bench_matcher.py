"""End-to-end speed of the map-matching example, in GPS points per second.

Runs on the Andorra network of the data folder when it is present (else on a
generated street grid):
  * the Andorra trace (21 points), matched many times over, so the per-trace
    costs of a short trace weigh in;
  * longer simulated drives on the same network (shortest routes between
    random nodes, a point every 30 m, 5 m of GPS noise), which give the
    steadier figure.
Each figure is the median of several timed rounds on one prepared Matcher (the
network is indexed once; its build time is printed apart). The route cache is
emptied after every trace, so repeated runs of one trace search again.
There is no peer matcher in the same run: the ratio printed is against the
target of 10,000 points per second.

    python benchmarks/bench_matcher.py [--threads N] [--rounds R] [--example PATH]
"""

import argparse
import importlib.util
import statistics
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd

REPO = Path(__file__).resolve().parents[1]
DATA = REPO / ".." / "shared" / "data"
TARGET = 10_000.0  # points per second
SEED = 20240601


def load_example(path):
    module_spec = importlib.util.spec_from_file_location("map_matching", path)
    module = importlib.util.module_from_spec(module_spec)
    sys.modules["map_matching"] = module
    module_spec.loader.exec_module(module)
    return module


def points_per_second(matcher, traces, repeat, rounds, threads):
    """Median and best rate over the rounds, by wall-clock time and by the
    process's CPU time (steadier on a shared machine)."""
    points = sum(len(t) for t in traces) * repeat
    wall, cpu = [], []
    for _ in range(rounds):
        start, start_cpu = time.perf_counter(), time.process_time()
        for _ in range(repeat):
            for trace in traces:
                matcher.match(trace, num_thread=threads)
        wall.append(points / (time.perf_counter() - start))
        cpu.append(points / (time.process_time() - start_cpu))
    return points, statistics.median(wall), max(wall), statistics.median(cpu)


def report(label, detail, points, wall, best, cpu):
    print(f"matcher {label:<22} {detail:<40} points={points:<5} "
          f"wall median {wall:>7,.0f}/s best {best:>7,.0f}/s  cpu {cpu:>7,.0f}/s  "
          f"ratio to target (wall median) {wall / TARGET:.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--drives", type=int, default=12)
    parser.add_argument("--example", type=Path,
                        default=REPO / "examples" / "map_matching.py")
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
    matcher = mm.Matcher(links, nodes)
    built = time.perf_counter()
    print(f"matcher network {network}: {len(nodes)} nodes, {len(links)} links; "
          f"read {loaded - start:.3f} s, index+graph built {built - loaded:.3f} s; "
          f"threads={args.threads} rounds={args.rounds} seed={SEED}")

    if folder.is_dir():
        trace = pd.read_csv(folder / "traces" / "andorra_for_map_matching.csv")
        figures = points_per_second(matcher, [trace], 50, args.rounds, args.threads)
        report("andorra trace x50", "radius=50 sigma=10 beta=10", *figures)

    rng = np.random.default_rng(SEED)
    node_ids = nodes["id"].to_numpy()
    drives = [
        mm.sample_drive(mm.random_route(matcher.graph, node_ids, rng, min_nodes=100), nodes, seed=SEED + i)
        for i in range(args.drives)
    ]
    sizes = [len(d) for d in drives]
    figures = points_per_second(matcher, drives, 1, args.rounds, args.threads)
    report(f"simulated drives x{len(drives)}", f"{min(sizes)}-{max(sizes)} points each, step=30 noise=5", *figures)


if __name__ == "__main__":
    main()
