"""Batch queries on a road network: routelace beside igraph, rustworkx and
SciPy (NetworkX optional), all in one run.

    .venv/bin/python benchmarks/bench_batch.py [--seed N] [--networkx-pairs N]

Network: the largest folder of ../shared/data (relative to the repository) by
link count, or a generated road-like grid of about 250,000 nodes when that
folder is absent. Peers load the same links, keeping the first link of a
repeated (from, to) pair as the graph store does. Every line is numbered and
labelled; "ratio" is the peer's time over routelace's, so above 1 means
routelace is faster. Times are wall-clock seconds of one run; other work on
the machine slows the threaded runs most, so the load average is printed.
"""

import argparse
import gzip
import os
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd

import routelace

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "examples"))
from network import DATA_DIR as DATA, load_links  # noqa: E402  the shared data sets, one loader
line_number = 0


def say(label, text):
    global line_number
    line_number += 1
    print(f"[{line_number:2d}] {label:<9} {text}", flush=True)


def timed(fn):
    start = time.perf_counter()
    result = fn()
    return result, time.perf_counter() - start


def load_average():
    return "load %.1f" % os.getloadavg()[0]


def count_links(folder):
    with gzip.open(folder / "links.csv.gz", "rb") as f:
        return sum(1 for _ in f) - 1


def road_network():
    """(name, DataFrame from/to/length) of the largest network, or a grid."""
    folders = [p for p in sorted(DATA.glob("*")) if (p / "links.csv.gz").exists()] if DATA.is_dir() else []
    if folders:
        folder = max(folders, key=count_links)
        return folder.name, load_links(folder.name, ["from", "to", "length"])
    # A 500 x 500 grid of two-way streets with random lengths, 8% of the
    # street segments missing.
    rng = np.random.default_rng(2024)
    side = 500
    node = np.arange(side * side).reshape(side, side) + 1
    pairs = [(node[:, :-1], node[:, 1:]), (node[:-1, :], node[1:, :])]
    tails = np.concatenate([a.ravel() for a, _ in pairs])
    heads = np.concatenate([b.ravel() for _, b in pairs])
    keep = rng.random(tails.size) > 0.08
    tails, heads = tails[keep], heads[keep]
    length = rng.integers(200, 2000, size=tails.size).astype(float)
    frame = pd.DataFrame(
        {"from": np.concatenate([tails, heads]), "to": np.concatenate([heads, tails]), "length": np.concatenate([length, length])}
    )
    return "generated-grid-500x500", frame


class Peers:
    """The same links in igraph, rustworkx and SciPy, by dense position."""

    def __init__(self, links):
        import igraph
        import rustworkx
        import scipy.sparse

        self.ids = np.unique(np.concatenate([links["from"].to_numpy(), links["to"].to_numpy()]))
        self.tail = np.searchsorted(self.ids, links["from"].to_numpy())
        self.head = np.searchsorted(self.ids, links["to"].to_numpy())
        self.weight = links["length"].to_numpy(dtype=float)
        n = len(self.ids)
        self.igraph = igraph.Graph(n=n, edges=np.column_stack([self.tail, self.head]).tolist(), directed=True)
        self.igraph.es["weight"] = self.weight.tolist()
        self.rustworkx = rustworkx.PyDiGraph()
        self.rustworkx.add_nodes_from(range(n))
        self.rustworkx.add_edges_from(list(zip(self.tail.tolist(), self.head.tolist(), self.weight.tolist())))
        self.csr = scipy.sparse.csr_matrix((self.weight, (self.tail, self.head)), shape=(n, n))
        self.link_weight = dict(zip(zip(self.ids[self.tail].tolist(), self.ids[self.head].tolist()), self.weight.tolist()))

    def pos(self, node_ids):
        return np.searchsorted(self.ids, node_ids).tolist()

    def path_cost(self, path):
        return sum(self.link_weight[(a, b)] for a, b in zip(path, path[1:])) if path else np.inf


def bench_one_to_all(g, peers, rng, sources_count, repeat):
    from scipy.sparse.csgraph import dijkstra

    sources = rng.choice(peers.ids, size=sources_count, replace=False).tolist()
    times = {1: [], 2: []}
    # Alternate the thread counts so that other work on the machine falls on
    # both alike; the best of the repeats counts.
    for run in range(repeat):
        for num_thread in (1, 2):
            result, seconds = timed(lambda: g.multi_single_source_cost(sources, weight_name="length", num_thread=num_thread))
            times[num_thread].append(seconds)
            if run == 0 and num_thread == 1:
                sample = [0, sources_count // 2, sources_count - 1]
                rows = dijkstra(peers.csr, directed=True, indices=peers.pos([sources[k] for k in sample]))
                agree = all(
                    np.array_equal(np.array([result[k].get(int(node), np.inf) for node in peers.ids]), row)
                    for k, row in zip(sample, rows)
                )
            del result
    best = {n: min(t) for n, t in times.items()}
    for num_thread in (1, 2):
        speed = f"  speed-up {best[1] / best[2]:.2f} (target >= 1.8)" if num_thread == 2 else ""
        say(
            "batch",
            f"multi_single_source_cost {sources_count} sources num_thread={num_thread}  {best[num_thread]:7.2f} s"
            f"  ({best[num_thread] / sources_count * 1000:.1f} ms/source, best of {repeat}, {load_average()}){speed}",
        )
    say("check", f"costs of {len(sample)} sources vs SciPy over all {len(peers.ids)} nodes: {'equal' if agree else 'DIFFER'}")
    _, scipy_time = timed(lambda: dijkstra(peers.csr, directed=True, indices=peers.pos(sources)))
    say("batch", f"scipy dijkstra(indices) {sources_count} rows (dense array, no dicts)  {scipy_time:7.2f} s"
        f"  ratio {scipy_time / best[2]:.2f} vs num_thread=2")


def bench_matrix(g, peers, rng, size):
    from scipy.sparse.csgraph import dijkstra

    starts = rng.choice(peers.ids, size=size, replace=False).tolist()
    ends = rng.choice(peers.ids, size=size, replace=False).tolist()
    ours, our_time = timed(lambda: g.cost_matrix(starts, ends, weight_name="length", num_thread=2))
    say("matrix", f"routelace cost_matrix {size}x{size} num_thread=2  {our_time:7.2f} s  ({load_average()})")
    theirs, igraph_time = timed(
        lambda: np.array(peers.igraph.distances(source=peers.pos(starts), target=peers.pos(ends), weights="weight"))
    )
    say("matrix", f"igraph distances(source, target)        {igraph_time:7.2f} s  ratio {igraph_time / our_time:.2f}")
    scipy_rows, scipy_time = timed(
        lambda: dijkstra(peers.csr, directed=True, indices=peers.pos(starts))[:, peers.pos(ends)]
    )
    say("matrix", f"scipy dijkstra(indices)[:, ends]        {scipy_time:7.2f} s  ratio {scipy_time / our_time:.2f}")
    same = np.allclose(ours, theirs, rtol=1e-12) and np.allclose(ours, scipy_rows, rtol=1e-12)
    say("check", f"{size}x{size} matrix vs igraph and SciPy: {'equal' if same else 'DIFFER'}")


def bench_pairwise(g, peers, rng, pairs_count, peer_counts):
    import rustworkx

    starts = rng.choice(peers.ids, size=pairs_count).tolist()
    ends = rng.choice(peers.ids, size=pairs_count).tolist()
    ours, our_time = timed(lambda: g.path_dict_pairwise(starts, ends, weight_name="length", num_thread=2))
    per_pair = our_time / pairs_count
    say("pairwise", f"routelace path_dict_pairwise {pairs_count} pairs num_thread=2  {our_time:7.2f} s  ({per_pair * 1000:.2f} ms/pair, {load_average()})")
    our_costs = [peers.path_cost(ours[(s, e)]) for s, e in zip(starts, ends)]

    def igraph_path(s, e):
        vpath = peers.igraph.get_shortest_path(s, to=e, weights="weight", output="vpath")
        return peers.ids[vpath].tolist()

    def rustworkx_path(s, e):
        found = rustworkx.digraph_dijkstra_shortest_paths(peers.rustworkx, s, target=e, weight_fn=float)
        return peers.ids[list(found[e])].tolist() if e in found else ([int(peers.ids[s])] if s == e else [])

    peers_to_run = [("igraph get_shortest_path", igraph_path, peer_counts["igraph"]),
                    ("rustworkx dijkstra_shortest_paths", rustworkx_path, peer_counts["rustworkx"])]
    if peer_counts["networkx"]:
        import networkx

        nx_graph = networkx.DiGraph()
        nx_graph.add_weighted_edges_from(zip(peers.tail.tolist(), peers.head.tolist(), peers.weight.tolist()))

        def networkx_path(s, e):
            return peers.ids[networkx.bidirectional_dijkstra(nx_graph, s, e)[1]].tolist()

        peers_to_run.append(("networkx bidirectional_dijkstra", networkx_path, peer_counts["networkx"]))

    for name, find_path, count in peers_to_run:
        count = min(count, pairs_count)
        positions = list(zip(peers.pos(starts[:count]), peers.pos(ends[:count])))
        paths, peer_time = timed(lambda: [find_path(s, e) for s, e in positions])
        agree = all(np.isclose(peers.path_cost(p), c, rtol=1e-12) for p, c in zip(paths, our_costs))
        say(
            "pairwise",
            f"{name:<35} {count:5d} pairs  {peer_time:7.2f} s  ({peer_time / count * 1000:.2f} ms/pair)"
            f"  ratio per pair {peer_time / count / per_pair:.2f}  costs {'equal' if agree else 'DIFFER'}",
        )


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--sources", type=int, default=200)
    parser.add_argument("--repeat", type=int, default=3, help="runs of each batch thread count; the best counts")
    parser.add_argument("--matrix", type=int, default=300)
    parser.add_argument("--pairs", type=int, default=1000)
    parser.add_argument("--igraph-pairs", type=int, default=1000)
    parser.add_argument("--rustworkx-pairs", type=int, default=100, help="rustworkx calls Python for every link weight")
    parser.add_argument("--networkx-pairs", type=int, default=0, help="0 leaves NetworkX out")
    parser.add_argument("--only", nargs="+", choices=["batch", "matrix", "pairwise"],
                        default=["batch", "matrix", "pairwise"], help="sections to run")
    args = parser.parse_args(argv)

    name, links = road_network()
    distinct = links.drop_duplicates(["from", "to"], keep="first")
    say("data", f"{name}: {len(links)} links ({len(distinct)} distinct pairs), seed {args.seed}, "
        f"routelace {routelace.__name__}, {os.cpu_count()} hardware threads")
    g = routelace.GraphAlgorithmInterface()
    edges = [(int(a), int(b), {"length": float(w)}) for a, b, w in zip(links["from"], links["to"], links["length"])]
    _, load_time = timed(lambda: g.add_edges(edges))
    del edges
    peers, peer_time = timed(lambda: Peers(distinct))
    say("load", f"routelace add_edges {load_time:.2f} s, {g.get_graph_info()['number_of_node']} nodes; "
        f"peers (igraph, rustworkx, SciPy) {peer_time:.2f} s")

    # Each section draws its nodes from its own stream, so that --only picks
    # the same nodes as a full run.
    def rng(section):
        return np.random.default_rng([args.seed, section])

    if "batch" in args.only:
        bench_one_to_all(g, peers, rng(1), args.sources, args.repeat)
    if "matrix" in args.only:
        bench_matrix(g, peers, rng(2), args.matrix)
    if "pairwise" in args.only:
        peer_pairs = {"igraph": args.igraph_pairs, "rustworkx": args.rustworkx_pairs, "networkx": args.networkx_pairs}
        bench_pairwise(g, peers, rng(3), args.pairs, peer_pairs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
