"""Shortest-path engine beside SciPy csgraph, igraph and rustworkx.

Loads the largest DIMACS road network found in ../shared/data (relative to
the repository; a generated road-like grid of about 250,000 nodes when the
folder is absent) and times, in one run and on the same random queries:

  1. one-to-all costs       single_source_cost (a dict) and each peer's own form
  2. one-to-all paths       single_source_path beside igraph get_shortest_paths
                            and rustworkx dijkstra_shortest_paths (SciPy's
                            predecessor array for reference)
  3. point-to-point costs   shortest_path_cost beside each peer's targeted query
  4. k shortest paths       k_shortest_paths beside igraph get_k_shortest_paths
                            (and rustworkx k_shortest_path_lengths, which only
                            gives the length of the k-th shortest walk)
  5. search alone           run_dijkstra against a plain CSR binary-heap
                            Dijkstra, both native, in a C++ driver compiled
                            here against the static libraries in build/
  6. bounded search         single_source_cost with a cut-off that reaches
                            about 1 % of the nodes beside SciPy's
                            dijkstra(limit=...) and, in the C++ driver, the
                            bounded kernel and a plain bounded Dijkstra
                            (target: 1.5x faster than SciPy)

Queries run interleaved (each query on every library in turn) so that load
from elsewhere on the machine falls on all of them alike. Peers are bounded
by a time budget per workload; the line says how many queries finished.
Ratios are peer time / routelace time over the same queries (above 1:
routelace is faster). Costs are checked against SciPy's.

Usage: python benchmarks/bench_engine.py [--seed 7] [--budget 60] [--quick] [--bounded-only]
"""

import argparse
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
import pandas as pd
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import connected_components
from scipy.sparse.csgraph import dijkstra as scipy_dijkstra

import routelace

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "examples"))
from network import DATA_DIR as DATA, load_links  # noqa: E402  the shared data sets, one loader
DRIVER = Path(__file__).resolve().parent / "search_alone.cpp"

try:
    import igraph
except ImportError:  # pragma: no cover - the bench deps install both
    igraph = None
try:
    import rustworkx
except ImportError:  # pragma: no cover
    rustworkx = None


# --------------------------------------------------------------------------
# Network


class Network:
    """Links in file order (repeated pairs included) and the same links as
    dense indices, first link of every pair only, as the graph store keeps."""

    def __init__(self, name, starts, ends, lengths):
        self.name = name
        self.starts = np.asarray(starts, dtype=np.int32)
        self.ends = np.asarray(ends, dtype=np.int32)
        self.lengths = np.asarray(lengths, dtype=np.float64)
        # Dense indices in order of first appearance, start before end: the
        # numbering the graph store hands out.
        codes, ids = pd.factorize(np.column_stack([self.starts, self.ends]).ravel())
        self.ids = np.asarray(ids, dtype=np.int32)
        codes = codes.reshape(-1, 2)
        first = ~pd.DataFrame({"s": self.starts, "e": self.ends}).duplicated(keep="first").to_numpy()
        self.tail = codes[first, 0].astype(np.int32)
        self.head = codes[first, 1].astype(np.int32)
        self.weight = self.lengths[first]
        self.index_of = {int(node): i for i, node in enumerate(self.ids)}

    @property
    def node_count(self):
        return len(self.ids)


def load_network(seed, names=("dimacs-bay", "dimacs-ny")):
    frames = {}
    for name in names:
        frame = load_links(name, ["from", "to", "length"])
        if frame is not None:
            frames[name] = frame
    if frames:
        name = max(frames, key=lambda key: len(frames[key]))
        frame = frames[name]
        return Network(name, frame["from"], frame["to"], frame["length"])
    return generated_network(seed)


def generated_network(seed, side=500):
    """A road-like grid: side x side junctions, two-way streets of 80-160 m
    with 8% of the blocks missing, node IDs shuffled."""
    rng = np.random.default_rng(seed)
    node = np.arange(side * side).reshape(side, side)
    pairs = [(node[:, :-1].ravel(), node[:, 1:].ravel()), (node[:-1, :].ravel(), node[1:, :].ravel())]
    a = np.concatenate([p[0] for p in pairs])
    b = np.concatenate([p[1] for p in pairs])
    keep = rng.random(len(a)) > 0.08
    a, b = a[keep], b[keep]
    length = np.round(rng.uniform(80.0, 160.0, len(a)), 1)
    ids = rng.permutation(side * side * 4)[: side * side] + 1
    starts = np.concatenate([ids[a], ids[b]])
    ends = np.concatenate([ids[b], ids[a]])
    return Network(f"generated grid {side}x{side}", starts, ends, np.concatenate([length, length]))


# --------------------------------------------------------------------------
# Graph builds


def timed(fn):
    start = time.perf_counter()
    value = fn()
    return value, time.perf_counter() - start


def build_routelace(net):
    g = routelace.GraphAlgorithmInterface()
    g.add_edges(
        [(s, e, {"length": w}) for s, e, w in zip(net.starts.tolist(), net.ends.tolist(), net.lengths.tolist())]
    )
    return g


def build_scipy(net):
    n = net.node_count
    return csr_matrix((net.weight, (net.tail, net.head)), shape=(n, n))


def build_igraph(net):
    g = igraph.Graph(n=net.node_count, edges=list(zip(net.tail.tolist(), net.head.tolist())), directed=True)
    g.es["weight"] = net.weight.tolist()
    return g


def build_rustworkx(net):
    g = rustworkx.PyDiGraph()
    g.add_nodes_from(range(net.node_count))
    g.add_edges_from(list(zip(net.tail.tolist(), net.head.tolist(), net.weight.tolist())))
    return g


@contextlib.contextmanager
def native_stdout_silenced():
    """k_shortest_paths writes a line to native stdout on every call; keep
    those lines out of the report."""
    sys.stdout.flush()
    saved = os.dup(1)
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    try:
        yield
    finally:
        os.dup2(saved, 1)
        os.close(devnull)
        os.close(saved)


# --------------------------------------------------------------------------
# Interleaved timing with budgets


class Runner:
    """Runs each query on every contender in turn; a peer whose total passes
    the budget is skipped for the rest of the workload."""

    def __init__(self, contenders, budget, keep=None):
        self.contenders = contenders  # name -> fn(query) -> result
        self.budget = budget
        # keep(name, query, result) -> what to hold on to for the checks; the
        # full results of path workloads would not fit in memory together.
        self.keep = keep or (lambda name, query, result: result)
        self.times = {name: [] for name in contenders}
        self.results = {name: [] for name in contenders}

    def run(self, queries):
        for query in queries:
            for name, fn in self.contenders.items():
                spent = sum(self.times[name])
                if name != "routelace" and spent > self.budget:
                    continue
                start = time.perf_counter()
                result = fn(query)
                spent = time.perf_counter() - start
                self.results[name].append(self.keep(name, query, result))
                # Freeing the result is part of the query's cost.
                start = time.perf_counter()
                del result
                self.times[name].append(spent + time.perf_counter() - start)
        return self

    def report(self, title, query_count, unit="query"):
        base = self.times["routelace"]
        print(f"\n{title}")
        print(f"  {'library':<24}{'finished':>10}{'ms/' + unit:>14}{'ratio':>10}")
        for name, spent in self.times.items():
            done = len(spent)
            if done == 0:
                print(f"  {name:<24}{'0/' + str(query_count):>10}{'-':>14}{'-':>10}")
                continue
            mean_ms = 1e3 * sum(spent) / done
            ratio = sum(spent) / sum(base[:done]) if name != "routelace" else 1.0
            print(f"  {name:<24}{f'{done}/{query_count}':>10}{mean_ms:>14.2f}{ratio:>10.2f}")


def relative_error(a, b):
    a = np.asarray(a, dtype=float)
    b = np.asarray(b, dtype=float)
    return float(np.max(np.abs(a - b) / np.maximum(np.abs(b), 1.0))) if len(a) else 0.0


# --------------------------------------------------------------------------
# Workloads


def one_to_all_costs(net, graphs, sources, budget):
    g, csr, ig, rx = graphs
    contenders = {"routelace": lambda s: g.single_source_cost(int(net.ids[s]), weight_name="length")}
    contenders["scipy csgraph"] = lambda s: scipy_dijkstra(csr, directed=True, indices=s)
    if ig is not None:
        contenders["igraph"] = lambda s: ig.distances(source=s, weights="weight")[0]
    if rx is not None:
        contenders["rustworkx"] = lambda s: rustworkx.digraph_dijkstra_shortest_path_lengths(rx, s, float)
    positions = pd.Index(net.ids)

    def keep(name, s, result):
        # Costs by dense index, for the check against SciPy.
        if name == "routelace":
            got = np.full(net.node_count, np.inf)
            got[positions.get_indexer(np.fromiter(result.keys(), np.int64, len(result)))] = np.fromiter(
                result.values(), float, len(result)
            )
            return got
        return result if name == "scipy csgraph" else None

    runner = Runner(contenders, budget, keep).run(sources)
    runner.report(f"one-to-all costs, {len(sources)} sources", len(sources), "source")
    worst = 0.0
    for got, reference in zip(runner.results["routelace"], runner.results["scipy csgraph"]):
        assert np.array_equal(np.isfinite(got), np.isfinite(reference)), "different nodes reached"
        reached = np.isfinite(reference)
        worst = max(worst, relative_error(got[reached], reference[reached]))
    print(f"  costs agree with SciPy: max relative difference {worst:.2e}")


def one_to_all_paths(net, graphs, sources, budget):
    g, csr, ig, rx = graphs
    contenders = {"routelace": lambda s: g.single_source_path(int(net.ids[s]), weight_name="length")}
    contenders["scipy predecessors"] = lambda s: scipy_dijkstra(
        csr, directed=True, indices=s, return_predecessors=True
    )
    if ig is not None:
        contenders["igraph"] = lambda s: ig.get_shortest_paths(s, weights="weight", output="vpath")
    if rx is not None:
        contenders["rustworkx"] = lambda s: rustworkx.digraph_dijkstra_shortest_paths(rx, s, weight_fn=float)
    targets = np.random.default_rng(0).choice(net.node_count, 50)

    def keep(name, source, result):
        # Only a sample of routelace's paths and SciPy's costs are checked.
        if name == "routelace":
            return {int(t): list(result[int(net.ids[t])]) for t in targets if int(net.ids[t]) in result}
        if name == "scipy predecessors":
            return result[0]
        return None

    runner = Runner(contenders, budget, keep).run(sources)
    runner.report(f"one-to-all paths, {len(sources)} sources", len(sources), "source")
    weights = dict(zip(zip(net.tail.tolist(), net.head.tolist()), net.weight.tolist()))
    worst = 0.0
    for paths, dist in zip(runner.results["routelace"], runner.results["scipy predecessors"]):
        assert set(paths) == {int(t) for t in targets if np.isfinite(dist[t])}
        for target, path in paths.items():
            route = [net.index_of[node] for node in path]
            cost = sum(weights[(a, b)] for a, b in zip(route, route[1:]))
            worst = max(worst, relative_error([cost], [dist[target]]))
    print(f"  sampled path costs agree with SciPy: max relative difference {worst:.2e}")


def point_to_point(net, graphs, pairs, budget):
    g, csr, ig, rx = graphs
    contenders = {"routelace": lambda p: g.shortest_path_cost(int(net.ids[p[0]]), int(net.ids[p[1]]), "length")}
    contenders["scipy csgraph"] = lambda p: scipy_dijkstra(csr, directed=True, indices=p[0])[p[1]]
    if ig is not None:
        contenders["igraph"] = lambda p: ig.distances(source=p[0], target=p[1], weights="weight")[0][0]
    if rx is not None:
        contenders["rustworkx"] = lambda p: rustworkx.digraph_dijkstra_shortest_path_lengths(
            rx, p[0], float, goal=p[1]
        )[p[1]]
    runner = Runner(contenders, budget).run(pairs)
    runner.report(f"point-to-point costs, {len(pairs)} pairs", len(pairs), "pair")
    done = len(runner.results["scipy csgraph"])
    worst = relative_error(runner.results["routelace"][:done], runner.results["scipy csgraph"])
    print(f"  costs agree with SciPy on the {done} pairs it finished: max relative difference {worst:.2e}")


def k_shortest(net, graphs, pairs, k, budget):
    g, csr, ig, rx = graphs

    def routelace_k(p):
        with native_stdout_silenced():
            return g.k_shortest_paths(int(net.ids[p[0]]), int(net.ids[p[1]]), k, "length")

    contenders = {"routelace": routelace_k}
    if ig is not None:
        contenders["igraph (Yen)"] = lambda p: ig.get_k_shortest_paths(
            p[0], to=p[1], k=k, weights="weight", output="vpath"
        )
    if rx is not None:
        contenders["rustworkx (k-th walk)"] = lambda p: rustworkx.digraph_k_shortest_path_lengths(
            rx, p[0], k, float, goal=p[1]
        )
    runner = Runner(contenders, budget).run(pairs)
    runner.report(f"k shortest paths, k={k}, {len(pairs)} pairs", len(pairs), "pair")
    weights = dict(zip(zip(net.tail.tolist(), net.head.tolist()), net.weight.tolist()))

    def cost(route):
        return sum(weights[(a, b)] for a, b in zip(route, route[1:]))

    done = len(runner.results.get("igraph (Yen)", []))
    worst = 0.0
    for mine, theirs in zip(runner.results["routelace"], runner.results.get("igraph (Yen)", [])):
        ours = [cost([net.index_of[node] for node in route]) for route in mine]
        worst = max(worst, relative_error(ours, [cost(route) for route in theirs]))
    scipy_first = [
        scipy_dijkstra(csr, directed=True, indices=p[0])[p[1]] for p in pairs[: len(runner.results["routelace"])][:5]
    ]
    first = [cost([net.index_of[node] for node in routes[0]]) for routes in runner.results["routelace"][:5]]
    print(
        f"  route costs per rank agree with igraph on {done} pairs: max relative difference {worst:.2e}; "
        f"first routes agree with SciPy: {relative_error(first, scipy_first):.2e}"
    )


def compile_driver(tmp):
    """Writes the network's arrays into tmp and builds the C++ driver there;
    None when g++ or the static libraries are missing."""
    compiler = shutil.which("g++")
    build_dirs = sorted(REPO.glob("build/*/libroutelace_engine.a"))
    if compiler is None or not build_dirs:
        return None
    build = build_dirs[0].parent
    binary = tmp / "search_alone"
    command = [compiler, "-O3", "-std=c++20", f"-I{REPO / 'src'}", str(DRIVER),
               str(build / "libroutelace_engine.a"), str(build / "libroutelace_graph.a"), "-o", str(binary)]
    subprocess.run(command, check=True)
    return binary


def write_driver_arrays(net, sources, tmp):
    net.ids.tofile(tmp / "ids.i32")
    net.starts.tofile(tmp / "link_from.i32")
    net.ends.tofile(tmp / "link_to.i32")
    net.lengths.tofile(tmp / "link_weight.f64")
    order = np.argsort(net.tail, kind="stable")
    indptr = np.zeros(net.node_count + 1, dtype=np.int64)
    np.add.at(indptr, net.tail + 1, 1)
    np.cumsum(indptr).astype(np.int64).tofile(tmp / "indptr.i64")
    net.head[order].astype(np.int32).tofile(tmp / "indices.i32")
    net.weight[order].tofile(tmp / "weights.f64")
    net.ids[sources].astype(np.int32).tofile(tmp / "sources.i32")


def search_alone(net, sources, rounds):
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        binary = compile_driver(tmp)
        if binary is None:
            print("\nsearch alone: skipped (needs g++ and the static libraries of `make build` in build/)")
            return
        write_driver_arrays(net, sources, tmp)
        out = subprocess.run([str(binary), str(tmp), str(rounds)], check=True, capture_output=True, text=True).stdout
    rows = np.array(out.split(), dtype=float).reshape(-1, 6)
    # Best of the rounds per source, then summed: the least disturbed runs.
    table = pd.DataFrame(rows, columns=["round", "source", "costs", "paths", "plain", "same"])
    best = table.groupby("source")[["costs", "paths", "plain"]].min().sum()
    print(f"\nsearch alone, {len(sources)} sources x {rounds} rounds, best round per source, thread CPU time")
    print("  driver: g++ -O3 -std=c++20 search_alone.cpp libroutelace_engine.a libroutelace_graph.a")
    print(f"  {'kernel':<36}{'ms/source':>12}{'vs plain':>10}")
    for label, column in [("routelace run_dijkstra, costs only", "costs"),
                          ("routelace run_dijkstra, with paths", "paths"),
                          ("plain CSR binary-heap Dijkstra", "plain")]:
        print(f"  {label:<36}{best[column] / len(sources):>12.2f}{best[column] / best['plain']:>10.2f}")
    print(f"  costs identical to the plain kernel: {int(table['same'].sum())}/{len(table)} searches")


def bounded_search(net, graphs, sources, rounds, share=0.01):
    """Cut-offs chosen per source so that the search reaches `share` of the
    nodes: the cost of the node at that rank in SciPy's full answer."""
    g, csr, _, _ = graphs
    reach = max(1, int(share * net.node_count))
    cutoffs = []
    for s in sources:
        dist = scipy_dijkstra(csr, directed=True, indices=s)
        cutoffs.append(float(np.partition(dist, reach - 1)[reach - 1]))
    queries = list(zip(sources.tolist(), cutoffs))
    contenders = {
        "routelace": lambda q: g.single_source_cost(int(net.ids[q[0]]), cut_off=q[1], weight_name="length"),
        "scipy dijkstra(limit=)": lambda q: scipy_dijkstra(csr, directed=True, indices=q[0], limit=q[1]),
    }

    def keep(name, query, result):
        if name == "routelace":
            return len(result)
        return int(np.count_nonzero(result <= query[1]))

    # Interleaved as the Runner does, timing both wall-clock and thread CPU
    # time: on a shared machine the second is the steadier figure (neither
    # contender starts threads). Each query once on both first, untimed.
    for query in queries[:5]:
        for fn in contenders.values():
            fn(query)
    wall = {name: 0.0 for name in contenders}
    cpu = {name: 0.0 for name in contenders}
    reported = {name: [] for name in contenders}
    for query in queries * rounds:
        for name, fn in contenders.items():
            start_wall, start_cpu = time.perf_counter(), time.thread_time()
            result = fn(query)
            reported[name].append(keep(name, query, result))
            del result
            wall[name] += time.perf_counter() - start_wall
            cpu[name] += time.thread_time() - start_cpu
    count = len(queries) * rounds
    print(f"\nbounded one-to-all costs, {len(sources)} sources x {rounds} rounds, cut-off reaching {share:.0%} "
          f"of the nodes (mean {np.mean(reported['routelace']):.0f} nodes reported)")
    print(f"  {'library':<26}{'wall ms/source':>16}{'ratio':>8}{'CPU ms/source':>16}{'ratio':>8}")
    for name in contenders:
        print(f"  {name:<26}{1e3 * wall[name] / count:>16.3f}{wall[name] / wall['routelace']:>8.2f}"
              f"{1e3 * cpu[name] / count:>16.3f}{cpu[name] / cpu['routelace']:>8.2f}")
    agree = sum(a == b for a, b in zip(*reported.values()))
    print(f"  nodes reported agree with SciPy's (cost <= cut-off) on {agree}/{count} searches")
    for label, table in (("wall", wall), ("CPU", cpu)):
        ratio = table["scipy dijkstra(limit=)"] / table["routelace"]
        print(f"  target: routelace at least 1.50x faster than scipy dijkstra(limit=), {label} time: "
              f"{ratio:.2f}x ({'met' if ratio >= 1.5 else 'NOT met'})")
    python_ms = 1e3 * cpu["routelace"] / count

    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        binary = compile_driver(tmp)
        if binary is None:
            print("  kernels alone: skipped (needs g++ and the static libraries of `make build` in build/)")
            return
        write_driver_arrays(net, sources, tmp)
        np.asarray(cutoffs, dtype=np.float64).tofile(tmp / "cutoffs.f64")
        out = subprocess.run([str(binary), str(tmp), str(rounds), "bounded"], check=True, capture_output=True,
                             text=True).stdout
    rows = np.array(out.split(), dtype=float).reshape(-1, 5)
    table = pd.DataFrame(rows, columns=["round", "source", "costs", "plain", "same"])
    best = table.groupby("source")[["costs", "plain"]].min().sum()
    print(f"  kernels alone (C++ driver, best round per source, thread CPU time):")
    print(f"  {'kernel':<44}{'ms/source':>12}{'vs plain':>10}")
    for label, value in [("routelace run_dijkstra bounded, reused workspace", best["costs"] / len(sources)),
                         ("plain CSR Dijkstra bounded, full reset", best["plain"] / len(sources)),
                         ("routelace single_source_cost (above, CPU)", python_ms)]:
        print(f"  {label:<44}{value:>12.3f}{value / (best['plain'] / len(sources)):>10.2f}")
    print(f"  costs identical to the plain kernel: {int(table['same'].sum())}/{len(table)} searches")


# --------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--budget", type=float, default=60.0, help="seconds per peer and workload")
    parser.add_argument("--sources", type=int, default=10)
    parser.add_argument("--path-sources", type=int, default=3)
    parser.add_argument("--pairs", type=int, default=1000)
    parser.add_argument("--k-pairs", type=int, default=20)
    parser.add_argument("--k", type=int, default=5)
    parser.add_argument("--rounds", type=int, default=5, help="rounds of the search-alone driver")
    parser.add_argument("--bounded-sources", type=int, default=200)
    parser.add_argument("--network", choices=["dimacs-bay", "dimacs-ny"], help="default: the larger one found")
    parser.add_argument("--quick", action="store_true", help="a few queries of each kind")
    parser.add_argument("--bounded-only", action="store_true", help="only the bounded search workload")
    args = parser.parse_args()
    if args.quick:
        args.sources, args.path_sources, args.pairs, args.k_pairs, args.rounds = 2, 1, 50, 2, 2
        args.bounded_sources = 20

    names = (args.network,) if args.network else ("dimacs-bay", "dimacs-ny")
    net, load_s = timed(lambda: load_network(args.seed, names))
    print(f"network: {net.name}, {net.node_count} nodes, {len(net.starts)} link rows, "
          f"{len(net.tail)} distinct links (loaded in {load_s:.1f} s)")
    print(f"seed {args.seed}, peer budget {args.budget:.0f} s per workload (k shortest: twice that); "
          f"igraph {getattr(igraph, '__version__', 'absent')}, rustworkx {getattr(rustworkx, '__version__', 'absent')}")

    g, g_s = timed(lambda: build_routelace(net))
    csr, csr_s = timed(lambda: build_scipy(net))
    ig, ig_s = timed(lambda: build_igraph(net)) if igraph and not args.bounded_only else (None, 0.0)
    rx, rx_s = timed(lambda: build_rustworkx(net)) if rustworkx and not args.bounded_only else (None, 0.0)
    print(f"graph builds: routelace {g_s:.1f} s, scipy {csr_s:.1f} s, igraph {ig_s:.1f} s, rustworkx {rx_s:.1f} s")
    graphs = (g, csr, ig, rx)

    # Queries within the largest strongly connected component, so that every
    # pair has a route (the DIMACS networks are one component).
    _, component = connected_components(csr, directed=True, connection="strong")
    nodes = np.flatnonzero(component == np.bincount(component).argmax())
    rng = np.random.default_rng(args.seed)
    sources = rng.choice(nodes, args.sources, replace=False)
    path_sources = rng.choice(nodes, args.path_sources, replace=False)
    pairs = [tuple(int(x) for x in pair) for pair in rng.choice(nodes, (args.pairs, 2))]
    k_pairs = [tuple(int(x) for x in pair) for pair in rng.choice(nodes, (args.k_pairs, 2))]
    bounded_sources = rng.choice(nodes, args.bounded_sources, replace=False)

    if args.bounded_only:
        bounded_search(net, graphs, bounded_sources, args.rounds)
        return
    one_to_all_costs(net, graphs, sources, args.budget)
    one_to_all_paths(net, graphs, path_sources, args.budget)
    point_to_point(net, graphs, pairs, args.budget)
    k_shortest(net, graphs, k_pairs, args.k, 2 * args.budget)
    search_alone(net, sources, args.rounds)
    bounded_search(net, graphs, bounded_sources, args.rounds)


if __name__ == "__main__":
    main()
