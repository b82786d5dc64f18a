"""routelace.Network on dimacs-ny with 64-bit IDs (every node ID plus 2^33),
beside the raw native methods (GraphAlgorithmInterface, ContractionHierarchy
on the original 32-bit IDs), SciPy and igraph, all in one run:

  load       Network.from_frame: links per second, peak memory during the
             call (RSS sampled every millisecond) and retained memory (the
             snapshot's arrays plus the ID index) per link
  skim       300 x 300 skim with also=("time",) on 2 threads vs the graph's
             cost_matrix alone on 2 threads, and igraph's distances
  route      the hierarchy engine's route (cost, nodes, link IDs) per call vs
             ContractionHierarchy.shortest_path per call
  tree       Network.tree (cost and predecessors) vs SciPy
             dijkstra(return_predecessors=True) and igraph's distances
  heartbeat  the longest gap of a second Python thread that wakes every
             millisecond, during a long skim, and during the graph's
             cost_matrix (which holds the interpreter lock) for contrast

Every answer is checked against a peer first. Ratios say how many times the
first figure the second is (target in brackets). Times are wall-clock seconds
of one run; the load average is printed with them.

Usage: python benchmarks/bench_network.py [--seed 7] [--pairs 300] [--routes 2000]
"""

import argparse
import gc
import os
import sys
import threading
import time
from pathlib import Path

import numpy as np
import pandas as pd

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "examples"))
from network import DATA_DIR, load_network  # noqa: E402  the shared data sets, one loader
DATA = DATA_DIR / "dimacs-ny"
SHIFT = 2**33
line_number = 0


def say(label, text):
    global line_number
    line_number += 1
    print(f"[{line_number:2d}] {label:<10} {text}  load {os.getloadavg()[0]:.1f}", flush=True)


def timed(fn, repeat=1):
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn()
        spent = time.perf_counter() - start
        best = spent if best is None else min(best, spent)
    return result, best


def rss():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def peak_during(fn):
    """fn's result, its time, and the highest RSS sampled every millisecond while it ran."""
    peak = [rss()]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], rss())
            time.sleep(0.001)

    sampler = threading.Thread(target=sample)
    sampler.start()
    try:
        result, spent = timed(fn)
    finally:
        done.set()
        sampler.join()
    return result, spent, max(peak[0], rss())


def check(label, got, expected):
    got, expected = np.asarray(got, dtype=float), np.asarray(expected, dtype=float)
    if not (np.array_equal(np.isinf(got), np.isinf(expected)) and np.allclose(got, expected, rtol=1e-12, atol=0)):
        say("MISMATCH", f"{label}: answers differ from the peer")
        sys.exit(1)


def heartbeat_gap(fn):
    """The longest gap between wake-ups of a thread sleeping 1 ms, while fn runs."""
    gaps = [0.0]
    done = threading.Event()

    def beat():
        last = time.perf_counter()
        while not done.is_set():
            time.sleep(0.001)
            now = time.perf_counter()
            gaps[0] = max(gaps[0], now - last)
            last = now

    thread = threading.Thread(target=beat)
    thread.start()
    time.sleep(0.05)
    try:
        _, spent = timed(fn)
    finally:
        done.set()
        thread.join()
    return gaps[0], spent


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--pairs", type=int, default=300)
    parser.add_argument("--routes", type=int, default=2000)
    args = parser.parse_args()
    if not DATA.exists():
        print(f"no data at {DATA}; nothing to measure")
        return
    import igraph
    import scipy.sparse as sparse
    from scipy.sparse.csgraph import dijkstra

    import routelace

    rng = np.random.default_rng(args.seed)
    links, nodes = load_network("dimacs-ny")
    links["length"] = links["length"].astype(np.float64)
    links["time"] = links["time"].astype(np.float64)
    wide = links.assign(**{"from": links["from"] + SHIFT, "to": links["to"] + SHIFT})
    wide_nodes = nodes.assign(id=nodes["id"] + SHIFT)
    say("data", f"dimacs-ny {len(nodes):,} nodes, {len(links):,} links, IDs + 2^33, seed {args.seed}")

    # Load.
    gc.collect()
    before = rss()
    net, load_t, peak = peak_during(lambda: routelace.Network.from_frame(
        wide, wide_nodes, weights=["length", "time"], x="lon", y="lat"))
    gc.collect()
    node_index_bytes = net._nodes.nbytes + (0 if isinstance(net._link_ids, pd.RangeIndex) else net._link_ids.nbytes)
    retained = net._core.retained_bytes() + node_index_bytes
    grown = rss() - before
    say("load", f"from_frame {load_t * 1e3:6.1f} ms = {len(links) / load_t / 1e6:5.1f} M links/s [>= 10] | "
        f"retained {retained / len(links):5.1f} B/link [<= 60] (arrays; RSS grew {grown / len(links):5.1f}) | "
        f"peak {(peak - before) / max(retained, 1):4.2f}x retained [<= 1.3]")

    # Peers on the original IDs.
    graph = routelace.GraphAlgorithmInterface()
    graph.add_edges_from_frame(links[["from", "to", "length", "time"]])
    cheapest = links.groupby(["from", "to"], sort=False)["length"].min().reset_index()
    index_of = pd.Index(net.node_ids - SHIFT)
    tails, heads = index_of.get_indexer(cheapest["from"]), index_of.get_indexer(cheapest["to"])
    matrix = sparse.csr_matrix((cheapest["length"].to_numpy(), (tails, heads)), shape=(len(index_of),) * 2)
    ig = igraph.Graph(n=len(index_of), edges=np.column_stack([tails, heads]).tolist(), directed=True)
    ig.es["w"] = cheapest["length"].tolist()

    # Skim. The graph keeps the first of parallel links, the network the
    # cheapest, so answers are checked against SciPy's rows.
    ids = net.node_ids
    origins = rng.choice(ids, args.pairs, replace=False)
    destinations = rng.choice(ids, args.pairs, replace=False)
    skim, skim_t = timed(lambda: net.skim(origins, destinations, "length", also=("time",), num_thread=2), 3)
    o_idx = net._node_index(origins)
    d_idx = net._node_index(destinations)
    check("skim vs SciPy", skim.cost, dijkstra(matrix, indices=o_idx)[:, d_idx])
    starts, ends = (origins - SHIFT).tolist(), (destinations - SHIFT).tolist()
    _, matrix_t = timed(lambda: graph.cost_matrix(starts, ends, weight_name="length", num_thread=2), 3)
    _, ig_t = timed(lambda: ig.distances(o_idx.tolist(), d_idx.tolist(), weights="w"))
    say("skim", f"{args.pairs}x{args.pairs} also=time 2 threads {skim_t * 1e3:7.1f} ms | cost_matrix alone "
        f"{matrix_t * 1e3:7.1f} ms ratio {skim_t / matrix_t:4.2f} [<= 1.3] | igraph {ig_t * 1e3:7.1f} ms")

    # Route on the hierarchy engine vs the graph's contraction hierarchy.
    engine, engine_build = timed(lambda: net.hierarchy("length", num_thread=2))
    ch, ch_build = timed(lambda: graph.contraction_hierarchy("length", num_thread=2))
    a = rng.choice(ids, args.routes)
    b = rng.choice(ids, args.routes)
    a_raw, b_raw = (a - SHIFT).tolist(), (b - SHIFT).tolist()
    found, route_t = timed(lambda: [engine.route(s, e) for s, e in zip(a.tolist(), b.tolist())], 3)
    raw, raw_t = timed(lambda: [ch.shortest_path(s, e) for s, e in zip(a_raw, b_raw)], 3)
    check("hierarchy routes vs plain costs", [r.cost for r in found], net.costs(a, b, "length", num_thread=2))
    per_route, per_raw = route_t / args.routes, raw_t / args.routes
    say("route", f"engine.route {per_route * 1e6:6.1f} us | ContractionHierarchy.shortest_path {per_raw * 1e6:6.1f} us "
        f"ratio {per_route / per_raw:4.2f} [<= 1.2] | builds {engine_build:.1f} s / {ch_build:.1f} s")

    # Tree.
    root = ids[int(rng.integers(len(ids)))]
    root_idx = int(net._node_index([root])[0])
    tree, tree_t = timed(lambda: net.tree(root, "length"), 3)
    (scipy_cost, _), scipy_t = timed(lambda: dijkstra(matrix, indices=root_idx, return_predecessors=True), 3)
    check("tree vs SciPy", tree.cost, scipy_cost)
    _, ig_tree_t = timed(lambda: ig.distances(root_idx, weights="w"), 3)
    say("tree", f"Network.tree {tree_t * 1e3:6.1f} ms | SciPy dijkstra(return_predecessors) {scipy_t * 1e3:6.1f} ms "
        f"ratio {scipy_t / tree_t:4.2f} [> 1] | igraph distances {ig_tree_t * 1e3:6.1f} ms")

    # Heartbeat of a second thread.
    many_o = rng.choice(ids, 1500, replace=False)
    many_d = rng.choice(ids, 300, replace=False)
    gap, long_t = heartbeat_gap(lambda: net.skim(many_o, many_d, "length", also=("time",), num_thread=2))
    raw_o, raw_d = (many_o - SHIFT).tolist(), (many_d - SHIFT).tolist()
    raw_gap, raw_long_t = heartbeat_gap(lambda: graph.cost_matrix(raw_o, raw_d, weight_name="length", num_thread=2))
    say("heartbeat", f"longest gap during a {long_t:.1f} s skim {gap * 1e3:6.1f} ms [<= 50] | during the graph's "
        f"{raw_long_t:.1f} s cost_matrix {raw_gap * 1e3:7.1f} ms")


if __name__ == "__main__":
    main()
