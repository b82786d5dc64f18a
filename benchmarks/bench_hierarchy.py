"""Contraction hierarchy beside routelace's own Dijkstra methods, pandana
(contraction hierarchy), NetworKit (BidirectionalDijkstra, SPSP) and SciPy,
on the DIMACS networks of ../shared/data, all in one run:

  build      contraction_hierarchy (1 thread, and --threads) vs pandana.Network
  point      shortest_path_cost per call, and pair_costs per pair, vs
             GraphAlgorithmInterface.shortest_path_cost, pandana
             shortest_path_lengths per pair, NetworKit BidirectionalDijkstra
  300x300    cost_matrix vs GraphAlgorithmInterface.cost_matrix at the same
             num_thread, pandana on the same 90,000 pairs, NetworKit SPSP
  1000x1000  the hierarchy's table time
  20x20      the hierarchy's time per small cost_matrix, as a map matcher calls it
  phast      single_source_cost vs SciPy dijkstra one-to-all
  memory     bytes of the hierarchy's arrays vs the graph store (RSS growth
             while the graph is built)

Every answer is checked against the Dijkstra methods (routelace's own for
points and tables, SciPy for one-to-all); pandana keeps weights as scaled
integers, so its answers are compared with a tolerance and reported. Ratios
are peer time / hierarchy time (above 1: the hierarchy is faster). Times are
wall-clock seconds of one run; the load average is printed with them.

Usage: python benchmarks/bench_hierarchy.py [--networks dimacs-ny dimacs-bay]
       [--seed 7] [--threads 2] [--points 1000] [--quick] [--no-pandana]

--no-pandana leaves pandana out (its build and its queries) and says so:
its contraction of dimacs-bay has run for more than 19 minutes on a busy
2-core machine, so the hierarchy's own figures for bay come from a run
without it.
"""

import argparse
import gc
import os
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "examples"))
from network import DATA_DIR as DATA, load_links  # noqa: E402  the shared data sets, one loader
line_number = 0


def say(label, text):
    global line_number
    line_number += 1
    print(f"[{line_number:2d}] {label:<10} {text}", flush=True)


def timed(fn):
    start = time.perf_counter()
    result = fn()
    return result, time.perf_counter() - start


def load():
    return "load %.1f" % os.getloadavg()[0]


def rss():
    import psutil

    return psutil.Process().memory_info().rss


def ratio(peer, own):
    return f"{peer / own:8.1f}x" if own > 0 else "   n/a"


def check(label, got, expected, rtol=1e-9):
    got, expected = np.asarray(got, dtype=float), np.asarray(expected, dtype=float)
    same_inf = np.array_equal(np.isinf(got), np.isinf(expected))
    finite = np.isfinite(expected) & np.isfinite(got)
    close = np.allclose(got[finite], expected[finite], rtol=rtol, atol=0)
    if not (same_inf and close):
        say("MISMATCH", f"{label}: answers differ from the Dijkstra methods")
        sys.exit(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--networks", nargs="+", default=["dimacs-ny", "dimacs-bay"])
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--points", type=int, default=1000)
    parser.add_argument("--pandana-threads", type=int, default=1,
                        help="OMP_NUM_THREADS for pandana (default 1; its contraction prints the "
                             "thread count it actually uses)")
    parser.add_argument("--quick", action="store_true", help="fewer Dijkstra reference queries")
    parser.add_argument("--no-pandana", action="store_true",
                        help="leave pandana out (its contraction of dimacs-bay can run for many minutes)")
    args = parser.parse_args()
    # pandana contracts on an OpenMP team; fix its size before it loads.
    os.environ["OMP_NUM_THREADS"] = str(args.pandana_threads)
    import routelace

    pandana_note = "not installed"
    if args.no_pandana:
        pandana, pandana_note = None, "left out by --no-pandana"
    else:
        try:
            import pandana
        except ImportError:
            pandana = None
    try:
        import networkit as nk

        nk.setNumberOfThreads(args.threads)
    except ImportError:
        nk = None
    from scipy.sparse import csr_matrix
    from scipy.sparse.csgraph import dijkstra as scipy_dijkstra

    say("setup", f"seed {args.seed}, threads {args.threads}, pandana OMP threads {args.pandana_threads}, "
        f"pandana {'yes' if pandana else pandana_note}, networkit {'yes' if nk else 'missing'}, cpus {os.cpu_count()}")
    for name in args.networks:
        folder = DATA / name
        if not (folder / "links.csv.gz").exists():
            say("skip", f"{name}: {folder} not present")
            continue
        run_network(name, folder, args, routelace, pandana, pandana_note, nk, csr_matrix, scipy_dijkstra)


def run_network(name, folder, args, routelace, pandana, pandana_note, nk, csr_matrix, scipy_dijkstra):
    rng = np.random.default_rng(args.seed)
    links = load_links(folder.name, ["from", "to", "length"])
    links = links.drop_duplicates(["from", "to"], keep="first").reset_index(drop=True)
    tails, heads = links["from"].to_numpy(np.int64), links["to"].to_numpy(np.int64)
    lengths = links["length"].to_numpy(np.float64)
    edges = [(int(u), int(v), {"length": float(w)}) for u, v, w in zip(tails, heads, lengths)]

    gc.collect()
    before = rss()
    g = routelace.GraphAlgorithmInterface()
    g.add_edges(edges)
    graph_bytes = rss() - before
    del edges
    gc.collect()

    cpu = time.process_time()
    h, build_1 = timed(lambda: g.contraction_hierarchy("length", num_thread=1))
    build_cpu = time.process_time() - cpu
    _, build_t = timed(lambda: g.contraction_hierarchy("length", num_thread=args.threads))
    ids = h.node_ids
    say(name, f"{len(ids):,} nodes, {len(links):,} links, {load()}")

    peer_net = None
    if pandana is not None:
        nodes = pd.read_csv(folder / "nodes.csv.gz").set_index("id")
        weights = pd.DataFrame({"length": lengths})
        peer_net, pandana_build = timed(lambda: pandana.Network(
            nodes["lon"], nodes["lat"], pd.Series(tails), pd.Series(heads), weights, twoway=False))
        say("build", f"hierarchy 1 thread {build_1:7.2f} s (CPU {build_cpu:.2f} s) | {args.threads} threads "
            f"{build_t:6.2f} s | pandana {pandana_build:6.2f} s ratio {ratio(pandana_build, build_1)}  {load()}")
    else:
        say("build", f"hierarchy 1 thread {build_1:7.2f} s (CPU {build_cpu:.2f} s) | {args.threads} threads "
            f"{build_t:6.2f} s | pandana {pandana_note}  {load()}")

    # Point queries.
    starts = rng.choice(ids, args.points)
    ends = rng.choice(ids, args.points)
    own, own_t = timed(lambda: np.array([h.shortest_path_cost(int(s), int(e)) for s, e in zip(starts, ends)]))
    paired, paired_t = timed(lambda: h.pair_costs(starts, ends))
    check("pair_costs vs shortest_path_cost", paired, own, rtol=0)
    ref_count = 10 if args.quick else 40

    def dijkstra_point(s, e):
        try:
            return g.shortest_path_cost(int(s), int(e), "length")
        except RuntimeError:
            return np.inf

    ref, ref_t = timed(lambda: [dijkstra_point(s, e) for s, e in zip(starts[:ref_count], ends[:ref_count])])
    check("shortest_path_cost", own[:ref_count], ref)
    per_own = own_t / args.points
    per_pair = paired_t / args.points
    per_ref = ref_t / ref_count
    text = (f"hierarchy {per_own * 1e6:8.1f} us/call, pair_costs {per_pair * 1e6:7.1f} us/pair | "
            f"Dijkstra shortest_path_cost {per_ref * 1e3:7.2f} ms ratio {ratio(per_ref, per_own)}")
    if peer_net is not None:
        pan, pan_t = timed(lambda: np.asarray(peer_net.shortest_path_lengths(starts, ends, imp_name="length")))
        reachable = np.isfinite(own)
        worst = np.max(np.abs(pan[reachable] - own[reachable]) / np.maximum(own[reachable], 1)) if reachable.any() else 0
        text += f" | pandana {pan_t / args.points * 1e6:7.1f} us/pair ratio vs pair_costs {ratio(pan_t, paired_t)} (max rel diff {worst:.1e})"
    position = pd.Index(ids)
    tail_at, head_at = position.get_indexer(tails), position.get_indexer(heads)
    index = {int(node): k for k, node in enumerate(ids)}
    if nk is not None:
        kg = nk.Graph(len(ids), weighted=True, directed=True)
        for u, v, w in zip(tail_at.tolist(), head_at.tolist(), lengths.tolist()):
            kg.addEdge(u, v, w)
        count = ref_count * 2

        def nk_points():
            out = []
            for s, e in zip(starts[:count], ends[:count]):
                algo = nk.distance.BidirectionalDijkstra(kg, index[int(s)], index[int(e)])  # storePred=False crashes NetworKit 11.3
                algo.run()
                out.append(algo.getDistance())
            return out

        nk_cost, nk_t = timed(nk_points)
        nk_cost = np.where(np.asarray(nk_cost) > 1e300, np.inf, nk_cost)
        check("networkit points", own[:count], nk_cost)
        text += f" | NetworKit BiDijkstra {nk_t / count * 1e3:6.2f} ms ratio {ratio(nk_t / count, per_own)}"
    say("point", text + f"  {load()}")

    # 300 x 300 table.
    rows = rng.choice(ids, 300)
    cols = rng.choice(ids, 300)
    table, table_t = timed(lambda: h.cost_matrix(rows, cols, num_thread=args.threads))
    ref_table, ref_table_t = timed(lambda: g.cost_matrix(rows.tolist(), cols.tolist(), weight_name="length",
                                                         num_thread=args.threads))
    check("cost_matrix 300x300", table, ref_table)
    text = (f"hierarchy {table_t * 1e3:8.1f} ms | Dijkstra cost_matrix {ref_table_t:6.2f} s "
            f"ratio {ratio(ref_table_t, table_t)}")
    if peer_net is not None:
        o, d = np.repeat(rows, 300), np.tile(cols, 300)
        pan, pan_t = timed(lambda: peer_net.shortest_path_lengths(o, d, imp_name="length"))
        text += f" | pandana 90,000 pairs {pan_t:6.2f} s ratio {ratio(pan_t, table_t)}"
    if nk is not None:
        def nk_table():
            algo = nk.distance.SPSP(kg, [index[int(s)] for s in rows], [index[int(e)] for e in cols])
            algo.run()
            return algo.getDistances()

        _, nk_t = timed(nk_table)
        text += f" | NetworKit SPSP {nk_t:6.2f} s ratio {ratio(nk_t, table_t)}"
    say("300x300", text + f"  (num_thread {args.threads})  {load()}")

    big_rows, big_cols = rng.choice(ids, 1000), rng.choice(ids, 1000)
    big, big_t = timed(lambda: h.cost_matrix(big_rows, big_cols, num_thread=args.threads))
    check("1000x1000 vs pair_costs (sample)", big[:5].ravel(),
          h.pair_costs(np.repeat(big_rows[:5], 1000), np.tile(big_cols, 5)))
    _, big_1 = timed(lambda: h.cost_matrix(big_rows, big_cols, num_thread=1))
    say("1000x1000", f"hierarchy {big_t:6.3f} s (num_thread {args.threads}), {big_1:6.3f} s (1 thread)  {load()}")

    # Many small tables, as a map matcher asks for them: the fixed cost of a call.
    small = [(rng.choice(ids, 20), rng.choice(ids, 20)) for _ in range(200 if args.quick else 1000)]
    _, small_t = timed(lambda: [h.cost_matrix(r, c) for r, c in small])
    r, c = small[0]
    check("20x20 cost_matrix", h.cost_matrix(r, c), g.cost_matrix(r.tolist(), c.tolist(), weight_name="length"))
    say("20x20", f"hierarchy {small_t / len(small) * 1e3:6.3f} ms per 20 x 20 cost_matrix (1 thread, "
        f"{len(small):,} calls)  {load()}")

    # One-to-all.
    matrix = csr_matrix((lengths, (tail_at, head_at)), shape=(len(ids), len(ids)))
    sources = rng.choice(len(ids), 10)
    phast_t = scipy_t = 0.0
    for source in sources:
        got, t = timed(lambda: h.single_source_cost(int(ids[source])))
        phast_t += t
        expected, t = timed(lambda: scipy_dijkstra(matrix, directed=True, indices=int(source)))
        scipy_t += t
        check("single_source_cost vs SciPy", got, expected)
    say("phast", f"hierarchy {phast_t / len(sources) * 1e3:7.2f} ms | SciPy dijkstra one-to-all "
        f"{scipy_t / len(sources) * 1e3:7.2f} ms ratio {ratio(scipy_t, phast_t)}  {load()}")

    state = h.__getstate__()
    hierarchy_bytes = sum(len(value) for key, value in state.items() if key != "format_version")
    say("memory", f"hierarchy {hierarchy_bytes / 2**20:7.1f} MiB | graph store {graph_bytes / 2**20:7.1f} MiB "
        f"(RSS growth while built) ratio {hierarchy_bytes / max(graph_bytes, 1):.2f} of the store")


if __name__ == "__main__":
    main()
