"""Map-matching transition tables on a real road network.

Builds a GraphLanecast from the largest road network in ../shared/data (by
link count; a generated road-like grid of about 250,000 nodes when the data
is absent), synthesises a GPS trace along random shortest routes with
several candidate links per point, and times:

  calc_global_cache   one bounded one-to-all search per candidate tail
  lanecast_calc       with the filled global cache
  lanecast_calc       without it: cold (temporary cache filled in the call)
                      and warm (second call, every tail already cached)

each with num_thread 1 and 2, reporting points per second and the speed-up
of two threads. The one-to-all caches keep a path per reached node, so the
searches are bounded by a cut_off suited to map matching (default 2 km).

    .venv/bin/python benchmarks/bench_lanecast.py [--points 1000] [--candidates 5]
        [--cut-off-m 2000] [--seed 1] [--repeat 15]
"""

import argparse
import gzip
import math
import os
import statistics
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd

import routelace

try:
    import psutil
except ImportError:  # memory figures are optional
    psutil = None

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "examples"))
from network import DATA_DIR as DATA, load_links  # noqa: E402  the shared data sets, one loader
NETWORKS = ["dimacs-bay", "dimacs-ny"]
TARGET_POINTS_PER_CORE = 50_000


class Network:
    """Links with first-seen (from, to) pairs only, as the graph store keeps them."""

    def __init__(self, name, src, dst, length, metres_per_unit):
        keep = ~pd.DataFrame({"s": src, "d": dst}).duplicated().to_numpy()
        self.name = name
        self.src, self.dst, self.length = src[keep], dst[keep], length[keep]
        self.metres_per_unit = metres_per_unit
        self.out_order = np.argsort(self.src, kind="stable")
        self.in_order = np.argsort(self.dst, kind="stable")
        self.link_of = {}

    def links_from(self, node):
        lo, hi = np.searchsorted(self.src[self.out_order], [node, node + 1])
        return self.out_order[lo:hi]

    def links_into(self, node):
        lo, hi = np.searchsorted(self.dst[self.in_order], [node, node + 1])
        return self.in_order[lo:hi]

    def link_id(self, tail, head):
        if not self.link_of:
            self.link_of = {(int(s), int(d)): i for i, (s, d) in enumerate(zip(self.src, self.dst))}
        return self.link_of[(tail, head)]


def count_links(folder):
    with gzip.open(folder / "links.csv.gz", "rb") as f:
        return sum(1 for _ in f) - 1


def load_network(name=None):
    """The named DIMACS network, else the largest one present, else a grid."""
    present = [DATA / n for n in NETWORKS if (DATA / n / "links.csv.gz").exists() and name in (None, n)]
    if present:
        folder = max(present, key=count_links)
        links = load_links(folder.name, ["from", "to", "length"])
        # DIMACS distance unit: about 0.1 m.
        return Network(folder.name, links["from"].to_numpy(np.int64), links["to"].to_numpy(np.int64),
                       links["length"].to_numpy(np.float64), 0.1)
    return generated_network(500, seed=11)


def generated_network(side, seed):
    """A side x side street grid (metres), both directions, with 8 % of the
    blocks missing and lengths of 60 to 180 m."""
    rng = np.random.default_rng(seed)
    ids = np.arange(side * side).reshape(side, side)
    pairs = np.concatenate([np.stack([ids[:, :-1].ravel(), ids[:, 1:].ravel()], 1),
                            np.stack([ids[:-1, :].ravel(), ids[1:, :].ravel()], 1)])
    pairs = pairs[rng.random(len(pairs)) > 0.08]
    length = rng.uniform(60.0, 180.0, len(pairs))
    src = np.concatenate([pairs[:, 0], pairs[:, 1]])
    dst = np.concatenate([pairs[:, 1], pairs[:, 0]])
    return Network(f"generated grid {side}x{side}", src, dst, np.concatenate([length, length]), 1.0)


def build_graph(net):
    g = routelace.GraphLanecast()
    g.add_edges([(int(s), int(d), {"length": float(w)}) for s, d, w in zip(net.src, net.dst, net.length)])
    return g


def random_route(g, net, rng, start, min_links):
    """Shortest routes between random nodes, chained, until min_links links."""
    nodes = [start]
    while len(nodes) <= min_links:
        target = int(rng.choice(net.src))
        try:
            nodes += g.shortest_path_path(nodes[-1], target, "length")[1:]
        except RuntimeError:  # "not find path": try another target
            continue
    return nodes


def synthesise_trace(g, net, points, candidates, seed):
    """GPS points every 50 to 300 m along a random route; each point gets its
    true link and candidates-1 links near it, route_dis random within the link."""
    rng = np.random.default_rng(seed)
    unit = net.metres_per_unit
    route = random_route(g, net, rng, int(rng.choice(net.src)), 20)
    rows, gps = [], {}
    link_index, offset, seq = 0, 0.0, 0
    while seq < points:
        if link_index + 1 >= len(route):
            route = route[:-1] + random_route(g, net, rng, route[-1], 200)
        true_link = net.link_id(route[link_index], route[link_index + 1])
        rows.append((seq, true_link, offset))
        near = set()
        for node in (net.src[true_link], net.dst[true_link]):
            near.update(int(i) for i in net.links_from(node))
            near.update(int(i) for i in net.links_into(node))
        if len(near) < candidates:  # widen to a second ring on dead ends
            for i in list(near):
                near.update(int(j) for j in net.links_from(net.dst[i]))
        near.discard(true_link)
        for i in rng.permutation(sorted(near))[: candidates - 1]:
            rows.append((seq, int(i), float(rng.uniform(0.0, net.length[i]))))
        # Advance along the route to the next point.
        step = rng.uniform(50.0, 300.0) / unit
        gps[seq] = step * rng.uniform(0.7, 1.0)
        offset += step
        while link_index + 1 < len(route):
            here = net.length[net.link_id(route[link_index], route[link_index + 1])]
            if offset <= here:
                break
            offset -= here
            link_index += 1
            if link_index + 1 >= len(route):
                route = route[:-1] + random_route(g, net, rng, route[-1], 200)
        seq += 1
    link = np.array([r[1] for r in rows])
    table = pd.DataFrame({
        "seq": np.array([r[0] for r in rows], dtype=np.int32),
        "single_link_id": link.astype(np.int32),
        "from_node": net.src[link].astype(np.int32),
        "to_node": net.dst[link].astype(np.int32),
        "length": net.length[link],
        "prj_dis": np.zeros(len(rows)),
        "route_dis": np.array([r[2] for r in rows], dtype=np.float64),
    })
    return table, gps


def timed_pair(make_call, repeat, before=None):
    """Median and best time of make_call(threads)() for threads 1 and 2,
    interleaved so that load from other processes hits both alike."""
    times = {1: [], 2: []}
    cpu = {1: [], 2: []}
    for _ in range(repeat):
        for threads in (1, 2):
            if before:
                before()
            call = make_call(threads)
            start, start_cpu = time.perf_counter(), time.process_time()
            call()
            times[threads].append(time.perf_counter() - start)
            cpu[threads].append(time.process_time() - start_cpu)
    return {t: (statistics.median(v), min(v), min(cpu[t])) for t, v in times.items()}


def rss_gb():
    return psutil.Process(os.getpid()).memory_info().rss / 2**30 if psutil else math.nan


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--points", type=int, default=1000)
    parser.add_argument("--candidates", type=int, default=5)
    parser.add_argument("--cut-off-m", type=float, default=2000.0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--repeat", type=int, default=15)
    args = parser.parse_args()

    t0 = time.perf_counter()
    net = load_network()
    g = build_graph(net)
    info = g.get_graph_info()
    cut_off = args.cut_off_m / net.metres_per_unit
    print(f"network: {net.name}, {info['number_of_node']} nodes, {info['number_of_link']} links "
          f"(loaded in {time.perf_counter() - t0:.1f} s)")
    table, gps = synthesise_trace(g, net, args.points, args.candidates, args.seed)
    tails = sorted(set(table.from_node.tolist()))
    pairs = sum(a * b for a, b in zip(table.groupby("seq").size(), table.groupby("seq").size()[1:]))
    print(f"trace: {args.points} points, {len(table)} candidates, {len(tails)} distinct tails, {pairs} pairs; "
          f"seed {args.seed}; cut_off {args.cut_off_m:g} m = {cut_off:g} network units")
    print(f"hardware threads {os.cpu_count()}, load average at start {os.getloadavg()[0]:.2f} "
          "(two-thread figures mean little when other processes hold the cores)")
    rss_before = rss_gb()

    results = []

    def record(label, timings):
        for threads in (1, 2):
            results.append((label, threads, *timings[threads]))

    # Every cache fill runs on a fresh graph, so that no run pays for
    # destroying the entries of the one before.
    fresh = {}

    def fill_fresh(threads):
        fresh.clear()
        fresh["g"] = build_graph(net)
        return lambda: fresh["g"].calc_global_cache(tails, cut_off=cut_off, thread_num=threads,
                                                    weight_name="length")

    record("calc_global_cache (all tails)", timed_pair(fill_fresh, max(1, args.repeat // 5)))
    g = fresh.pop("g")
    print(f"global cache: {len(tails)} origins, process memory {rss_before:.2f} -> {rss_gb():.2f} GB")

    def calc(use_global):
        return lambda threads: lambda: g.lanecast_calc(table, gps, use_global, 10_000.0, num_thread=threads,
                                                       cut_off=cut_off, weight_name="length")

    frames = {threads: calc(True)(threads)() for threads in (1, 2)}
    pd.testing.assert_frame_equal(frames[1], frames[2])
    record("lanecast_calc, global cache", timed_pair(calc(True), args.repeat))
    record("lanecast_calc, no global cache, cold",
           timed_pair(calc(False), max(1, args.repeat // 5), before=g.del_temp_cache))
    record("lanecast_calc, no global cache, warm", timed_pair(calc(False), args.repeat))
    pd.testing.assert_frame_equal(calc(False)(1)(), frames[1])
    connected = (frames[1].rt < 10_000.0).mean()

    # CPU time of the process (all its threads): steadier than wall time on a
    # shared machine.
    print(f"\n{'call':40} {'threads':>7} {'median s':>10} {'best s':>10} {'best cpu s':>11} {'points/s':>11} "
          f"{'speed-up':>9}")
    single = {}
    for label, threads, median, best, cpu in results:
        if threads == 1:
            single[label] = median
        speed = f"{single[label] / median:8.2f}x" if threads == 2 else ""
        print(f"{label:40} {threads:7d} {median:10.4f} {best:10.4f} {cpu:11.4f} {args.points / median:11,.0f} "
              f"{speed:>9}")
    per_core = args.points / next(m for l, t, m, _, _ in results if l == "lanecast_calc, global cache" and t == 1)
    print(f"\nrows per call: {len(frames[1])}, connected pairs: {connected:.1%}, "
          f"load average at end {os.getloadavg()[0]:.2f}")
    print(f"lanecast_calc with filled caches, one thread: {per_core:,.0f} points/s "
          f"({args.candidates} candidates per point); target {TARGET_POINTS_PER_CORE:,} points/s per core: "
          f"{'met' if per_core >= TARGET_POINTS_PER_CORE else 'NOT met'}")


if __name__ == "__main__":
    main()
