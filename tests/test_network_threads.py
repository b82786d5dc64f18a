"""Several Python threads query one network at once (the network is an
immutable snapshot and every query releases the interpreter lock), and
Ctrl-C stops every long query."""

import os
import textwrap
import threading

import numpy as np
import pytest
from interrupt_child import interrupt_each_call

import routelace
from network_cases import random_network


def test_threads_querying_one_network_get_the_answers_of_one_thread():
    net = random_network(4, n=300, m=1500, zones=5)
    engine = net.hierarchy("length")
    nodes = net.node_ids
    expected = {
        "skim": net.skim(nodes[:40], nodes, "length", also=("time",)).sums["time"],
        "tree": net.tree(nodes[1], "length").cost,
        "costs": net.costs(nodes[:100], nodes[100:200], "length"),
        "hierarchy": engine.skim(nodes[:40], nodes).cost,
        "nearest": net.nearest(nodes[:4], "time").cost,
    }
    calls = {
        "skim": lambda: net.skim(nodes[:40], nodes, "length", also=("time",), num_thread=2).sums["time"],
        "tree": lambda: net.tree(nodes[1], "length").cost,
        "costs": lambda: net.costs(nodes[:100], nodes[100:200], "length", num_thread=2),
        "hierarchy": lambda: engine.skim(nodes[:40], nodes, num_thread=2).cost,
        "nearest": lambda: net.nearest(nodes[:4], "time").cost,
    }
    failures = []
    start = threading.Barrier(len(calls) * 2)

    def worker(name):
        start.wait()
        for _ in range(15):
            got = calls[name]()
            if not np.array_equal(got, expected[name]):
                failures.append(name)
                return

    threads = [threading.Thread(target=worker, args=(name,)) for name in calls for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


CHILD = textwrap.dedent(
    """
    import signal
    import numpy as np
    import routelace

    signal.signal(signal.SIGINT, signal.default_int_handler)
    # A grid big enough that every query below runs for many seconds.
    SIDE = 400
    r, c = np.divmod(np.arange(SIDE * SIDE), SIDE)
    right = np.flatnonzero(c < SIDE - 1)
    down = np.flatnonzero(r < SIDE - 1)
    tails = np.concatenate([right, right + 1, down, down + SIDE])
    heads = np.concatenate([right + 1, right, down + SIDE, down])
    rng = np.random.default_rng(1)
    w = rng.uniform(1.0, 2.0, len(tails))
    net = routelace.Network.from_arrays(tails, heads, weights={"w": w}, node_ids=np.arange(SIDE * SIDE),
                                        x=c.astype(float), y=r.astype(float))
    nodes = net.node_ids
    # Contracting a big grid takes long (grids make many shortcuts): the
    # hierarchy gets a small one and many queries instead.
    small = routelace.Network.from_arrays(tails[tails < 3600] % 3600, heads[tails < 3600] % 3600,
                                          weights={"w": w[tails < 3600]})
    engine = small.hierarchy("w", num_thread=2)
    small_nodes = small.node_ids
    # Distinct origins: pairs that share one are answered by one search.
    many = nodes[: 10**5]
    points = rng.uniform(0, SIDE, (2, 10**7))
    calls = [
        ("skim 2 threads", lambda: net.skim(nodes[:2000], nodes[-5:], "w", num_thread=2)),
        ("costs 1 thread", lambda: net.costs(many, np.repeat(nodes[-1:], 10**5), "w")),
        ("routes 2 threads", lambda: net.routes(many, np.repeat(nodes[-1:], 10**5), "w", num_thread=2)),
        ("isochrone", lambda: net.isochrone(nodes[:3000], 10**9, "w", num_thread=2)),
        ("k_routes", lambda: net.k_routes(nodes[0], nodes[-1], 10**6, "w")),
        ("hierarchy skim", lambda: engine.skim(np.tile(small_nodes, 12), small_nodes[:1000], num_thread=2)),
        ("hierarchy routes", lambda: engine.routes(np.tile(small_nodes, 10**3), np.tile(small_nodes[::-1], 10**3))),
        ("nearest_nodes", lambda: net.nearest_nodes(points[0], points[1])),
    ]
    before = net.costs(nodes[:5], nodes[-5:], "w").tolist()
    print("ready", flush=True)
    for name, call in calls:
        try:
            print("go", name, flush=True)
            call()
            print("finished", name, flush=True)
        except KeyboardInterrupt:
            print("interrupted", name, flush=True)
    same = net.costs(nodes[:5], nodes[-5:], "w").tolist() == before
    print("same answers" if same else "answers differ", flush=True)
    """
)

LATENCY_BOUND = 2.0  # seconds; the goal is half a second, the bound leaves room for a loaded machine


@pytest.mark.slow
@pytest.mark.skipif(os.name != "posix", reason="sends SIGINT to a child process")
def test_ctrl_c_stops_every_long_network_query():
    latencies = interrupt_each_call(CHILD)
    assert len(latencies) == 8
    slow = {name: s for name, s in latencies.items() if s > LATENCY_BOUND}
    assert not slow, f"queries that took too long to stop: {slow}"
