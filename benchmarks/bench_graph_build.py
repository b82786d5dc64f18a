"""Graph construction: routelace add_edges beside NetworkX and igraph.

Every builder runs in a fresh worker process on the same edge list, a list of
(from, to, {"length": ..., "time": ...}) tuples built before the measurement.
Reported: the best build time of --repeat builds, and the resident memory
the first build added (RSS after minus RSS before, the edge list already in
place). Targets for routelace: >= 1,000,000 links/s, <= 200 bytes per link.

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
GRID_SIZE, GRID_SEED = 550, 7  # about 1,000,000 links
BUILDERS = ["routelace", "networkx", "igraph"]
LABELS = {
    "routelace": "routelace  CGraph.add_edges",
    "networkx": "networkx   DiGraph.add_edges_from",
    "igraph": "igraph     Graph(n, edges, edge_attrs)",
}


def rss_bytes():
    try:
        import psutil

        return psutil.Process().memory_info().rss
    except ImportError:
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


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


def make_builder(name, edges):
    """A function building one graph from edges, with its inputs prepared."""
    if name == "routelace":
        import routelace

        def build():
            graph = routelace.CGraph()
            graph.add_edges(edges)
            return graph

    elif name == "networkx":
        import networkx

        def build():
            graph = networkx.DiGraph()
            graph.add_edges_from(edges)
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


def worker(name, source, repeat):
    _, links = load_links(source)
    edges = edge_list(links)
    del links
    build = make_builder(name, edges)
    gc.collect()
    times = []
    before = rss_bytes()
    start = time.perf_counter()
    graph = build()
    times.append(time.perf_counter() - start)
    grown = rss_bytes() - before
    del graph
    for _ in range(repeat - 1):
        gc.collect()
        start = time.perf_counter()
        graph = build()
        times.append(time.perf_counter() - start)
        del graph
    print(json.dumps({"seconds": min(times), "rss_bytes": grown}))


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
    for name in args.builders.split(","):
        command = [sys.executable, __file__, "--worker", name, "--source", args.source, "--repeat", str(args.repeat)]
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            print(f"{LABELS[name]:42s} failed: {done.stderr.strip().splitlines()[-1:]}")
            continue
        results[name] = json.loads(done.stdout.strip().splitlines()[-1])
        seconds, grown = results[name]["seconds"], results[name]["rss_bytes"]
        print(
            f"{LABELS[name]:42s} {seconds:8.3f} s  {link_count / seconds:13,.0f} links/s  "
            f"{grown / 2**20:8.1f} MiB RSS  {grown / link_count:7.1f} B/link"
        )

    ours = results.get("routelace")
    if ours:
        for name, peer in results.items():
            if name != "routelace":
                print(
                    f"ratio routelace/{name:9s} speed {peer['seconds'] / ours['seconds']:5.2f}x  "
                    f"memory {ours['rss_bytes'] / peer['rss_bytes']:5.2f}x"
                )
        rate = link_count / ours["seconds"]
        per_link = ours["rss_bytes"] / link_count
        print(
            f"target links/s >= {TARGET_LINKS_PER_S:,}: {'met' if rate >= TARGET_LINKS_PER_S else 'MISSED'} "
            f"({rate:,.0f});  B/link <= {TARGET_BYTES_PER_LINK}: "
            f"{'met' if per_link <= TARGET_BYTES_PER_LINK else 'MISSED'} ({per_link:.1f})"
        )


if __name__ == "__main__":
    main()
