"""Ctrl-C during an assignment: a real SIGINT sent to a child process that
runs a long assignment ends the run with KeyboardInterrupt, and the solution
of the last finished iteration stays readable and can be run further."""

import signal
import subprocess
import sys
import textwrap
import time

import pytest

CHILD = textwrap.dedent(
    """
    import signal, sys
    import numpy as np
    import pandas as pd
    import routelace
    from routelace.assignment import Assignment

    signal.signal(signal.SIGINT, signal.default_int_handler)
    SIDE, ZONES = 120, 60
    rng = np.random.default_rng(5)
    tails, heads = [], []
    for r in range(SIDE):
        for c in range(SIDE):
            for dr, dc in ((0, 1), (1, 0)):
                if r + dr < SIDE and c + dc < SIDE:
                    u, v = r * SIDE + c, (r + dr) * SIDE + c + dc
                    tails += [u, v]
                    heads += [v, u]
    zones = [10**6 + z for z in range(ZONES)]
    anchors = rng.choice(SIDE * SIDE, ZONES, replace=False)
    for z, a in zip(zones, anchors):
        tails += [z, int(a)]
        heads += [int(a), z]
    network = routelace.Network.from_arrays(tails, heads, zones=zones)
    od = pd.DataFrame([(o, d, 100.0) for o in zones for d in zones if o != d], columns=["origin", "destination", "demand"])
    m = len(tails)
    assignment = Assignment(network, od, capacity=rng.uniform(100, 300, m), free_flow_time=rng.uniform(1, 2, m),
                            algorithm=sys.argv[1], rgap=0.0, max_iter=1, num_thread=2)
    assignment.run()
    assignment.max_iter = 10**6
    print("running", flush=True)
    try:
        assignment.run()
    except KeyboardInterrupt:
        result = assignment.result
        print("interrupted", result.iterations, round(result.link_flow.max(), 6) > 0, flush=True)
        assignment.max_iter = result.iterations + 1
        print("resumed", assignment.run().iterations, flush=True)
    """
)


@pytest.mark.slow
@pytest.mark.parametrize("algorithm", ["bfw", "bush"])
def test_ctrl_c_stops_an_assignment_and_keeps_its_solution(algorithm):
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD, algorithm], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
    )
    assert child.stdout.readline().strip() == "running"
    time.sleep(1.0)
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    first = child.stdout.readline()
    waited = time.monotonic() - sent
    out, err = child.communicate(timeout=120)
    lines = [first.strip(), *out.split("\n")]
    assert lines[0].startswith("interrupted"), first + out + err
    _, iterations, loaded = lines[0].split()
    assert int(iterations) >= 1 and loaded == "True"
    assert lines[1] == f"resumed {int(iterations) + 1}"
    assert waited < 10, waited
