"""Graph construction: routelace add_edges and add_edges_from_arrays beside
NetworkX, igraph and rustworkx.

Every builder runs in a fresh worker process on the same links, prepared
before the measurement: a list of (from, to, {"length": ..., "time": ...})
tuples for add_edges and NetworkX, the numpy columns as pandas reads them
(int64 IDs, float64 attributes) for add_edges_from_arrays, and each peer's
own input form. Reported: the best build time of --repeat builds (wall clock, and process
CPU time, which a busy machine disturbs less), the
resident memory the first build left (RSS after minus RSS before, the input
already in place, freed heap returned to the system first), and its peak
during the build (the kernel's high-water mark, reset just before).
Targets: add_edges >= 1,000,000 links/s and <= 200 bytes per link;
add_edges_from_arrays >= 10,000,000 links/s, faster than igraph's
constructor, peak <= 1.3x what the loaded graph retains.

The bulk loader leaves the weight views and the link lookup to their first
reader, so one more line shows that deferred cost: a fresh
GraphAlgorithmInterface is loaded from the arrays, then one
single_source_cost_array runs per weight (the first call of a weight lays
its views out), then each again (each the best of --repeat fresh graphs).

    .venv/bin/python benchmarks/bench_graph_build.py [--source auto|ny|grid]
"""

import argparse
import gc
import json
import os
import platform
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "examples"))
import network  # noqa: E402

TARGET_LINKS_PER_S = 1_000_000
TARGET_BYTES_PER_LINK = 200
TARGET_ARRAY_LINKS_PER_S = 10_000_000
TARGET_PEAK_RATIO = 1.3
GRID_SIZE, GRID_SEED = 550, 7  # about 1,000,000 links
BUILDERS = ["routelace", "routelace_arrays", "networkx", "igraph", "rustworkx"]
LABELS = {
    "routelace": "routelace  CGraph.add_edges",
    "routelace_arrays": "routelace  CGraph.add_edges_from_arrays",
    "networkx": "networkx   DiGraph.add_edges_from",
    "igraph": "igraph     Graph(n, edges, edge_attrs)",
    "rustworkx": "rustworkx  PyDiGraph.add_edges_from",
    "routelace_first_query": "routelace  load + first query per weight",
}


def rss_bytes():
    try:
        import psutil

        return psutil.Process().memory_info().rss
    except ImportError:
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def reset_peak_rss():
    """Resets the kernel's resident high-water mark of this process (Linux)."""
    try:
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")
        return True
    except OSError:
        return False


def peak_rss_bytes():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def release_free_heap():
    """Hands freed heap back to the system, so that RSS shows what is held."""
    try:
        import ctypes

        ctypes.CDLL("libc.so.6").malloc_trim(0)
    except (OSError, AttributeError):
        pass


def load_links(source):
    if source in ("auto", "ny"):
        loaded = network.load_network("dimacs-ny")
        if loaded is not None:
            return "dimacs-ny", loaded[0]
        if source == "ny":
            sys.exit("dimacs-ny is not in the shared data folder")
    links, _ = network.generate_road_network(GRID_SIZE, GRID_SIZE, GRID_SEED)
    return f"grid {GRID_SIZE}x{GRID_SIZE} seed={GRID_SEED}", links


def edge_list(links):
    return [
        (s, e, {"length": length, "time": t})
        for s, e, length, t in zip(
            links["from"].tolist(), links["to"].tolist(), links["length"].tolist(), links["time"].tolist()
        )
    ]


def make_builder(name, edges, links):
    """A function building one graph, with its inputs prepared."""
    if name == "routelace":
        import routelace

        def build():
            graph = routelace.CGraph()
            graph.add_edges(edges)
            return graph

    elif name == "routelace_arrays":
        import routelace

        start, end = links["from"].to_numpy(), links["to"].to_numpy()
        columns = {"length": links["length"].to_numpy(), "time": links["time"].to_numpy()}

        def build():
            graph = routelace.CGraph()
            graph.add_edges_from_arrays(start, end, columns)
            return graph

    elif name == "networkx":
        import networkx

        def build():
            graph = networkx.DiGraph()
            graph.add_edges_from(edges)
            return graph

    elif name == "rustworkx":
        import rustworkx

        # Node IDs are small non-negative ints here: they serve as node
        # indices directly, as for igraph.
        n = max(max(s, e) for s, e, _ in edges) + 1
        triples = [(s, e, a) for s, e, a in edges]

        def build():
            graph = rustworkx.PyDiGraph()
            graph.add_nodes_from(range(n))
            graph.add_edges_from(triples)
            return graph

    else:
        import igraph

        # igraph takes vertex numbers 0..n-1 and attributes as columns; the
        # node IDs here are already small non-negative ints, so n = max + 1
        # and no mapping is timed.
        pairs = [(s, e) for s, e, _ in edges]
        n = max(max(pair) for pair in pairs) + 1
        columns = {"length": [a["length"] for _, _, a in edges], "time": [a["time"] for _, _, a in edges]}

        def build():
            return igraph.Graph(n, pairs, directed=True, edge_attrs=columns)

    return build


def first_queries(links, repeat):
    """Load time, then per weight the first and a second
    single_source_cost_array: the best of `repeat` fresh graphs, entry by entry."""
    import routelace

    start, end = links["from"].to_numpy(), links["to"].to_numpy()
    columns = {"length": links["length"].to_numpy(), "time": links["time"].to_numpy()}
    origin = int(start[0])
    timed = {}

    def keep(key, began):
        timed[key] = min(timed.get(key, float("inf")), time.perf_counter() - began)

    for _ in range(repeat):
        graph = routelace.GraphAlgorithmInterface()
        began = time.perf_counter()
        graph.add_edges_from_arrays(start, end, columns)
        keep("load", began)
        for when in ("first", "again"):
            for weight in columns:
                began = time.perf_counter()
                graph.single_source_cost_array(origin, weight_name=weight)
                keep(f"{weight} {when}", began)
        del graph
    return timed


def worker(name, source, repeat):
    _, links = load_links(source)
    if name == "routelace_first_query":
        print(json.dumps(first_queries(links, repeat)))
        return
    edges = edge_list(links) if name != "routelace_arrays" else None
    build = make_builder(name, edges, links)
    if name != "routelace_arrays":
        del links
    gc.collect()
    release_free_heap()
    times, cpu_times = [], []
    before = rss_bytes()
    peak_known = reset_peak_rss()
    start, cpu_start = time.perf_counter(), time.process_time()
    graph = build()
    times.append(time.perf_counter() - start)
    cpu_times.append(time.process_time() - cpu_start)
    peak = peak_rss_bytes() - before if peak_known else 0
    gc.collect()
    release_free_heap()
    grown = rss_bytes() - before
    del graph
    for _ in range(repeat - 1):
        gc.collect()
        start, cpu_start = time.perf_counter(), time.process_time()
        graph = build()
        times.append(time.perf_counter() - start)
        cpu_times.append(time.process_time() - cpu_start)
        del graph
    print(json.dumps({"seconds": min(times), "cpu_seconds": min(cpu_times), "rss_bytes": grown, "peak_bytes": peak}))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", choices=["auto", "ny", "grid"], default="auto")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--builders", default=",".join(BUILDERS))
    parser.add_argument("--worker", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        worker(args.worker, args.source, args.repeat)
        return

    source, links = load_links(args.source)
    link_count = len(links)
    distinct = len(links.drop_duplicates(["from", "to"]))
    node_count = len(set(links["from"]) | set(links["to"]))
    del links
    print(
        f"bench_graph_build source={source} links={link_count:,} distinct_pairs={distinct:,} "
        f"nodes={node_count:,} attributes=length,time repeat={args.repeat} "
        f"python={platform.python_version()} cpus={os.cpu_count()}"
    )
    results = {}
    names = args.builders.split(",")
    if "routelace_arrays" in names:
        names.append("routelace_first_query")
    for name in names:
        command = [sys.executable, __file__, "--worker", name, "--source", args.source, "--repeat", str(args.repeat)]
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            print(f"{LABELS[name]:42s} failed: {done.stderr.strip().splitlines()[-1:]}")
            continue
        results[name] = json.loads(done.stdout.strip().splitlines()[-1])
        if name == "routelace_first_query":
            timed = results.pop(name)
            load = timed["load"]
            parts = [
                f"{weight}: first {timed[weight + ' first']:.3f} s (again {timed[weight + ' again']:.3f} s), "
                f"load + first {load + timed[weight + ' first']:.3f} s"
                for weight in ("length", "time")
            ]
            print(f"routelace  load {load:.3f} s, then single_source_cost_array per weight: " + "; ".join(parts))
            continue
        seconds, grown = results[name]["seconds"], results[name]["rss_bytes"]
        peak = results[name]["peak_bytes"]
        print(
            f"{LABELS[name]:42s} {seconds:8.3f} s ({results[name]['cpu_seconds']:6.3f} s CPU)  "
            f"{link_count / seconds:13,.0f} links/s  "
            f"{grown / 2**20:8.1f} MiB RSS  {grown / link_count:7.1f} B/link  peak {peak / 2**20:8.1f} MiB"
        )

    for ours_name in ("routelace", "routelace_arrays"):
        ours = results.get(ours_name)
        if not ours:
            continue
        for name, peer in results.items():
            if not name.startswith("routelace"):
                print(
                    f"ratio {ours_name}/{name:9s} speed {peer['seconds'] / ours['seconds']:5.2f}x  "
                    f"memory {ours['rss_bytes'] / peer['rss_bytes']:5.2f}x"
                )
    ours = results.get("routelace")
    if ours:
        rate = link_count / ours["seconds"]
        per_link = ours["rss_bytes"] / link_count
        print(
            f"target add_edges links/s >= {TARGET_LINKS_PER_S:,}: {'met' if rate >= TARGET_LINKS_PER_S else 'MISSED'} "
            f"({rate:,.0f});  B/link <= {TARGET_BYTES_PER_LINK}: "
            f"{'met' if per_link <= TARGET_BYTES_PER_LINK else 'MISSED'} ({per_link:.1f})"
        )
    arrays = results.get("routelace_arrays")
    if arrays:
        rate = link_count / arrays["seconds"]
        print(
            f"target add_edges_from_arrays links/s >= {TARGET_ARRAY_LINKS_PER_S:,}: "
            f"{'met' if rate >= TARGET_ARRAY_LINKS_PER_S else 'MISSED'} ({rate:,.0f})"
        )
        if "igraph" in results:
            ratio = results["igraph"]["seconds"] / arrays["seconds"]
            cpu_ratio = results["igraph"]["cpu_seconds"] / arrays["cpu_seconds"]
            print(
                f"target add_edges_from_arrays faster than igraph: {'met' if ratio > 1 else 'MISSED'} "
                f"({ratio:.2f}x wall, {cpu_ratio:.2f}x CPU)"
            )
        if arrays["peak_bytes"]:
            ratio = arrays["peak_bytes"] / arrays["rss_bytes"]
            print(
                f"target add_edges_from_arrays peak <= {TARGET_PEAK_RATIO}x retained: "
                f"{'met' if ratio <= TARGET_PEAK_RATIO else 'MISSED'} ({ratio:.2f}x)"
            )


if __name__ == "__main__":
    main()
