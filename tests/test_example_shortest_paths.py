"""Smoke test: the shortest-paths example runs and prints its routes."""

import runpy
from pathlib import Path

EXAMPLE = Path(__file__).resolve().parents[1] / "examples" / "shortest_paths.py"


def test_example_runs(capfd):
    runpy.run_path(str(EXAMPLE), run_name="__main__")
    out = capfd.readouterr().out
    assert "shortest route 1 -> 6: [1, 2, 3, 6] (290 m)" in out
    assert "route 3: [1, 4, 5, 6]" in out
