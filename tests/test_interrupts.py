"""Ctrl-C during long native calls: a real SIGINT sent to a child process
that runs each kind of long call in turn must end that call with
KeyboardInterrupt within moments, and leave the graph answering exactly as
before.

The child's graph makes every search long while its results stay tiny, so
that a call runs for minutes without filling memory:

    origin o_i --0--> HUB --10--> leaf_1 .. leaf_FAN      (cut_off 1)

Each search from an origin labels every leaf beyond cut_off and reports only
the origin and HUB. A separate two-way grid gives Yen's algorithm routes to
enumerate."""

import os
import textwrap

import pytest
from interrupt_child import interrupt_each_call

CHILD = textwrap.dedent(
    """
    import signal, sys, time
    import numpy as np
    import pandas as pd
    import routelace

    # A parent that ignores SIGINT (a background job) passes that on.
    signal.signal(signal.SIGINT, signal.default_int_handler)

    ORIGINS, FAN, SIDE = 3000, 300_000, 120
    HUB = 1_000_000
    origins = list(range(1, ORIGINS + 1))
    leaves = list(range(2_000_000, 2_000_000 + FAN))
    grid = lambda r, c: 5_000_000 + r * SIDE + c
    rng = np.random.default_rng(3)

    g = routelace.GraphLanecast()
    links = [(o, HUB, {"w": 0.0}) for o in origins] + [(HUB, x, {"w": 10.0}) for x in leaves]
    for r in range(SIDE):
        for c in range(SIDE):
            for dr, dc in ((0, 1), (1, 0)):
                if r + dr < SIDE and c + dc < SIDE:
                    w = float(rng.uniform(1.0, 2.0))
                    links.append((grid(r, c), grid(r + dr, c + dc), {"w": w}))
                    links.append((grid(r + dr, c + dc), grid(r, c), {"w": w}))
    g.add_edges(links)
    del links

    candidates = pd.DataFrame({
        "seq": np.arange(ORIGINS), "single_link_id": np.arange(ORIGINS), "from_node": origins,
        "to_node": [HUB] * ORIGINS, "length": 1.0, "prj_dis": 0.0, "route_dis": 0.0,
    })

    def plain(value):
        if isinstance(value, routelace.dis_and_path):
            return [plain(value.cost), plain(value.paths)]
        if hasattr(value, "tolist"):
            return value.tolist()
        if hasattr(value, "items"):
            return {k: plain(v) for k, v in value.items()}
        if isinstance(value, (list, tuple)):
            return [plain(v) for v in value]
        return value

    def answers():
        small = candidates.head(3)
        return plain([
            g.single_source_cost(grid(0, 0), cut_off=20.0, weight_name="w"),
            g.multi_single_source_path(origins[:3], cut_off=1.0, weight_name="w", num_thread=2),
            g.multi_multi_source_all([origins[:2], [HUB]], cut_off=10.0, weight_name="w"),
            g.cost_matrix(origins[:3], [HUB, leaves[0]], weight_name="w", num_thread=2),
            g.path_dict(origins[:2], [leaves[1]], weight_name="w"),
            g.path_dict_pairwise(origins[:3], leaves[:3], weight_name="w", num_thread=2),
            g.k_shortest_paths(grid(0, 0), grid(3, 3), 4, "w"),
            # Read from the caches (no link carries the weight ""): an
            # interrupted cache fill must have stored nothing.
            g.has_path(origins[5], HUB, True),
            g.lanecast_calc(small, {}, False, 99.0, cut_off=1.0, weight_name="w").to_dict("list"),
        ])

    before = answers()
    groups = [[o] for o in origins]
    far = grid(SIDE - 1, SIDE - 1)
    calls = [
        ("multi_single_source_path 1 thread",
         lambda: g.multi_single_source_path(origins, cut_off=1.0, weight_name="w", num_thread=1)),
        ("multi_single_source_cost 2 threads",
         lambda: g.multi_single_source_cost(origins, cut_off=1.0, weight_name="w", num_thread=2)),
        ("multi_multi_source_all 2 threads",
         lambda: g.multi_multi_source_all(groups, cut_off=1.0, weight_name="w", num_thread=2)),
        ("cost_matrix 2 threads",
         lambda: g.cost_matrix(origins, [leaves[0]], cut_off=1.0, weight_name="w", num_thread=2)),
        ("path_dict 1 thread",
         lambda: g.path_dict(origins, [leaves[0]], cut_off=1.0, weight_name="w", num_thread=1)),
        ("path_dict_pairwise 2 threads",
         lambda: g.path_dict_pairwise(origins, leaves[:ORIGINS], weight_name="w", num_thread=2)),
        ("k_shortest_paths", lambda: g.k_shortest_paths(grid(0, 0), far, 10**6, "w")),
        ("calc_global_cache 2 threads",
         lambda: g.calc_global_cache(origins, cut_off=1.0, thread_num=2, weight_name="w")),
        ("lanecast_calc temporary cache 1 thread",
         lambda: g.lanecast_calc(candidates, {}, False, 99.0, num_thread=1, cut_off=1.0,
                                 weight_name="w")),
    ]
    print("ready", flush=True)
    for name, call in calls:
        try:
            print("go", name, flush=True)
            call()
            print("finished", name, flush=True)
        except KeyboardInterrupt:
            print("interrupted", name, flush=True)
    after = answers()
    print("same answers" if after == before else "answers differ", flush=True)
    """
)

# Seconds from sending SIGINT to the child's report. The goal is half a
# second; the bound leaves room for a loaded CI machine.
LATENCY_BOUND = 2.0


@pytest.mark.slow
@pytest.mark.skipif(os.name != "posix", reason="sends SIGINT to a child process")
def test_ctrl_c_stops_every_long_call_and_leaves_the_graph_as_it_was():
    latencies = interrupt_each_call(CHILD)
    assert len(latencies) == 9
    slow = {name: s for name, s in latencies.items() if s > LATENCY_BOUND}
    assert not slow, f"calls that took too long to stop: {slow}"
