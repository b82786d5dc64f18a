"""The PNG figures of examples/figures.py: each is written, is a real image
with something drawn on it, and the isochrone bands follow the costs."""

import math
import sys
from pathlib import Path

import numpy as np
import pandas as pd
import pytest
from matplotlib.image import imread

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "examples"))
import figures  # noqa: E402
import map_matching  # noqa: E402
import network  # noqa: E402


def assert_drawn(path):
    """A PNG file whose pixels hold more than a blank canvas and a frame."""
    path = Path(path)
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    pixels = imread(path)[..., :3].reshape(-1, 3)
    assert len(np.unique(np.round(pixels, 2), axis=0)) > 20


def test_link_bands_take_the_band_of_both_nodes():
    # Costs from node 1 along 1 -> 2 -> 3 -> 4: 0, 100, 250, 700; node 5 unreached.
    bands = [(200.0, {1: 0.0, 2: 100.0}), (400.0, {1: 0.0, 2: 100.0, 3: 250.0}),
             (800.0, {1: 0.0, 2: 100.0, 3: 250.0, 4: 700.0})]
    tails = [1, 2, 3, 2, 4, 9]
    heads = [2, 3, 4, 1, 5, 1]
    assert figures.link_bands(tails, heads, bands).tolist() == [0, 1, 2, 0, 3, 3]


def test_isochrone_map_from_single_source_cost(tmp_path):
    links, nodes = network.generate_road_network(12, 15, seed=2)
    graph = network.build_graph(links)
    bands = [(cut_off, graph.single_source_cost(0, cut_off=cut_off, weight_name="length"))
             for cut_off in (300.0, 600.0, 900.0)]
    path = figures.isochrone_map(tmp_path / "sub" / "iso.png", links, nodes, 0, bands)
    assert path == tmp_path / "sub" / "iso.png"
    assert_drawn(path)


def test_matched_trace_map(tmp_path):
    links, nodes = map_matching.generate_road_network(12, 12, seed=7)
    _, trace = map_matching.simulated_drive(links, nodes, seed=7, step_s=5.0)
    result = map_matching.Matcher(map_matching.network_of(links, nodes)).match(trace)
    matched = pd.DataFrame({"single_link_id": result.points["link"].dropna().astype(int)})
    assert_drawn(figures.matched_trace_map(tmp_path / "trace.png", links, nodes, trace, matched,
                                           result.links))


@pytest.mark.parametrize("size", [1, 5, 30])
def test_zone_heat_map_with_missing_cells(tmp_path, size):
    rng = np.random.default_rng(size)
    matrix = rng.uniform(0, 900, (size, size))
    np.fill_diagonal(matrix, 0.0)
    matrix[0, -1] = -1.0
    matrix[-1, 0] = math.inf
    zones = list(range(1000, 1000 + size))
    assert_drawn(figures.zone_heat_map(tmp_path / "zones.png", matrix, zones, unit="m"))


def test_zone_heat_map_with_nothing_reached(tmp_path):
    matrix = np.array([[0.0, -1.0], [math.inf, 0.0]])
    path = figures.zone_heat_map(tmp_path / "none.png", matrix, [7, 8])
    assert path.stat().st_size > 0
