"""routelace.plot draws networks and isochrones headless (Agg): the links'
lines follow coordinates or geometry, colours follow the column or the
smallest budget that reaches a link (inclusive), and bad input raises."""

import numpy as np
import pandas as pd
import pytest

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")

import routelace  # noqa: E402
from routelace import plot  # noqa: E402


@pytest.fixture
def chain():
    """1 -> 2 -> 3 -> 4 along the x axis, lengths 1, 2 and 3; 4 -> 1 closed (inf).

        1 --1--> 2 --2--> 3 --3--> 4
        ^-------------inf----------'
    """
    return routelace.Network.from_arrays(
        [1, 2, 3, 4], [2, 3, 4, 1], link_id=["a", "b", "c", "back"],
        weights={"length": [1.0, 2.0, 3.0, np.inf]},
        node_ids=[1, 2, 3, 4], x=[0.0, 1.0, 3.0, 6.0], y=[0.0, 0.0, 0.0, 0.0],
    )  # fmt: skip


def segments(collection):
    return [np.asarray(path.vertices).tolist() for path in collection.get_paths()]


def test_plain_network_is_drawn_between_its_nodes(chain):
    axes = plot.plot_network(chain)
    (lines,) = axes.collections
    assert segments(lines) == [[[0, 0], [1, 0]], [[1, 0], [3, 0]], [[3, 0], [6, 0]], [[6, 0], [0, 0]]]
    assert axes.get_xlim()[0] <= 0 and axes.get_xlim()[1] >= 6


def test_geometry_is_followed_where_given():
    shapely = pytest.importorskip("shapely")
    import networkx as nx

    G = nx.DiGraph()
    G.add_node("p", x=0.0, y=0.0)
    G.add_node("q", x=2.0, y=0.0)
    G.add_edge("p", "q", length=3.0, geometry=shapely.LineString([(0, 0), (1, 1), (2, 0)]))
    G.add_edge("q", "p", length=2.0)
    (lines,) = plot.plot_network(routelace.Network.from_networkx(G)).collections
    assert segments(lines) == [[[0, 0], [1, 1], [2, 0]], [[2, 0], [0, 0]]]


@pytest.mark.parametrize(
    "column, coloured, values",
    [
        ("length", ["a", "b", "c"], [1.0, 2.0, 3.0]),
        ([5.0, np.nan, 7.0, 8.0], ["a", "c", "back"], [5.0, 7.0, 8.0]),
        (pd.Series({"c": 9.0, "a": 4.0}), ["a", "c"], [4.0, 9.0]),
    ],
    ids=["weight", "array-with-nan", "series-by-link-id"],
)
def test_links_take_the_colour_of_their_value(chain, column, coloured, values):
    axes = plot.plot_network(chain, column)
    grey, lines = axes.collections
    starts = {0.0: "a", 1.0: "b", 3.0: "c", 6.0: "back"}
    assert [starts[segment[0][0]] for segment in segments(lines)] == coloured
    assert lines.get_array().tolist() == values
    assert len(segments(grey)) == 4 - len(coloured)
    assert len(axes.figure.axes) == 2  # the colour bar


def test_isochrone_bands_are_inclusive(chain, tmp_path):
    # Link a ends at cost 1 (within budget 1), b at 3 (within 3), c at 6 (beyond).
    isochrone = chain.isochrone(1, [3.0, 1.0], "length")
    axes = plot.plot_isochrone(chain, isochrone)
    grey, lines = axes.collections[:2]
    assert segments(lines) == [[[0, 0], [1, 0]], [[1, 0], [3, 0]]]
    assert lines.get_array().tolist() == [0, 1]
    assert lines.cmap(lines.norm(0)) != lines.cmap(lines.norm(1))
    assert len(segments(grey)) == 2
    (origin,) = axes.get_lines()
    assert origin.get_xydata().tolist() == [[0.0, 0.0]]
    path = tmp_path / "isochrone.png"
    axes.figure.savefig(path)
    assert path.stat().st_size > 5_000


def test_drawing_on_given_axes_and_one_origin_of_several(chain):
    from matplotlib.figure import Figure

    axes = Figure().add_subplot()
    isochrone = chain.isochrone([1, 3], [3.0], "length")
    assert plot.plot_isochrone(chain, isochrone, origin=3, ax=axes, colorbar=False) is axes
    _, lines = axes.collections[:2]
    assert segments(lines) == [[[3, 0], [6, 0]]]
    assert [line.get_xydata().tolist() for line in axes.get_lines()] == [[[3.0, 0.0]]]
    _, either = plot.plot_isochrone(chain, isochrone).collections[:2]
    assert len(segments(either)) == 3
    with pytest.raises(KeyError, match="2 is not an origin of the isochrone"):
        plot.plot_isochrone(chain, isochrone, origin=2)


def test_refused_input(chain):
    bare = routelace.Network.from_arrays([1], [2], weights={"length": [1.0]})
    with pytest.raises(ValueError, match="no node coordinates"):
        plot.plot_network(bare)
    with pytest.raises(ValueError, match=r"one value per link \(4\), not shape \(3,\)"):
        plot.plot_network(chain, [1.0, 2.0, 3.0])
    with pytest.raises(KeyError, match="'time' is not a weight"):
        plot.plot_network(chain, "time")
    with pytest.raises(KeyError, match="'z'"):
        plot.plot_network(chain, pd.Series({"z": 1.0}))
