"""One-to-all costs on dimacs-ny: routelace's array and dict results beside
SciPy's dijkstra and the plain C++ kernel of search_alone.cpp.

Times per source, each the best of --rounds rounds, on thread CPU time (the
clock search_alone.cpp uses, so that a busy machine's waits fall on no one):

  single_source_cost_array          float64 array aligned with node_ids()
  single_source_cost                dict {node ID: cost}
  multi_single_source_cost          the same sources in one call, one thread
  scipy.sparse.csgraph.dijkstra     one source per call, CSR built once
  plain kernel                      CSR binary-heap Dijkstra in C++, no Python

Costs are checked against SciPy's. Ratios are routelace / plain kernel
(targets: array <= 1.15, dict <= 1.6, multi dict <= 1.8) and SciPy / array
(target: above 1).

Usage: python benchmarks/bench_arrays.py [--sources 10] [--rounds 3]
"""

import argparse
import platform
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
import pandas as pd
from scipy.sparse.csgraph import dijkstra as scipy_dijkstra

import routelace

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench_engine import (  # noqa: E402
    DRIVER, REPO, Network, build_scipy, generated_network, load_links, write_driver_arrays)

TARGETS = {"array": 1.15, "dict": 1.6, "multi": 1.8}


def load_ny(seed):
    frame = load_links("dimacs-ny", ["from", "to", "length"])
    if frame is None:
        return generated_network(seed)
    return Network("dimacs-ny", frame["from"], frame["to"], frame["length"])


def best_cpu_ms(fn, sources, rounds):
    """Best thread CPU time of fn(source) over the rounds, per source, in ms;
    freeing the result is part of the call."""
    best = {}
    for _ in range(rounds):
        for s in sources:
            start = time.thread_time()
            result = fn(s)
            del result
            spent = time.thread_time() - start
            best[s] = min(best.get(s, np.inf), spent)
    return 1e3 * sum(best.values()) / len(sources)


def plain_kernel_ms(net, sources, rounds):
    """Mean over sources of the best round of search_alone's plain kernel and
    of routelace's run_dijkstra (costs only), in ms; None when g++ or the
    static libraries of `make build` are missing."""
    compiler = shutil.which("g++")
    libraries = sorted(REPO.glob("build/*/libroutelace_engine.a"))
    if compiler is None or not libraries:
        return None
    build = libraries[0].parent
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        write_driver_arrays(net, sources, tmp)
        binary = tmp / "search_alone"
        command = [compiler, "-O3", "-std=c++20", f"-I{REPO / 'src'}", str(DRIVER),
                   str(build / "libroutelace_engine.a"), str(build / "libroutelace_graph.a"), "-o", str(binary)]
        subprocess.run(command, check=True)
        out = subprocess.run([str(binary), str(tmp), str(rounds)], check=True, capture_output=True, text=True).stdout
    rows = pd.DataFrame(np.array(out.split(), dtype=float).reshape(-1, 6),
                        columns=["round", "source", "costs", "paths", "plain", "same"])
    best = rows.groupby("source")[["costs", "plain"]].min().mean()
    return best["plain"], best["costs"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--sources", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    net = load_ny(args.seed)
    graph = routelace.GraphAlgorithmInterface()
    graph.add_edges_from_arrays(net.starts, net.ends, {"length": net.lengths})
    assert np.array_equal(graph.node_ids(), net.ids), "node order differs from the CSR numbering"
    csr = build_scipy(net)
    rng = np.random.default_rng(args.seed)
    sources = rng.choice(net.node_count, args.sources, replace=False)
    ids = [int(net.ids[s]) for s in sources]
    print(f"bench_arrays network={net.name} nodes={net.node_count:,} links={len(net.tail):,} "
          f"sources={args.sources} rounds={args.rounds} seed={args.seed} python={platform.python_version()}")

    worst = 0.0
    for s, node in zip(sources, ids):
        ours = graph.single_source_cost_array(node, weight_name="length")
        theirs = scipy_dijkstra(csr, directed=True, indices=s)
        assert np.array_equal(np.isfinite(ours), np.isfinite(theirs))
        worst = max(worst, float(np.max(np.abs(ours - theirs)[np.isfinite(theirs)], initial=0.0)))
    print(f"costs agree with SciPy: max abs difference {worst:.2e}")

    by_id = dict(zip(sources.tolist(), ids))
    times = {
        "array": best_cpu_ms(lambda s: graph.single_source_cost_array(by_id[s], weight_name="length"),
                             sources.tolist(), args.rounds),
        "dict": best_cpu_ms(lambda s: graph.single_source_cost(by_id[s], weight_name="length"),
                            sources.tolist(), args.rounds),
        "scipy": best_cpu_ms(lambda s: scipy_dijkstra(csr, directed=True, indices=s), sources.tolist(), args.rounds),
    }
    multi = np.inf
    for _ in range(args.rounds):
        start = time.thread_time()
        result = graph.multi_single_source_cost(ids, weight_name="length", num_thread=1)
        del result
        multi = min(multi, time.thread_time() - start)
    times["multi"] = 1e3 * multi / len(ids)
    kernel = plain_kernel_ms(net, sources, args.rounds)

    labels = {
        "array": "routelace single_source_cost_array",
        "dict": "routelace single_source_cost (dict)",
        "multi": "routelace multi_single_source_cost, 1 thread",
        "scipy": "scipy.sparse.csgraph.dijkstra",
    }
    print(f"\n  {'one-to-all costs, thread CPU':<48}{'ms/source':>10}{'vs plain':>10}")
    plain = kernel[0] if kernel else None
    for key, label in labels.items():
        ratio = f"{times[key] / plain:10.2f}" if plain else f"{'-':>10}"
        print(f"  {label:<48}{times[key]:>10.2f}{ratio}")
    if kernel:
        print(f"  {'routelace run_dijkstra alone (search_alone.cpp)':<48}{kernel[1]:>10.2f}{kernel[1] / plain:10.2f}")
        print(f"  {'plain CSR binary-heap kernel (search_alone.cpp)':<48}{plain:>10.2f}{1.0:10.2f}")
        for key, target in TARGETS.items():
            ratio = times[key] / plain
            print(f"target {labels[key]} <= {target}x plain: {'met' if ratio <= target else 'MISSED'} ({ratio:.2f}x)")
    else:
        print("plain kernel: skipped (needs g++ and the static libraries of `make build` in build/)")
    ratio = times["scipy"] / times["array"]
    print(f"target single_source_cost_array faster than SciPy: {'met' if ratio > 1 else 'MISSED'} ({ratio:.2f}x)")


if __name__ == "__main__":
    main()
