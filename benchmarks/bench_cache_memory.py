"""Memory of the map-matching caches: calc_global_cache without a cut-off.

Every measurement runs in a fresh subprocess, which builds a GraphLanecast
from a DIMACS network (default dimacs-ny, "length" weights; a generated grid
of about 250,000 nodes when the data is absent), fills the global cache from
N origins with no cut-off and reports the process's peak resident memory
(ru_maxrss) before and after, and the time of the fill. It then times
lanecast_calc on a synthetic trace whose candidate tails are all among the
cached origins (cut-off-free routes, so every pair reads a full search tree).

Origin counts that would not fit in memory can be estimated instead of run:
--estimate-from A B runs A and B origins and extrapolates linearly to the
largest --origins figure (the cache grows by the same amount per origin,
since every search reaches the whole, strongly connected network).

    .venv/bin/python benchmarks/bench_cache_memory.py [--origins 400] [--threads 2]
        [--network dimacs-ny] [--estimate-from 5 15] [--seed 1]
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


def peak_gb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 2**20


def child(args):
    """One measurement, run in its own process; prints one JSON line."""
    import numpy as np

    sys.path.insert(0, str(HERE))
    import bench_lanecast as bl

    import routelace

    net = bl.load_network(args.network)
    g = bl.build_graph(net)
    table, gps = bl.synthesise_trace(g, net, args.points, 5, args.seed)
    tails = list(dict.fromkeys(table.from_node.tolist()))
    # Keep the points whose every tail fits among the origins.
    seqs, keep = [], set()
    for seq, group in table.groupby("seq", sort=True):
        grown = keep | set(group.from_node.tolist())
        if len(grown) > args.n:
            break
        keep, seqs = grown, seqs + [seq]
    table = table[table.seq.isin(seqs)].reset_index(drop=True)
    rng = np.random.default_rng(args.seed)
    others = [int(v) for v in rng.permutation(np.unique(net.src)) if int(v) not in keep]
    origins = sorted(keep) + others[: args.n - len(keep)]
    before = peak_gb()
    start = time.perf_counter()
    ok = g.calc_global_cache(origins, thread_num=args.threads, weight_name="length")
    fill_s = time.perf_counter() - start
    after = peak_gb()
    calc_s = []
    for _ in range(args.repeat):
        start = time.perf_counter()
        frame = g.lanecast_calc(table, gps, True, 10_000.0, num_thread=1, weight_name="length")
        calc_s.append(time.perf_counter() - start)
    # Routes of a few pairs through has_path, which builds whole paths.
    start = time.perf_counter()
    for o in origins[:50]:
        for d in origins[:20]:
            g.has_path(o, d)
    has_path_us = (time.perf_counter() - start) / 1000 * 1e6
    print(json.dumps({
        "origins": len(origins), "ok": ok, "peak_before_gb": before, "peak_after_gb": after,
        "fill_s": fill_s, "points": len(seqs), "rows": len(frame),
        "calc_s": sorted(calc_s)[len(calc_s) // 2], "has_path_us": has_path_us,
        "connected": float((frame.rt < 10_000.0).mean()) if len(frame) else 0.0,
    }))


def measure(n, args):
    command = [sys.executable, __file__, "--child", str(n), "--network", args.network,
               "--threads", str(args.threads), "--seed", str(args.seed), "--points", str(args.points),
               "--repeat", str(args.repeat)]
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--origins", type=int, nargs="+", default=[400])
    parser.add_argument("--estimate-from", type=int, nargs=2, metavar=("A", "B"))
    parser.add_argument("--network", default="dimacs-ny")
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--points", type=int, default=400)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--child", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child is not None:
        args.n = args.child
        child(args)
        return

    import routelace

    print(f"routelace from {Path(routelace.__file__).parent}; network {args.network}; thread_num {args.threads}; "
          f"seed {args.seed}; no cut-off; load average at start {os.getloadavg()[0]:.2f}")
    print(f"{'origins':>8} {'peak before GB':>15} {'peak after GB':>14} {'cache GB':>9} {'MB/origin':>10} "
          f"{'fill s':>8} {'points':>7} {'lanecast ms':>12} {'pts/s':>9} {'has_path us':>12}")
    rows = {}
    counts = list(args.estimate_from) if args.estimate_from else args.origins
    for n in counts:
        r = measure(n, args)
        rows[n] = r
        cache = r["peak_after_gb"] - r["peak_before_gb"]
        print(f"{r['origins']:8d} {r['peak_before_gb']:15.2f} {r['peak_after_gb']:14.2f} {cache:9.2f} "
              f"{cache * 1024 / max(n, 1):10.1f} {r['fill_s']:8.1f} {r['points']:7d} {r['calc_s'] * 1e3:12.2f} "
              f"{r['points'] / r['calc_s']:9,.0f} {r['has_path_us']:12.1f}", flush=True)
    if args.estimate_from:
        a, b = args.estimate_from
        per_origin = (rows[b]["peak_after_gb"] - rows[a]["peak_after_gb"]) / (b - a)
        for n in args.origins:
            estimate = rows[b]["peak_after_gb"] + per_origin * (n - b)
            print(f"{n:8d} estimated peak {estimate:.1f} GB (linear from {a} and {b} origins: "
                  f"{per_origin * 1024:.1f} MB per origin; not run)")
    print(f"load average at end {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
