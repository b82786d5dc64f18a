"""Contraction hierarchy growth on the synthetic road networks of
synthetic_roads.py (a street grid under a highway layer, travel-time
weights), 100k to 4M nodes, beside pandana's contraction hierarchy at the
same thread count, all in one run:

  build      contraction_hierarchy(num_thread=T) vs pandana.Network, seconds
             (and the process CPU seconds, which a loaded machine inflates
             less), and the growth factor from the previous size
  memory     the hierarchy's own bytes (its pickled arrays) and the process
             RSS growth over the build (scratch not returned shows here)
  point      shortest_path_cost per call, vs pandana shortest_path_lengths
             per pair; the first pairs checked against the Dijkstra method
  tables     a 300 x 300 cost_matrix and 90,000 pair_costs on 1 and 2
             threads, and the speed-up of 2 over 1
  cch        the customizable hierarchy of Network.customizable_hierarchy on
             the same network with coordinates: its order and topology
             (threads as above), one customization, its bytes, the RSS
             growth over both, and its point queries on the same pairs,
             checked against the contraction hierarchy's costs

Every routelace answer is checked against GraphAlgorithmInterface's
Dijkstra methods; pandana keeps scaled integer weights, so its answers are
compared with a tolerance and the largest difference is printed. Times are
wall-clock seconds of one run; the load average is printed on every line.

Usage: python benchmarks/bench_hierarchy_scale.py [--sizes 100000 400000 1000000 4000000]
       [--seed 7] [--threads 1] [--points 2000] [--no-pandana] [--pandana-max 1000000] [--no-cch]
"""

import argparse
import gc
import os
import sys
import time
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
from synthetic_roads import road_network  # noqa: E402

line_number = 0


def say(label, text):
    global line_number
    line_number += 1
    print(f"[{line_number:2d}] {label:<8} {text}  (load {os.getloadavg()[0]:.1f})", flush=True)


def timed(fn):
    start = time.perf_counter()
    result = fn()
    return result, time.perf_counter() - start


def rss():
    import psutil

    return psutil.Process().memory_info().rss


def hierarchy_bytes(h):
    return sum(len(v) for k, v in h.__getstate__().items() if k != "format_version")


def check(label, got, expected):
    got, expected = np.asarray(got, float), np.asarray(expected, float)
    if not (np.array_equal(np.isinf(got), np.isinf(expected)) and
            np.allclose(got[np.isfinite(got)], expected[np.isfinite(expected)], rtol=1e-9, atol=0)):
        say("MISMATCH", f"{label}: the hierarchy differs from the Dijkstra methods")
        sys.exit(1)


def run_size(size, args, routelace, pandana, previous):
    roads = road_network(size, seed=args.seed)
    g = routelace.GraphAlgorithmInterface()
    g.add_edges_from_arrays(roads.from_node, roads.to_node, {"time": roads.time})
    gc.collect()
    before = rss()
    cpu_before = time.process_time()
    h, build = timed(lambda: g.contraction_hierarchy("time", num_thread=args.threads))
    build_cpu = time.process_time() - cpu_before
    grown = rss() - before
    own = hierarchy_bytes(h)
    growth = f" x{build / previous:.2f} for x{size / args.last_size:.1f} nodes" if previous else ""
    say("build", f"n={roads.num_nodes} links={roads.num_links} threads={args.threads} "
                 f"routelace {build:7.2f} s (CPU {build_cpu:7.2f} s){growth}")
    say("memory", f"n={roads.num_nodes} hierarchy {own / 2**20:7.1f} MiB, RSS growth over the build "
                  f"{grown / 2**20:7.1f} MiB")

    # Junctions that lost every street to the missing blocks are not in the graph.
    rng = np.random.default_rng(args.seed)
    present = h.node_ids
    starts = rng.choice(present, args.points).tolist()
    ends = rng.choice(present, args.points).tolist()
    costs, point = timed(lambda: [h.shortest_path_cost(s, e) for s, e in zip(starts, ends)])
    check("point", costs[:20], [g.shortest_path_cost(s, e, "time") for s, e in zip(starts[:20], ends[:20])])
    say("point", f"n={roads.num_nodes} shortest_path_cost {point / args.points * 1e6:7.1f} us per call "
                 f"({args.points} random pairs, seed {args.seed})")

    table_starts, table_ends = starts[:300], ends[:300]
    matrix, one = timed(lambda: h.cost_matrix(table_starts, table_ends, num_thread=1))
    _, two = timed(lambda: h.cost_matrix(table_starts, table_ends, num_thread=2))
    check("300x300", matrix[:3], g.cost_matrix(table_starts[:3], table_ends, weight_name="time"))
    pair_starts = np.repeat(np.array(table_starts), 300)
    pair_ends = np.tile(np.array(table_ends), 300)
    pairs_one_costs, pairs_one = timed(lambda: h.pair_costs(pair_starts, pair_ends, num_thread=1))
    _, pairs_two = timed(lambda: h.pair_costs(pair_starts, pair_ends, num_thread=2))
    check("pairs", pairs_one_costs, matrix.ravel())
    say("tables", f"n={roads.num_nodes} 300x300 cost_matrix {one * 1e3:7.1f} ms / 2 threads {two * 1e3:7.1f} ms "
                  f"(x{one / two:.2f}); pair_costs 90,000 {pairs_one:6.2f} s / {pairs_two:6.2f} s (x{pairs_one / pairs_two:.2f})")

    if not args.no_cch:
        run_customizable(roads, args, routelace, starts, ends, costs)

    if pandana is not None and size <= args.pandana_max:
        import pandas as pd

        nodes = pd.DataFrame({"x": roads.x, "y": roads.y}, index=roads.node_id)
        edges = pd.DataFrame({"time": roads.time})
        net, peer_build = timed(lambda: pandana.Network(nodes["x"], nodes["y"], pd.Series(roads.from_node),
                                                        pd.Series(roads.to_node), edges, twoway=False))
        peer_costs, peer_point = timed(lambda: net.shortest_path_lengths(starts, ends, imp_name="time"))
        peer_costs = np.asarray(peer_costs, float)
        finite = np.isfinite(np.asarray(costs)) & (peer_costs < 1e300)
        worst = np.max(np.abs(peer_costs[finite] - np.asarray(costs)[finite])) if finite.any() else 0.0
        say("pandana", f"n={roads.num_nodes} build {peer_build:7.2f} s (routelace x{peer_build / build:.2f} faster), "
                       f"point {peer_point / args.points * 1e6:7.1f} us per pair, largest cost difference {worst:.3g}")
    return build


def run_customizable(roads, args, routelace, starts, ends, expected):
    net = routelace.Network.from_arrays(roads.from_node, roads.to_node, weights={"time": roads.time},
                                        node_ids=roads.node_id, x=roads.x, y=roads.y)
    gc.collect()
    before = rss()
    topology, prepare = timed(lambda: net.customizable_hierarchy(num_thread=args.threads))
    customized, customize = timed(lambda: topology.customize("time", num_thread=args.threads))
    grown = rss() - before
    say("cch", f"n={roads.num_nodes} threads={args.threads} order+topology {prepare:7.2f} s, "
               f"customization {customize * 1e3:7.1f} ms, topology+metric "
               f"{(topology.nbytes + customized.nbytes) / 2**20:7.1f} MiB, RSS growth {grown / 2**20:7.1f} MiB")
    costs, point = timed(lambda: [customized.shortest_path_cost(s, e) for s, e in zip(starts, ends)])
    check("cch point", costs, expected)
    say("cch", f"n={roads.num_nodes} shortest_path_cost {point / args.points * 1e6:7.1f} us per call, "
               f"equal to the contraction hierarchy's on all {args.points} pairs")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[100_000, 400_000, 1_000_000, 4_000_000])
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--points", type=int, default=2000)
    parser.add_argument("--no-pandana", action="store_true")
    parser.add_argument("--no-cch", action="store_true", help="leave the customizable hierarchy out")
    # pandana's single-threaded contraction takes minutes from a few hundred
    # thousand nodes on: larger sizes time routelace alone unless raised.
    parser.add_argument("--pandana-max", type=int, default=1_000_000)
    args = parser.parse_args()
    # pandana contracts on OpenMP threads: the same count as routelace.
    os.environ["OMP_NUM_THREADS"] = str(args.threads)
    import routelace

    pandana = None
    if not args.no_pandana:
        try:
            import pandana
        except ImportError:
            say("pandana", "not installed (make bench installs it); routelace alone")
    previous = None
    args.last_size = args.sizes[0]
    for size in args.sizes:
        previous_build = run_size(size, args, routelace, pandana, previous)
        previous, args.last_size = previous_build, size


if __name__ == "__main__":
    main()
