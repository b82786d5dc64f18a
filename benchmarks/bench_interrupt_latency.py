"""Ctrl-C latency of the hierarchy families on dimacs-ny: each call is sized to
run far longer than a second, a timer thread sends SIGINT to the main thread
after --delay seconds of work, and the line gives the seconds from the signal
to KeyboardInterrupt (or says that the call ended before the signal):

  build                     contraction_hierarchy("length"), 1 thread
  cost_matrix               12,000 x 12,000
  pair_costs                10 M pairs
  shortest_paths            200 k pairs
  block_costs               100 k blocks of 4 x 4
  lanecast_calc_hierarchy   800 k candidate rows (200 k points of 4 candidates)

The queries run on --threads threads where the call takes num_thread. One run
of each; the load average is printed on every line. No peer: no other library
here has these calls, so the figures stand against the latency promised (0.5 s)
and the figures measured before the checkpoints were added (build 11.5 s,
cost_matrix 2.9 s, pair_costs 459 s, shortest_paths 24 s, block_costs 21 s,
lanecast_calc_hierarchy 53 s).

Usage: python benchmarks/bench_interrupt_latency.py [--delay 1.0] [--threads 1]
       [--seed 7] [--only build cost_matrix ...]
"""

import argparse
import os
import signal
import sys
import threading
import time
from pathlib import Path

import numpy as np
import pandas as pd

import routelace

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "examples"))
from network import DATA_DIR, load_links  # noqa: E402  the shared data sets, one loader

FAMILIES = ["build", "cost_matrix", "pair_costs", "shortest_paths", "block_costs", "lanecast_calc_hierarchy"]
line_number = 0


def say(label, text):
    global line_number
    line_number += 1
    print(f"[{line_number:2d}] {label:<24} {text}  load={os.getloadavg()[0]:.1f}", flush=True)


def latency_of(call, delay):
    """(seconds from SIGINT to KeyboardInterrupt, None) or (None, seconds the
    call took when it ended before the signal)."""
    sent = []
    main = threading.main_thread().ident

    def send():
        sent.append(time.perf_counter())
        signal.pthread_kill(main, signal.SIGINT)

    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(delay, send)
    started = time.perf_counter()
    timer.start()
    try:
        call()
        took = time.perf_counter() - started
        timer.cancel()
        timer.join()
        # The signal may still be on its way: let it land here, not later.
        try:
            time.sleep(0.05)
        except KeyboardInterrupt:
            pass
        return None, took
    except KeyboardInterrupt:
        return time.perf_counter() - sent[0], None
    finally:
        timer.cancel()
        timer.join()
        signal.signal(signal.SIGINT, previous)


def candidate_table(links, rows, rng):
    """rows / 4 points with 4 candidate links each, drawn from the network."""
    picked = rng.integers(0, len(links), rows)
    return pd.DataFrame({
        "seq": (np.arange(rows) // 4).astype(np.int64),
        "single_link_id": np.arange(rows, dtype=np.int64),
        "from_node": links["from"].to_numpy()[picked].astype(np.int64),
        "to_node": links["to"].to_numpy()[picked].astype(np.int64),
        "length": links["length"].to_numpy()[picked].astype(np.float64),
        "prj_dis": np.zeros(rows),
        "route_dis": np.zeros(rows),
    })


def query_calls(g, h, links, rng, threads):
    nodes = g.node_ids()

    def sample(count):
        return nodes[rng.integers(0, nodes.size, count)]

    table_starts, table_ends = sample(12_000), sample(12_000)
    pair_starts, pair_ends = sample(10_000_000), sample(10_000_000)
    route_starts, route_ends = sample(200_000), sample(200_000)
    block_starts, block_ends = sample(400_000), sample(400_000)
    counts = np.full(100_000, 4)
    table = candidate_table(links, 800_000, rng)
    return {
        "cost_matrix": lambda: h.cost_matrix(table_starts, table_ends, num_thread=threads),
        "pair_costs": lambda: h.pair_costs(pair_starts, pair_ends, num_thread=threads),
        "shortest_paths": lambda: h.shortest_paths(route_starts, route_ends),
        "block_costs": lambda: h.block_costs(block_starts, block_ends, counts, counts, num_thread=threads),
        "lanecast_calc_hierarchy": lambda: g.lanecast_calc_hierarchy(h, table, {}, 1e12, num_thread=threads),
    }


def report(name, delay, outcome):
    latency, took = outcome
    if latency is None:
        say(name, f"ended in {took:.2f} s, before the signal at {delay:.1f} s: no figure")
    else:
        say(name, f"latency {latency:.3f} s after SIGINT at {delay:.1f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--delay", type=float, default=1.0)
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--only", nargs="*", choices=FAMILIES, default=FAMILIES)
    args = parser.parse_args()
    links = load_links("dimacs-ny", ["from", "to", "length"])
    if links is None:
        sys.exit(f"dimacs-ny is not in {DATA_DIR}")
    g = routelace.GraphLanecast()
    g.add_edges_from_arrays(links["from"].to_numpy(), links["to"].to_numpy(), {"length": links["length"].to_numpy()})
    say("data", f"dimacs-ny {g.get_graph_info()['number_of_node']:,} nodes, {len(links):,} links, "
        f"seed={args.seed} delay={args.delay} threads={args.threads} cpus={os.cpu_count()}")
    if "build" in args.only:
        report("build", args.delay, latency_of(lambda: g.contraction_hierarchy("length", num_thread=1), args.delay))
    queries = [name for name in args.only if name != "build"]
    if not queries:
        return
    started = time.perf_counter()
    h = g.contraction_hierarchy("length", num_thread=args.threads)
    say("hierarchy", f"built in {time.perf_counter() - started:.1f} s for the queries")
    calls = query_calls(g, h, links, np.random.default_rng(args.seed), args.threads)
    for name in queries:
        report(name, args.delay, latency_of(calls[name], args.delay))
    probe = g.node_ids()[:: max(1, g.node_ids().size // 50)]
    np.testing.assert_array_equal(h.cost_matrix(probe, probe), g.cost_matrix(probe, probe, weight_name="length"))
    say("check", f"after the interrupts the hierarchy still answers as Dijkstra ({probe.size}^2 table)")


if __name__ == "__main__":
    main()
