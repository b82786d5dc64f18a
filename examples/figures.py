"""Pictures of routelace results as PNG files, drawn with matplotlib.

Three figures, each from results a script has already computed:

* ``isochrone_map``: the network drawn from node coordinates, every link
  coloured by the cost band its nodes fall in, from ``single_source_cost``
  calls with rising ``cut_off``;
* ``matched_trace_map``: the raw GPS points of a trace, the candidate links
  around them and the route the matcher chose, over the network;
* ``zone_heat_map``: a zone-to-zone table from ``cost_matrix``.

The figures are built on ``matplotlib.figure.Figure`` directly, not pyplot,
so nothing opens a window or changes the caller's backend. Every function
takes the output path and returns it.

    import figures
    figures.zone_heat_map("zones.png", matrix, zones, unit="min")
"""

from __future__ import annotations

import math
from pathlib import Path

import numpy as np
from matplotlib.collections import LineCollection
from matplotlib.colors import BoundaryNorm, ListedColormap
from matplotlib.figure import Figure
from matplotlib.lines import Line2D

NETWORK_GREY = "#c8c8c8"


def link_segments(links, nodes, rows=None):
    """Line segments of links (or of the given row positions of links) as an
    (n, 2, 2) array of lon/lat, with the row positions they belong to; links
    whose nodes have no coordinates are left out."""
    lookup = nodes.set_index("id")[["lon", "lat"]]
    if rows is None:
        rows = np.arange(len(links))
    rows = np.asarray(rows, dtype=np.int64)
    tails = links["from"].to_numpy()[rows]
    heads = links["to"].to_numpy()[rows]
    known = np.isin(tails, lookup.index) & np.isin(heads, lookup.index)
    rows, tails, heads = rows[known], tails[known], heads[known]
    start = lookup.loc[tails].to_numpy()
    end = lookup.loc[heads].to_numpy()
    return np.stack([start, end], axis=1), rows


def _map_axes(figure, nodes):
    """One axes with lon/lat kept to scale around the nodes' latitude."""
    axes = figure.add_subplot()
    lat = float(np.nanmean(nodes["lat"])) if len(nodes) else 0.0
    axes.set_aspect(1.0 / max(math.cos(math.radians(lat)), 0.01))
    axes.set_xlabel("longitude")
    axes.set_ylabel("latitude")
    axes.ticklabel_format(useOffset=False)
    return axes


def _save(figure, path):
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    figure.savefig(path, dpi=120, bbox_inches="tight")
    return path


def isochrone_map(path, links, nodes, origin, bands, unit="m"):
    """Draw the cost bands around origin and write them to path (PNG).

    ``bands``: pairs ``(cut_off, costs)`` in rising ``cut_off`` order, where
    ``costs`` is what ``single_source_cost(origin, cut_off=cut_off, ...)``
    returned (node ID -> cost). A link takes the colour of the first band
    that holds both of its nodes; links outside every band stay grey.
    """
    segments, rows = link_segments(links, nodes)
    outside = len(bands)
    band = link_bands(links["from"].to_numpy()[rows], links["to"].to_numpy()[rows], bands)

    figure = Figure(figsize=(8, 7))
    axes = _map_axes(figure, nodes)
    axes.add_collection(LineCollection(segments[band == outside], colors=NETWORK_GREY, linewidths=0.5))
    colours = ListedColormap(_band_colours(len(bands)))
    norm = BoundaryNorm(np.arange(len(bands) + 1) - 0.5, len(bands))
    inside = band < outside
    # Far bands first, so the near ones stay visible where links overlap.
    order = np.argsort(-band[inside], kind="stable")
    reached = LineCollection(segments[inside][order], cmap=colours, norm=norm, linewidths=1.4)
    reached.set_array(band[inside][order])
    axes.add_collection(reached)
    colourbar = figure.colorbar(reached, ax=axes, ticks=np.arange(len(bands)), shrink=0.8)
    colourbar.ax.set_yticklabels([f"≤ {cut_off:g} {unit}" for cut_off, _ in bands])
    colourbar.set_label("cost from the origin")

    where = nodes.set_index("id").loc[[origin], ["lon", "lat"]].to_numpy()[0]
    axes.plot(*where, marker="*", markersize=16, color="black", markeredgecolor="white", zorder=5)
    axes.autoscale_view()
    axes.set_title(f"Isochrones from node {origin}")
    return _save(figure, path)


def link_bands(tails, heads, bands):
    """Per link (tail and head node IDs), the position in ``bands`` of the
    first band whose costs hold both nodes, or len(bands) for none."""
    band_of_node = {}
    for band, (_, costs) in reversed(list(enumerate(bands))):
        band_of_node.update(dict.fromkeys(costs, band))
    outside = len(bands)
    return np.array([max(band_of_node.get(t, outside), band_of_node.get(h, outside))
                     for t, h in zip(np.asarray(tails).tolist(), np.asarray(heads).tolist())], dtype=int)


def _band_colours(count):
    """Sequential colours from near (dark) to far (light)."""
    from matplotlib import colormaps

    return colormaps["viridis"](np.linspace(0.0, 0.9, max(count, 1)))


def matched_trace_map(path, links, nodes, trace, candidates, route_link_ids, margin=0.002, title=None):
    """Draw a trace and its match over the network and write it to path (PNG).

    ``trace``: the GPS points (columns "lon", "lat", ordered by "seq").
    ``candidates``: the candidate table (a "single_link_id" column of row
    positions in ``links``). ``route_link_ids``: the matched links in driving
    order, as row positions in ``links``. The view is the trace's bounding box
    widened by ``margin`` degrees.
    """
    lon = trace["lon"].to_numpy(float)
    lat = trace["lat"].to_numpy(float)
    west, east = lon.min() - margin, lon.max() + margin
    south, north = lat.min() - margin, lat.max() + margin

    segments, _ = link_segments(links, nodes)
    low, high = segments.min(axis=1), segments.max(axis=1)
    in_view = (high[:, 0] >= west) & (low[:, 0] <= east) & (high[:, 1] >= south) & (low[:, 1] <= north)
    candidate_segments, _ = link_segments(links, nodes, np.unique(candidates["single_link_id"]))
    route_segments, _ = link_segments(links, nodes, route_link_ids)

    figure = Figure(figsize=(8, 7))
    axes = _map_axes(figure, nodes)
    axes.add_collection(LineCollection(segments[in_view], colors=NETWORK_GREY, linewidths=0.8))
    axes.add_collection(LineCollection(candidate_segments, colors="#f28e2b", linewidths=2.0, alpha=0.8))
    axes.add_collection(LineCollection(route_segments, colors="#1f5fbf", linewidths=3.0, alpha=0.9))
    axes.plot(lon, lat, linestyle=":", color="black", linewidth=0.8)
    axes.scatter(lon, lat, s=14, color="#d62728", edgecolors="black", linewidths=0.4, zorder=4)
    axes.set_xlim(west, east)
    axes.set_ylim(south, north)
    axes.legend(
        handles=[
            Line2D([], [], color=NETWORK_GREY, linewidth=1.0, label="network"),
            Line2D([], [], color="#f28e2b", linewidth=2.0, label="candidate links"),
            Line2D([], [], color="#1f5fbf", linewidth=3.0, label="matched route"),
            Line2D([], [], color="#d62728", marker="o", linestyle=":", markeredgecolor="black",
                   label="GPS points"),
        ],
        loc="best",
        fontsize="small",
    )
    axes.set_title(title or f"Matched trace: {len(trace)} points, {len(route_link_ids)} links")
    return _save(figure, path)


def zone_heat_map(path, matrix, zones, unit="", title="Zone-to-zone cost"):
    """Draw a cost table as a heat map and write it to path (PNG).

    Rows are origins, columns destinations, both labelled with ``zones``.
    Cells without a cost (-1.0, or infinity where nothing is reachable) are
    left blank; with up to 12 zones every cell carries its value.
    """
    matrix = np.asarray(matrix, dtype=float)
    zones = list(zones)
    missing = (matrix < 0) | ~np.isfinite(matrix)
    shown = np.ma.masked_array(matrix, mask=missing)

    figure = Figure(figsize=(1.5 + 0.7 * len(zones), 1.0 + 0.6 * len(zones)) if len(zones) <= 12 else (9, 8))
    axes = figure.add_subplot()
    cmap = _masked_grey("magma_r")
    image = axes.imshow(shown, cmap=cmap, interpolation="nearest")
    colourbar = figure.colorbar(image, ax=axes, shrink=0.8)
    colourbar.set_label(f"cost ({unit})" if unit else "cost")
    if len(zones) <= 12:
        axes.set_xticks(range(len(zones)), [str(z) for z in zones], rotation=45, ha="right")
        axes.set_yticks(range(len(zones)), [str(z) for z in zones])
        top = np.nanmax(np.where(missing, np.nan, matrix)) if (~missing).any() else 0.0
        for (i, j), value in np.ndenumerate(matrix):
            text = "–" if missing[i, j] else f"{value:.0f}"
            dark = not missing[i, j] and value > 0.55 * top
            axes.text(j, i, text, ha="center", va="center", fontsize=8, color="white" if dark else "black")
    axes.set_xlabel("destination zone")
    axes.set_ylabel("origin zone")
    axes.set_title(title)
    return _save(figure, path)


def _masked_grey(name):
    from matplotlib import colormaps

    return colormaps[name].with_extremes(bad="#e6e6e6")
