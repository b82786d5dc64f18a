"""Maps of a routelace.Network with matplotlib: the links coloured by a
column, and an isochrone's budget bands.

Links are drawn along their geometry where the network has one, else as
straight lines between their nodes' coordinates. The functions draw on the
``ax`` given or on a new ``matplotlib.figure.Figure`` (not pyplot, so no
window opens and the caller's backend is left alone), and return the axes;
``ax.figure.savefig(path)`` writes the picture. Install matplotlib with the
``plot`` extra.
"""

from __future__ import annotations

import math
from typing import TYPE_CHECKING, Any

import numpy as np
import numpy.typing as npt
import pandas as pd
from matplotlib.collections import LineCollection
from matplotlib.colors import BoundaryNorm, Colormap, Normalize
from matplotlib.figure import Figure

if TYPE_CHECKING:
    from matplotlib.axes import Axes

    from routelace._results import Isochrone
    from routelace.network import Network

__all__ = ["plot_isochrone", "plot_network"]

#: The colour of links that have no value to show.
UNCOLOURED = "#c8c8c8"


def plot_network(
    network: Network,
    column: str | npt.ArrayLike | pd.Series | None = None,
    *,
    ax: Axes | None = None,
    cmap: str | Colormap = "viridis",
    color: str = UNCOLOURED,
    linewidth: float = 0.8,
    colorbar: bool = True,
    label: str | None = None,
) -> Axes:
    """Draw the network's links, coloured by ``column`` when given.

    ``column`` is a weight name, an array with one value per link in
    ``network.link_ids`` order, or a pandas Series indexed by link ID (links
    it leaves out are not coloured). Links whose value is NaN or infinite are
    drawn in ``color``, as are all links without a column. ``label`` names
    the colour bar (default: the weight name). Node coordinates in degrees
    (all x within ±180 and y within ±90) are drawn to scale around their
    mean latitude.

    Returns the axes. Raises ValueError for a network without coordinates
    or an array of another length, KeyError for an unknown weight or a
    Series naming a link the network does not have.
    """
    values = None if column is None else _link_values(network, column)
    axes = _map_axes(network, ax)
    lines = _link_lines(network)
    if values is None:
        axes.add_collection(LineCollection(lines, colors=color, linewidths=linewidth))
    else:
        shown = np.isfinite(values)
        _draw_values(axes, lines, values, shown, color, linewidth, cmap, Normalize(*_limits(values[shown])))
        if colorbar and shown.any():
            bar_label = label if label is not None else (column if isinstance(column, str) else None)
            axes.figure.colorbar(axes.collections[-1], ax=axes, label=bar_label)
    axes.autoscale_view()
    return axes


def plot_isochrone(
    network: Network,
    isochrone: Isochrone,
    *,
    origin: Any = None,
    ax: Axes | None = None,
    cmap: str | Colormap = "viridis",
    color: str = UNCOLOURED,
    linewidth: float = 0.8,
    colorbar: bool = True,
    label: str = "budget",
) -> Axes:
    """Draw the network with each link in the colour of the smallest budget
    of ``isochrone`` (from ``network.isochrone``) that reaches it.

    ``origin`` picks one origin of a several-origin isochrone; by default a
    link takes the smallest budget of any origin. Links no budget reaches
    are drawn in ``color``; the origins are marked. Returns the axes.
    Raises ValueError for a network without coordinates, KeyError for an
    origin that the isochrone does not have.
    """
    links = isochrone.links
    if origin is not None:
        if not (isochrone.nodes["origin"] == origin).any():
            raise KeyError(f"{origin!r} is not an origin of the isochrone")
        links = links[links["origin"] == origin]
    band = links.groupby("link", sort=False)["budget"].min()
    budgets = np.asarray(isochrone.budgets, dtype=np.float64)
    # Colour by band number, so that a link exactly at a budget takes that
    # budget's colour (budgets are inclusive).
    values = np.full(network.link_count, np.nan)
    values[network._link_position(band.index.to_numpy())] = np.searchsorted(budgets, band.to_numpy())
    axes = _map_axes(network, ax)
    shown = np.isfinite(values)
    bands = len(budgets)
    _draw_values(axes, _link_lines(network), values, shown, color, linewidth, _colormap(cmap).resampled(bands),
                 BoundaryNorm(np.arange(bands + 1) - 0.5, bands))  # fmt: skip
    if colorbar:
        bar = axes.figure.colorbar(axes.collections[-1], ax=axes, label=label)
        bar.set_ticks(list(range(bands)), labels=[f"{budget:g}" for budget in budgets])
    starts = pd.unique(isochrone.nodes["origin"].to_numpy()) if origin is None else np.array([origin], dtype=object)
    if len(starts):
        at = network._node_index(starts)
        assert network.x is not None and network.y is not None
        axes.plot(network.x[at], network.y[at], "o", color="black", markersize=5, zorder=3, label="origin")
    axes.autoscale_view()
    return axes


# --- drawing steps -----------------------------------------------------------------


def _link_values(network: Network, column: str | npt.ArrayLike | pd.Series) -> npt.NDArray[np.float64]:
    if isinstance(column, str):
        return np.asarray(network.column(column), dtype=np.float64)
    if isinstance(column, pd.Series):
        values = np.full(network.link_count, np.nan)
        values[network._link_position(column.index.to_numpy())] = column.to_numpy(dtype=np.float64)
        return values
    values = np.asarray(column, dtype=np.float64)
    if values.shape != (network.link_count,):
        raise ValueError(f"column must hold one value per link ({network.link_count}), not shape {values.shape}")
    return values


def _link_lines(network: Network) -> list[npt.NDArray[np.float64]]:
    """Each link's polyline: its geometry, or the segment between its nodes."""
    x, y = network.x, network.y
    assert x is not None and y is not None
    tails = network._node_index(network.source)
    heads = network._node_index(network.target)
    straight = np.stack([np.column_stack([x[tails], y[tails]]), np.column_stack([x[heads], y[heads]])], axis=1)
    geometry = network.geometry
    if geometry is None:
        return list(straight)
    coords, offsets = geometry
    runs = np.split(coords, offsets[1:-1])
    return [run if len(run) >= 2 else straight[link] for link, run in enumerate(runs)]


def _draw_values(
    axes: Axes,
    lines: list[npt.NDArray[np.float64]],
    values: npt.NDArray[np.float64],
    shown: npt.NDArray[np.bool_],
    color: str,
    linewidth: float,
    cmap: str | Colormap,
    norm: Normalize,
) -> None:
    """Uncoloured links first, beneath; then the coloured ones."""
    hidden = np.flatnonzero(~shown)
    visible = np.flatnonzero(shown)
    axes.add_collection(LineCollection([lines[i] for i in hidden], colors=color, linewidths=linewidth))
    coloured = LineCollection([lines[i] for i in visible], cmap=_colormap(cmap), norm=norm, linewidths=linewidth * 1.5)
    coloured.set_array(values[visible])
    axes.add_collection(coloured)


def _map_axes(network: Network, ax: Axes | None) -> Axes:
    if not network.has_coordinates:
        raise ValueError("the network has no node coordinates to draw it by")
    axes = ax if ax is not None else Figure(figsize=(7, 6)).add_subplot()
    x, y = network.x, network.y
    assert x is not None and y is not None
    if len(x) and np.all(np.abs(x) <= 180) and np.all(np.abs(y) <= 90):
        axes.set_aspect(1.0 / max(math.cos(math.radians(float(np.mean(y)))), 0.01))
    else:
        axes.set_aspect("equal")
    axes.ticklabel_format(useOffset=False)
    return axes


def _limits(values: npt.NDArray[np.float64]) -> tuple[float, float]:
    if not values.size:
        return 0.0, 1.0
    return float(values.min()), float(values.max())


def _colormap(cmap: str | Colormap) -> Colormap:
    import matplotlib

    return matplotlib.colormaps[cmap] if isinstance(cmap, str) else cmap
