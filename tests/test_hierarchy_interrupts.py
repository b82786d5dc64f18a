"""Ctrl-C in every long ContractionHierarchy call: a SIGINT sent to the main
thread while a call runs must end it with KeyboardInterrupt within 0.5 s (a
latency bound is the property under test), and leave the hierarchy answering
as before. Each call is sized to run for several seconds uninterrupted, on a
generated street grid (no data folder needed):

    0 - 1 - 2 - ... - side-1          two-way streets, weights 1..2,
    |   |   |                         so every query reaches far
    side ...
"""

import math
import signal
import threading
import time

import numpy as np
import pandas as pd
import pytest

import routelace

LATENCY = 0.5
DELAY = 0.3


def grid_arrays(side, seed):
    rng = np.random.default_rng(seed)
    node = np.arange(side * side, dtype=np.int64).reshape(side, side)
    a = np.concatenate([node[:, :-1].ravel(), node[:-1, :].ravel()])
    b = np.concatenate([node[:, 1:].ravel(), node[1:, :].ravel()])
    w = rng.uniform(1.0, 2.0, len(a))
    return np.concatenate([a, b]), np.concatenate([b, a]), np.concatenate([w, w])


def grid_graph(cls, side, seed=1):
    starts, ends, weights = grid_arrays(side, seed)
    g = cls()
    g.add_edges_from_arrays(starts, ends, {"w": weights})
    return g


def interrupted_after(call, delay=DELAY):
    """Runs call() while a timer thread sends SIGINT to the main thread after
    `delay` seconds; returns the seconds from the signal to KeyboardInterrupt."""
    sent = []
    main = threading.main_thread().ident

    def send():
        sent.append(time.monotonic())
        signal.pthread_kill(main, signal.SIGINT)

    # A run started in the background inherits SIGINT ignored; the test
    # needs Python's own handler, as an interactive session has it.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(delay, send)
    started = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
            # Still here: the call ended first; give the signal a chance to land.
            time.sleep(delay + LATENCY)
    finally:
        timer.cancel()
        timer.join()
        signal.signal(signal.SIGINT, previous)
    assert sent, "the call was interrupted before the signal was sent"
    ended = time.monotonic()
    assert sent[0] - started >= delay * 0.9
    return ended - sent[0]


@pytest.fixture(scope="module")
def lanes():
    """A GraphLanecast grid of 22,500 nodes and its hierarchy."""
    g = grid_graph(routelace.GraphLanecast, 150)
    return g, g.contraction_hierarchy("w")


def pairs(count, node_total, seed=2):
    rng = np.random.default_rng(seed)
    return rng.integers(0, node_total, count), rng.integers(0, node_total, count)


def candidate_table(rows, side):
    """A trace of rows / 4 points, each with 4 candidate links of the grid
    (east-going streets), points drifting across the grid."""
    point = np.arange(rows) // 4
    rng = np.random.default_rng(5)
    row_of = rng.integers(0, side, rows)
    col_of = rng.integers(0, side - 1, rows)
    tail = row_of * side + col_of
    return pd.DataFrame({
        "seq": point.astype(np.int64),
        "single_link_id": np.arange(rows, dtype=np.int64),
        "from_node": tail.astype(np.int64),
        "to_node": (tail + 1).astype(np.int64),
        "length": np.ones(rows),
        "prj_dis": np.zeros(rows),
        "route_dis": np.zeros(rows),
    })


def long_calls(g, h):
    n = 150 * 150
    many_starts, many_ends = pairs(200_000, n)
    route_starts, route_ends = pairs(100_000, n)
    block_nodes = np.resize(np.arange(0, n, 7), 4 * 100_000)
    counts = np.full(100_000, 4)
    table = candidate_table(200_000, 150)
    return {
        "pair_costs 1 thread": lambda: h.pair_costs(many_starts, many_ends, num_thread=1),
        "pair_costs 2 threads": lambda: h.pair_costs(many_starts, many_ends, num_thread=2),
        "cost_matrix 1 thread": lambda: h.cost_matrix(many_starts, many_ends[:4], num_thread=1),
        "cost_matrix 2 threads": lambda: h.cost_matrix(many_starts, many_ends[:4], num_thread=2),
        "shortest_paths": lambda: h.shortest_paths(route_starts, route_ends),
        "block_costs 2 threads": lambda: h.block_costs(block_nodes, block_nodes[::-1], counts, counts, num_thread=2),
        "lanecast_calc_hierarchy": lambda: g.lanecast_calc_hierarchy(h, table, {}, 99.0, num_thread=2),
    }


CALLS = [
    "pair_costs 1 thread", "pair_costs 2 threads", "cost_matrix 1 thread", "cost_matrix 2 threads",
    "shortest_paths", "block_costs 2 threads", "lanecast_calc_hierarchy",
]


@pytest.mark.parametrize("name", CALLS)
def test_ctrl_c_stops_hierarchy_queries_within_half_a_second(lanes, name):
    g, h = lanes
    probe = np.arange(0, 150 * 150, 997)
    before = h.cost_matrix(probe, probe)
    latency = interrupted_after(long_calls(g, h)[name])
    assert latency < LATENCY, f"{name}: KeyboardInterrupt {latency:.3f} s after SIGINT"
    np.testing.assert_array_equal(h.cost_matrix(probe, probe), before)
    assert h.shortest_path_cost(int(probe[0]), int(probe[-1])) == before[0, -1]


@pytest.mark.parametrize("num_thread", [1, 2])
def test_ctrl_c_stops_the_build_within_half_a_second(num_thread):
    g = grid_graph(routelace.GraphAlgorithmInterface, 320)
    latency = interrupted_after(lambda: g.contraction_hierarchy("w", num_thread=num_thread))
    assert latency < LATENCY, f"build: KeyboardInterrupt {latency:.3f} s after SIGINT"
    small = grid_graph(routelace.GraphAlgorithmInterface, 12)
    h = small.contraction_hierarchy("w", num_thread=num_thread)
    assert math.isclose(h.shortest_path_cost(0, 143), small.shortest_path_cost(0, 143, "w"), rel_tol=1e-12)
