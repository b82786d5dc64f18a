"""routelace.matching: GPS traces matched to a routelace.Network.

The matcher is the hidden Markov model of Newson and Krumm (2009), all of it
native: candidate links near every point from a spatial index of the link
shapes, a Gaussian emission on the point-to-link distance, an exponential
transition on |route distance - great-circle distance| with routes from a
contraction hierarchy's block tables, Viterbi, and the route between matched
points filled in. Python only converts: traces in, link IDs and DataFrames
out.
"""

from __future__ import annotations

import importlib
import time as _time
from collections.abc import Iterable, Mapping, Sequence
from typing import Any

import numpy as np
import numpy.typing as npt
import pandas as pd

from routelace import _core
from routelace.network import Network

__all__ = ["MatchResult", "Matcher"]

#: The model settings and their defaults; see Matcher for their meaning.
DEFAULTS: dict[str, float | int] = {
    "radius": 50.0,
    "candidates": 12,
    "wide_radius": 200.0,
    "sigma": 7.0,
    "beta": 2.0,
    "beta_per_second": 0.5,
    "max_speed": 60.0,
    "backward_slack": 10.0,
    "gap_seconds": 600.0,
    "gap_metres": 10000.0,
    "emission_seconds": 10.0,
    "restart_penalty": 100.0,
}

_BREAK_REASONS = np.array(["no route", "gap"], dtype=object)

TraceLike = pd.DataFrame | Mapping[str, npt.ArrayLike] | Sequence[npt.ArrayLike]


class MatchResult:
    """What one trace was matched to.

    ``links``: the network's link IDs in driving order, with the links between
    matched points filled in; where the trace breaks, the next matching's
    links follow on. ``points``: one row per trace point (the trace's index):
    ``link`` (link ID, missing when the point matched nothing), ``offset``
    along the link from its tail in the routing weight's unit, the snapped
    ``lon`` and ``lat``, ``distance`` from the point to the link in metres,
    and ``probability``, the chosen link's share of the point's emission
    likelihood among its candidates. ``breaks``: one row per place where a
    new matching starts: ``point`` (trace position), ``link_position`` (where
    its links start in ``links``) and ``reason`` ("no route": no route joins
    the two points, or a chain restarting there scored better than every
    route, see ``restart_penalty``; "gap": the interval or distance exceeds
    the split thresholds). ``length``: the distance driven from each
    matching's first matched position to its last, summed, in the routing
    weight's unit.
    """

    links: npt.NDArray[Any]
    length: float

    def __init__(
        self,
        links: npt.NDArray[Any],
        point_columns: Any,
        breaks: Any,
        length: float,
        shapes: Any,
    ) -> None:
        self.links = links
        self.length = length
        # Both tables are built on first use: a DataFrame costs more than
        # matching a short trace, and many callers read only the links.
        self._point_columns = point_columns
        self._points: pd.DataFrame | None = None
        self._break_columns = breaks
        self._breaks: pd.DataFrame | None = None
        self._shapes = shapes

    @property
    def breaks(self) -> pd.DataFrame:
        """One row per place where a new matching starts (see the class
        docstring); built on first use."""
        if self._breaks is None:
            point, link_position, reason = self._break_columns
            self._breaks = pd.DataFrame({"point": point, "link_position": link_position,
                                         "reason": _BREAK_REASONS[reason]})  # fmt: skip
        return self._breaks

    @property
    def points(self) -> pd.DataFrame:
        """One row per trace point (see the class docstring); built on first
        use."""
        if self._points is None:
            self._points = self._point_columns()
        return self._points

    @property
    def pieces(self) -> list[npt.NDArray[Any]]:
        """``links`` cut at the breaks: one array per matching."""
        cuts = self.breaks["link_position"].to_numpy()
        return [piece for piece in np.split(self.links, cuts) if len(piece)]

    @property
    def geometry(self) -> Any:
        """The matched route as a shapely MultiLineString, one line per
        matching, drawn along the links' shapes (needs shapely)."""
        shapely: Any = importlib.import_module("shapely")
        lines = []
        offsets, lon, lat = self._shapes.arrays()
        xy = np.column_stack([lon, lat])
        cuts = [0, *self.breaks["link_position"].tolist(), len(self.links)]
        for first, stop in zip(cuts, cuts[1:]):
            parts = [xy[offsets[k] : offsets[k + 1]] for k in range(first, stop)]
            if not parts:
                continue
            # Consecutive links share their joining vertex: keep it once.
            chain = np.concatenate([parts[0]] + [part[1:] for part in parts[1:]])
            if len(chain) >= 2:
                lines.append(shapely.LineString(chain))
        return shapely.MultiLineString(lines)

    def plot(self, ax: Any = None, trace: TraceLike | None = None) -> Any:
        """Draw the matched route, the snapped points and, when given, the
        trace's own points on a matplotlib axes (a new one when None);
        returns the axes. Needs matplotlib and shapely."""
        import matplotlib.pyplot as plt

        if ax is None:
            _, ax = plt.subplots()
        for line in self.geometry.geoms:
            x, y = line.xy
            ax.plot(x, y, color="tab:blue", linewidth=2.5, alpha=0.8)
        if trace is not None:
            lon, lat, _ = _columns(trace, "lon", "lat", None)
            ax.plot(lon, lat, ".", color="tab:red", markersize=4, label="trace")
        ax.plot(self.points["lon"], self.points["lat"], "o", color="tab:green", markersize=3, label="matched")
        ax.set_aspect(1.0 / np.cos(np.radians(np.nanmean(self.points["lat"].to_numpy()))))
        ax.legend()
        return ax

    def __getstate__(self) -> dict[str, Any]:
        # The points are built before pickling: their builder is a closure.
        return {"links": self.links, "_breaks": self.breaks, "_break_columns": None, "length": self.length,
                "_points": self.points, "_point_columns": None, "_shapes": self._shapes}

    def __repr__(self) -> str:
        matched = int(self.points["link"].notna().sum())
        return (
            f"<routelace.matching.MatchResult: {len(self.points)} points ({matched} matched), "
            f"{len(self.links)} links, {len(self.breaks)} breaks, length {self.length:.1f}>"
        )


class Matcher:
    """A routelace.Network prepared once for map matching.

    The network needs node coordinates as lon/lat degrees (``x`` = lon,
    ``y`` = lat). Links are drawn straight from node to node unless
    ``geometry`` gives their shapes: a ``(coords, offsets)`` pair (an (n, 2)
    float64 array of lon/lat vertices and int64 offsets, link ``i`` owning
    vertices ``offsets[i]`` to ``offsets[i + 1]``, links in the network's link
    order; an empty run is a straight link), or one shapely LineString or
    WKT string per link; a network's own ``geometry``, where it has one,
    serves when ``geometry`` is None. ``weight`` is the routing weight in
    metres: the network's ``"length"`` when it has one, else the lengths of
    the link shapes. A link of infinite weight is closed;
    links of zones are never matched, and no route passes through a zone.

    Preparation builds the spatial index of the link segments and a
    contraction hierarchy on ``num_thread`` threads; ``prepare_seconds``
    reports how long it took. A matcher pickles with its hierarchy, so one
    preparation serves many worker processes.

    The model, one set of defaults for every sampling rate (the time column
    tells the matcher the interval):

    * ``radius`` (50 m): candidate links lie within this distance of a point;
      ``candidates`` (12): at most this many of the nearest are kept (a link
      whose nearest point is its start, where a kept link ends, joins them
      without taking a place).
    * ``wide_radius`` (200 m): searched instead when nothing lies within
      ``radius``, so that points far off the road still match.
    * ``sigma`` (7 m): standard deviation of the GPS error, the Gaussian
      emission on the point-to-link distance.
    * ``emission_seconds`` (10 s): GPS errors of points close in time are
      nearly the same error, so a point's emission counts in full only when
      its interval (to the point before) is at least this long, and in
      proportion below: at one point a second, ten points weigh as one, and
      a long run of points slightly nearer a parallel road no longer
      outweighs the transitions of the true one.
    * ``beta`` (2 m) and ``beta_per_second`` (0.5 m/s): the scale of the
      exponential transition on |route distance - straight distance| is
      ``beta + beta_per_second * interval``, so routes may deviate more from
      the straight line the longer the time between points (without times
      the interval is taken as the straight distance over 10 m/s).
    * ``max_speed`` (60 m/s): a route longer than ``max_speed * interval +
      2 * radius`` between two timed points is refused.
    * ``backward_slack`` (10 m): a point that falls back along its link by at
      most this much counts as standing still; further back needs a route
      round.
    * ``restart_penalty`` (100, in log-likelihood): a candidate that no
      candidate of the point before can reach may still start a new chain,
      from that point's best score less this penalty, so that a chain lost
      behind a bad fix comes back when the one that went on turns out
      worse; the result then breaks there (reason "no route").
      ``float("inf")`` restarts only where no candidate is reached.
    * ``gap_seconds`` (600 s) and ``gap_metres`` (10 km): a longer interval
      or straight distance between consecutive matched points splits the
      trace into separate matchings (a break with reason "gap").

    Points without a candidate stay unmatched; where no route joins two
    points the matching breaks (reason "no route") and starts afresh.
    """

    _core: _core.MatcherCore
    _link_ids: npt.NDArray[Any]
    settings: dict[str, float | int]
    prepare_seconds: float

    def __init__(
        self,
        network: Network,
        *,
        radius: float = 50.0,
        candidates: int = 12,
        wide_radius: float = 200.0,
        sigma: float = 7.0,
        beta: float = 2.0,
        beta_per_second: float = 0.5,
        max_speed: float = 60.0,
        backward_slack: float = 10.0,
        gap_seconds: float = 600.0,
        gap_metres: float = 10000.0,
        emission_seconds: float = 10.0,
        restart_penalty: float = 100.0,
        weight: str | None = "length",
        geometry: Any = None,
        num_thread: int = 1,
    ) -> None:
        if not isinstance(network, Network):
            raise TypeError(f"network must be a routelace.Network, not {type(network).__name__}")
        settings: dict[str, float | int] = {
            "radius": float(radius),
            "candidates": int(candidates),
            "wide_radius": float(wide_radius),
            "sigma": float(sigma),
            "beta": float(beta),
            "beta_per_second": float(beta_per_second),
            "max_speed": float(max_speed),
            "backward_slack": float(backward_slack),
            "gap_seconds": float(gap_seconds),
            "gap_metres": float(gap_metres),
            "emission_seconds": float(emission_seconds),
            "restart_penalty": float(restart_penalty),
        }
        if weight is not None and weight not in network.weights:
            if weight != "length":
                raise ValueError(f"the network has no weight {weight!r}")
            weight = None
        if geometry is None:
            # A network that carries link geometry (loaders that read it).
            geometry = getattr(network, "geometry", None)
        offsets, lon, lat = _shape_columns(geometry, len(network.link_ids))
        start = _time.perf_counter()
        settings_for_core: dict[str, Any] = settings
        self._core = _core.MatcherCore(
            network._core, weight, offsets, lon, lat, num_thread=int(num_thread), **settings_for_core
        )
        self.prepare_seconds = _time.perf_counter() - start
        self._link_ids = network.link_ids
        self.settings = settings

    def match(
        self, trace: TraceLike, *, lon: str = "lon", lat: str = "lat", time: str | None = "time"
    ) -> MatchResult:
        """Match one trace.

        ``trace``: a DataFrame (or a mapping of arrays) with columns ``lon``
        and ``lat`` in degrees and, when present, ``time`` in seconds (the
        names can be set; ``time=None`` ignores times), or a tuple
        ``(lon, lat)`` or ``(lon, lat, time)`` of arrays. Points are taken in
        the given order. Raises ValueError for an empty trace, NaN or
        infinite coordinates or times, latitudes beyond 90 degrees and
        decreasing times. A point far from every link is unmatched, not an
        error.
        """
        columns = _columns(trace, lon, lat, time)
        return self._result(self._core.match(*columns), _index_of(trace, len(columns[0])))

    def match_many(
        self,
        traces: Iterable[TraceLike],
        *,
        num_thread: int = 1,
        lon: str = "lon",
        lat: str = "lat",
        time: str | None = "time",
    ) -> list[MatchResult]:
        """Match many traces on ``num_thread`` native threads, without the
        interpreter lock. Result ``i`` equals ``match(traces[i])`` whatever
        the thread count; the traces are checked as by :meth:`match` before
        any is matched."""
        traces = list(traces)
        columns = [_columns(trace, lon, lat, time) for trace in traces]
        raw = self._core.match_many(columns, num_thread=int(num_thread))
        return [self._result(r, _index_of(t, len(c[0]))) for r, t, c in zip(raw, traces, columns)]

    def _result(self, raw: tuple[Any, ...], index: pd.Index) -> MatchResult:
        point_rows, offset, lon, lat, distance, probability, link_rows, b_point, b_link, b_reason, length = raw
        link_ids = self._link_ids

        def point_columns() -> pd.DataFrame:
            matched = point_rows >= 0
            point_links = pd.array(link_ids[np.where(matched, point_rows, 0)])
            if not matched.all():
                point_links = pd.Series(point_links).astype(_nullable(point_links.dtype)).array
                point_links[~matched] = pd.NA
            columns = {"link": point_links, "offset": offset, "lon": lon, "lat": lat,
                       "distance": distance, "probability": probability}  # fmt: skip
            return pd.DataFrame(columns, index=index)

        breaks = (b_point, b_link, b_reason)
        return MatchResult(link_ids[link_rows], point_columns, breaks, float(length), _Shapes(self, link_rows))

    def __reduce__(self) -> tuple[Any, ...]:
        return (_restore, (self._core, self._link_ids, self.settings, self.prepare_seconds))

    def __repr__(self) -> str:
        return f"<routelace.matching.Matcher: {len(self._link_ids)} links, prepared in {self.prepare_seconds:.2f} s>"


class _Shapes:
    """The shapes of a result's links, (offsets, lon, lat) end to end, read
    from the matcher when first needed."""

    def __init__(self, matcher: Matcher, link_rows: npt.NDArray[np.int64]) -> None:
        self._core: _core.MatcherCore | None = matcher._core
        self._rows = link_rows
        self._arrays: tuple[Any, Any, Any] | None = None

    def arrays(self) -> tuple[Any, Any, Any]:
        if self._arrays is None:
            assert self._core is not None
            self._arrays = self._core.link_shapes(self._rows)
        return self._arrays

    def __getstate__(self) -> dict[str, Any]:
        # A pickled result carries its own links' shapes, not the matcher.
        return {"_core": None, "_rows": self._rows, "_arrays": self.arrays()}


def _restore(
    core: _core.MatcherCore, link_ids: npt.NDArray[Any], settings: dict[str, float | int], seconds: float
) -> Matcher:
    if not isinstance(core, _core.MatcherCore) or len(link_ids) != core.link_count:
        raise ValueError("pickled matcher: the link IDs do not fit the matcher")
    matcher = Matcher.__new__(Matcher)
    matcher._core = core
    matcher._link_ids = np.asarray(link_ids)
    matcher.settings = dict(settings)
    matcher.prepare_seconds = float(seconds)
    return matcher


def _nullable(dtype: Any) -> Any:
    """A dtype that holds missing values beside the link IDs."""
    if pd.api.types.is_integer_dtype(dtype):
        return pd.Int64Dtype()
    return object


def _columns(
    trace: TraceLike, lon: str, lat: str, time: str | None
) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64] | None]:
    """lon, lat and time (or None) of a trace as float64 arrays."""
    if isinstance(trace, tuple | list) and not isinstance(trace, str):
        if len(trace) not in (2, 3):
            raise ValueError("a trace given as a tuple must be (lon, lat) or (lon, lat, time)")
        parts = [np.asarray(part, dtype=np.float64) for part in trace]
        return parts[0], parts[1], parts[2] if len(parts) == 3 else None
    if not isinstance(trace, pd.DataFrame | Mapping):
        raise TypeError(f"a trace must be a DataFrame, a mapping or a tuple of arrays, not {type(trace).__name__}")
    for name in (lon, lat):
        if name not in trace:
            raise ValueError(f"the trace has no column {name!r}")
    def column(name: str) -> npt.NDArray[np.float64]:
        # A Series' own to_numpy is several times faster than np.asarray on
        # it, which counts on short traces.
        values = trace[name]
        if isinstance(values, pd.Series):
            return values.to_numpy(dtype=np.float64)
        return np.asarray(values, dtype=np.float64)

    times = column(time) if time is not None and time in trace else None
    return column(lon), column(lat), times


def _index_of(trace: TraceLike, count: int) -> pd.Index:
    return trace.index if isinstance(trace, pd.DataFrame) else pd.RangeIndex(count)


def _shape_columns(geometry: Any, link_count: int) -> tuple[Any, Any, Any]:
    """(offsets, lon, lat) of link shapes, or three Nones for straight links."""
    if geometry is None:
        return None, None, None
    if isinstance(geometry, tuple) and len(geometry) == 2:
        coords = np.asarray(geometry[0], dtype=np.float64)
        offsets = np.asarray(geometry[1], dtype=np.int64)
    else:
        shapely: Any = importlib.import_module("shapely")
        lines = [shapely.from_wkt(g) if isinstance(g, str) else g for g in geometry]
        if len(lines) != link_count:
            raise ValueError("geometry must hold one line per link")
        parts = [shapely.get_coordinates(line) for line in lines]
        coords = np.concatenate(parts) if parts else np.empty((0, 2))
        offsets = np.concatenate([[0], np.cumsum([len(p) for p in parts])]).astype(np.int64)
    if coords.ndim != 2 or coords.shape[1] != 2:
        raise ValueError("geometry coordinates must be an (n, 2) array of lon/lat")
    return offsets, np.ascontiguousarray(coords[:, 0]), np.ascontiguousarray(coords[:, 1])
