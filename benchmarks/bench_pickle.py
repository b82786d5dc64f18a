"""Pickling a road network: routelace beside NetworkX, igraph, rustworkx and a
SciPy CSR matrix (the floor: one weight, no node IDs), all in one run.

    .venv/bin/python benchmarks/bench_pickle.py [--network dimacs-ny] [--repeat 3] [--peers ...]

Every graph holds the same links with "length" and "time" (the first link of
a repeated pair, as the graph store keeps). Reported per library: pickle size,
bytes per link, the best dumps and loads time of --repeat, and the ratio of
the peer's dumps + loads time over routelace's (above 1: routelace faster).
routelace is measured with protocol 5 in-band and out-of-band (buffers kept
in memory, as a process pool or Dask would hand them over). Targets for
routelace on dimacs-ny: dumps + loads <= 0.3 s, <= 40 bytes per link.
"""

import argparse
import gc
import os
import pickle
import platform
import sys
import time
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "examples"))
import network  # noqa: E402

import routelace  # noqa: E402

TARGET_SECONDS = 0.3
TARGET_BYTES_PER_LINK = 40
PEERS = ["networkx", "igraph", "rustworkx", "scipy"]


def load_links(name):
    loaded = network.load_network(name)
    if loaded is not None:
        return name, loaded[0]
    links, _ = network.generate_road_network(550, 550, 7)
    return "grid 550x550 seed=7", links


def distinct_links(links):
    first = links.drop_duplicates(["from", "to"])
    return (first["from"].to_numpy(np.int64), first["to"].to_numpy(np.int64),
            first["length"].to_numpy(float), first["time"].to_numpy(float))


def build(name, frm, to, length, time_):
    if name == "routelace":
        graph = routelace.GraphAlgorithmInterface()
        graph.add_edges([(s, e, {"length": a, "time": b})
                         for s, e, a, b in zip(frm.tolist(), to.tolist(), length.tolist(), time_.tolist())])
        return graph
    if name == "networkx":
        import networkx

        graph = networkx.DiGraph()
        graph.add_edges_from((s, e, {"length": a, "time": b})
                             for s, e, a, b in zip(frm.tolist(), to.tolist(), length.tolist(), time_.tolist()))
        return graph
    ids, inverse = np.unique(np.concatenate([frm, to]), return_inverse=True)
    tails, heads = inverse[: len(frm)], inverse[len(frm):]
    if name == "igraph":
        import igraph

        graph = igraph.Graph(len(ids), list(zip(tails.tolist(), heads.tolist())), directed=True,
                             edge_attrs={"length": length.tolist(), "time": time_.tolist()})
        graph.vs["id"] = ids.tolist()
        return graph
    if name == "rustworkx":
        import rustworkx

        graph = rustworkx.PyDiGraph()
        graph.add_nodes_from(ids.tolist())
        graph.add_edges_from(list(zip(tails.tolist(), heads.tolist(),
                                      zip(length.tolist(), time_.tolist()))))
        return graph
    import scipy.sparse

    return scipy.sparse.csr_matrix((length, (tails, heads)), shape=(len(ids), len(ids)))


def measure(graph, repeat, out_of_band=False):
    """(size in bytes, best dumps seconds, best loads seconds, CPU seconds of
    the best dumps + loads). On a busy machine the wall-clock times include
    waiting for a core; the CPU time does not."""
    dumps_best = loads_best = cpu_best = float("inf")
    for _ in range(repeat):
        buffers = [] if out_of_band else None
        gc.collect()
        start, cpu_start = time.perf_counter(), time.process_time()
        data = pickle.dumps(graph, protocol=5, buffer_callback=buffers.append if out_of_band else None)
        dumps_seconds, dumps_cpu = time.perf_counter() - start, time.process_time() - cpu_start
        size = len(data) + sum(b.raw().nbytes for b in buffers or [])
        gc.collect()
        start, cpu_start = time.perf_counter(), time.process_time()
        copy = pickle.loads(data, buffers=buffers)
        loads_seconds, loads_cpu = time.perf_counter() - start, time.process_time() - cpu_start
        dumps_best, loads_best = min(dumps_best, dumps_seconds), min(loads_best, loads_seconds)
        cpu_best = min(cpu_best, dumps_cpu + loads_cpu)
        del copy, data, buffers
    return size, dumps_best, loads_best, cpu_best


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--network", default="dimacs-ny")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--peers", default=",".join(PEERS))
    args = parser.parse_args()

    source, links = load_links(args.network)
    frm, to, length, time_ = distinct_links(links)
    link_count = len(frm)
    print(f"bench_pickle network={source} links={link_count:,} attributes=length,time protocol=5 "
          f"repeat={args.repeat} python={platform.python_version()} cpus={os.cpu_count()} "
          f"load={os.getloadavg()[0]:.1f}")

    results = {}
    graph = build("routelace", frm, to, length, time_)
    for label, oob in [("routelace in-band", False), ("routelace out-of-band", True)]:
        results[label] = measure(graph, args.repeat, out_of_band=oob)
    del graph
    for name in [p for p in args.peers.split(",") if p]:
        try:
            graph = build(name, frm, to, length, time_)
        except ImportError:
            print(f"{name:24s} not installed")
            continue
        results[name] = measure(graph, args.repeat)
        del graph

    ours = sum(results["routelace in-band"][1:3])
    for number, (label, (size, dumps, loads, cpu)) in enumerate(results.items(), 1):
        print(f"[{number}] {label:24s} size {size / 2**20:8.1f} MiB  {size / link_count:7.1f} B/link  "
              f"dumps {dumps:7.3f} s  loads {loads:7.3f} s  total {dumps + loads:7.3f} s  (cpu {cpu:7.3f} s)  "
              f"ratio {(dumps + loads) / ours:6.2f}x")
    for label in ("routelace in-band", "routelace out-of-band"):
        size, dumps, loads, _ = results[label]
        print(f"target {label}: dumps+loads <= {TARGET_SECONDS} s "
              f"{'met' if dumps + loads <= TARGET_SECONDS else 'MISSED'} ({dumps + loads:.3f});  "
              f"B/link <= {TARGET_BYTES_PER_LINK} "
              f"{'met' if size / link_count <= TARGET_BYTES_PER_LINK else 'MISSED'} ({size / link_count:.1f})")


if __name__ == "__main__":
    main()
