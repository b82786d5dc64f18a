"""Peak memory and time of path_dict: S starts by E ends on a road network.

Every measurement runs in a fresh subprocess, which builds a
GraphAlgorithmInterface from a DIMACS network (default dimacs-ny, "length"
weights; a generated grid of 250,000 nodes when the data is absent) with
add_edges_from_arrays, then calls path_dict once with no cut-off and reports
the process's peak resident memory (ru_maxrss) before and after the call,
the call's time, and the number of paths returned. Starts and ends are
random nodes (numpy seed --seed).

    .venv/bin/python benchmarks/bench_path_dict_memory.py [--cases 8x1 64x8]
        [--threads 4] [--network dimacs-ny] [--seed 1]
"""

import argparse
import json
import os
import resource
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 2**10


def child(args):
    import numpy as np

    sys.path.insert(0, str(HERE))
    import bench_lanecast as bl

    import routelace

    net = bl.load_network(args.network)
    g = routelace.GraphAlgorithmInterface()
    g.add_edges_from_arrays(net.src, net.dst, {"length": net.length})
    rng = np.random.default_rng(args.seed)
    nodes = np.unique(net.src)
    starts = [int(v) for v in rng.choice(nodes, args.starts, replace=False)]
    ends = [int(v) for v in rng.choice(nodes, args.ends, replace=False)]
    g.single_source_cost_array(starts[0], weight_name="length")  # views laid out before the baseline
    before = peak_mb()
    began = time.perf_counter()
    result = g.path_dict(starts, ends, weight_name="length", num_thread=args.threads)
    seconds = time.perf_counter() - began
    paths = sum(1 for key in result.keys() if len(result[key]) > 0)
    print(json.dumps({"network": net.name, "before_mb": before, "peak_mb": peak_mb(), "seconds": seconds,
                      "paths": paths}))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cases", nargs="+", default=["8x1", "64x8"], help="starts x ends")
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--network", default="dimacs-ny")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--child", nargs=2, type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        args.starts, args.ends = args.child
        child(args)
        return
    print(f"# load {os.getloadavg()[0]:.2f}, threads {args.threads}, seed {args.seed}")
    for case in args.cases:
        starts, ends = (int(n) for n in case.split("x"))
        out = subprocess.run(
            [sys.executable, __file__, "--child", str(starts), str(ends), "--threads", str(args.threads),
             "--network", args.network, "--seed", str(args.seed)],
            check=True, capture_output=True, text=True).stdout
        r = json.loads(out.splitlines()[-1])
        print(f"path_dict {r['network']} starts={starts} ends={ends} threads={args.threads}: "
              f"peak {r['peak_mb']:.0f} MB (graph {r['before_mb']:.0f} MB, call +{r['peak_mb'] - r['before_mb']:.0f} MB), "
              f"{r['seconds']:.2f} s, {r['paths']} paths")


if __name__ == "__main__":
    main()
