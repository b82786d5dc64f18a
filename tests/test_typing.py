"""Type checkers on a user's script: mypy --strict and pyright accept the
calls of routelace's own API and flag the wrong ones (marked "# wrong"), so
the inline annotations of the Python layer are both present and right."""

import re
import os
import subprocess
import sys

import pytest

USAGE = """\
from typing import Any

import numpy.typing as npt
import pandas as pd
from matplotlib.figure import Figure

import routelace
from routelace import Network, NoPath, Route, Skim, distributed, plot
from routelace import io as rio


def load(graph: Any, nodes: pd.DataFrame, edges: pd.DataFrame) -> list[Network]:
    return [
        Network.from_networkx(graph, weights=["length"]),
        Network.from_osmnx(graph),
        Network.from_gdfs(nodes, edges, weights="length"),
    ]


net = rio.read_dimacs({"length": "d.gr", "time": "t.gr"}, "d.co", node_offset=2**33)
folder: routelace.Network = rio.read_network_folder("osm-andorra", node_id="osm_id")
skim: Skim = net.skim([1, 2], [3], "length", also=("time",))
frame: pd.DataFrame = skim.to_frame()
route: Route = net.route(1, 2, "length")
links: npt.NDArray[Any] = route.links
cost: float = route.cost
try:
    net.route(1, 3, "time")
except NoPath:
    pass


figure = Figure()
plot.plot_isochrone(net, net.isochrone(1, [300.0, 600.0], "time"), origin=1, ax=figure.add_subplot())
figure.savefig("isochrone.png")
plot.plot_network(net, net.column("time") / 60, label="minutes").set_title("travel time")


def spread(client: Any) -> Skim:
    return distributed.skim(client, net.hierarchy("time"), [1, 2], [3], chunk_size=10,
                            progress=lambda done, total: None)


def wrong(client: Any) -> None:
    rio.read_dimacs("d.gr", node_offset="2")  # wrong
    distributed.skim(client, net, [1], [2], chunk_size="4")  # wrong
    total: int = net.skim([1], [2], "length")  # wrong
    Network.from_gdfs(nodes=[1], edges=[2])  # wrong
    distributed.skim(client, net, [1], [2], progress=lambda done: None)  # wrong
    Network.from_networkx(client, weights=3)  # wrong
    plot.plot_network(net, "time", linewidth="thin")  # wrong
"""

# The checkers read the package's files and never load the extension, so they
# run without the sanitizer runtime that the sanitizer suite preloads (under
# it, mypy's compiled modules need several times the memory).
CHECKER_ENV = {name: value for name, value in os.environ.items() if name not in ("LD_PRELOAD", "PYTHONMALLOC")}

WRONG = [number for number, line in enumerate(USAGE.splitlines(), 1) if line.endswith("# wrong")]


def flagged_lines(output, pattern):
    return sorted({int(match.group(1)) for match in re.finditer(pattern, output, re.M)})


@pytest.mark.slow
def test_mypy_strict_accepts_the_api_and_flags_misuse(tmp_path):
    # Run away from the source tree, so that mypy reads the installed package.
    (tmp_path / "usage.py").write_text(USAGE)
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "usage.py"],
                          cwd=tmp_path, capture_output=True, text=True, timeout=600, env=CHECKER_ENV)
    assert flagged_lines(done.stdout, r"^usage\.py:(\d+): error:") == WRONG, done.stdout + done.stderr


@pytest.mark.slow
def test_pyright_accepts_the_api_and_flags_misuse(tmp_path):
    # pyright's PyPI package fetches its JavaScript on first use.
    version = subprocess.run([sys.executable, "-m", "pyright", "--version"], capture_output=True, text=True,
                             timeout=600, env=CHECKER_ENV)
    if version.returncode != 0:
        pytest.skip(f"pyright cannot start here: {version.stderr.strip()[-200:]}")
    (tmp_path / "usage.py").write_text(USAGE)
    done = subprocess.run([sys.executable, "-m", "pyright", "--pythonpath", sys.executable, "usage.py"],
                          cwd=tmp_path, capture_output=True, text=True, timeout=600, env=CHECKER_ENV)
    assert flagged_lines(done.stdout, r"usage\.py:(\d+):\d+ - error:") == WRONG, done.stdout + done.stderr


@pytest.mark.slow
def test_mypy_strict_accepts_the_loader_modules_themselves(tmp_path):
    modules = ["routelace._geometry", "routelace._loaders", "routelace._dimacs", "routelace.io", "routelace.distributed",
               "routelace.plot"]
    options = [option for module in modules for option in ("-m", module)]
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--follow-imports=silent", *options],
                          cwd=tmp_path, capture_output=True, text=True, timeout=600, env=CHECKER_ENV)
    assert done.returncode == 0, done.stdout + done.stderr
