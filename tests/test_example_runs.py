"""Smoke tests of the examples a user runs as scripts: each runs in a fresh
interpreter, exits cleanly and prints what it claims. The helpers inside the
examples are tested beside their areas (test_examples.py, test_map_matching.py,
test_distributed.py)."""

import subprocess
import sys
from pathlib import Path

import pytest

EXAMPLES = Path(__file__).resolve().parents[1] / "examples"


def demo_figures(out, folder):
    figures = [Path(line.split(": ", 1)[1]) for line in out.splitlines() if line.startswith("figure: ")]
    assert sorted(path.name for path in figures) == [
        "isochrones.png", "matched_trace.png", "network_isochrone.png", "zone_table.png"]
    for path in figures:
        assert path.parent == folder and path.stat().st_size > 10_000


def zone_routes(out, folder):
    assert out.count(" -> ") == 6 * 4 + 6  # six routes, each drawn as a chain


RUNS = [
    pytest.param(
        "shortest_paths.py", [], ["shortest route 1 -> 6: [1, 2, 3, 6] (290 m)", "route 3: [1, 4, 5, 6]"], None,
        id="shortest_paths",
    ),
    pytest.param(
        "zone_matrix.py", [],
        ["Zone-to-zone travel time (minutes):", "101 -> 103: 101 -> 4 -> 7 -> 8 -> 103  (7.5 min)"], zone_routes,
        id="zone_matrix",
    ),
    pytest.param(
        "demo.py", ["--figures", "{folder}"],
        ["build, edit, inspect", "k shortest paths", "cost matrix", "contraction hierarchy", "map matching",
         "routelace.Network", "pictures"],
        demo_figures, id="demo",
    ),
]


@pytest.mark.parametrize("script, args, printed, check", RUNS)
def test_example_runs_and_prints_what_it_claims(tmp_path, script, args, printed, check):
    command = [sys.executable, str(EXAMPLES / script), *(arg.format(folder=tmp_path) for arg in args)]
    done = subprocess.run(command, capture_output=True, text=True, timeout=300, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    for line in printed:
        assert line in done.stdout
    if check:
        check(done.stdout, tmp_path)
