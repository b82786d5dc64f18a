"""Link geometry in one layout: every link's polyline as a run of points.

Loaders meet geometry as shapely LineStrings (a GeoDataFrame, OSMnx), WKT
text (CSV files) or coordinate arrays; the network and the matcher want
contiguous arrays. :func:`to_coordinates` turns any of these into
``coords`` (float64, shape (m, 2)) and ``offsets`` (int64, links + 1), so
that link ``i`` runs through ``coords[offsets[i]:offsets[i + 1]]``. A link
without geometry has an empty run; :func:`fill_straight` gives such links
the straight line between their end nodes.
"""

from __future__ import annotations

import re
from collections.abc import Sequence
from typing import Any, NamedTuple

import numpy as np
import numpy.typing as npt
import pandas as pd

__all__ = ["LinkGeometry", "fill_straight", "to_coordinates"]


class LinkGeometry(NamedTuple):
    """Polylines of all links: link ``i`` runs through
    ``coords[offsets[i]:offsets[i + 1]]``, an empty run meaning none given."""

    coords: npt.NDArray[np.float64]
    offsets: npt.NDArray[np.int64]

    @property
    def link_count(self) -> int:
        """The number of links the geometry describes."""
        return len(self.offsets) - 1

    def line(self, link: int) -> npt.NDArray[np.float64]:
        """The (k, 2) points of link position ``link`` (a view)."""
        return self.coords[self.offsets[link] : self.offsets[link + 1]]


def to_coordinates(geometry: Any, link_count: int) -> LinkGeometry:
    """Normalise the geometry of ``link_count`` links.

    ``geometry`` is one of: a :class:`LinkGeometry` or a ``(coords, offsets)``
    pair; a sequence (list, numpy object array, pandas or GeoPandas series)
    with one entry per link, each a shapely LineString, a WKT
    ``LINESTRING`` text, an (k, 2) array-like of points, or None / NaN /
    an empty geometry for a link without one. Every line has at least two
    points, all finite.

    Returns a new :class:`LinkGeometry` owning its arrays. Raises ValueError
    naming the first bad link (a point, a multi-line, unreadable text, one
    point, a non-finite coordinate) or a count that differs from
    ``link_count``; TypeError for an entry of another kind.
    """
    if _is_coordinate_pair(geometry):
        coords, offsets = geometry
        result = _from_arrays(coords, offsets)
    else:
        entries = _entry_array(geometry)
        parsed = _parsed_by_shapely(entries)
        result = _from_entries(entries) if parsed is None else _from_shapely(parsed)
    if result.link_count != link_count:
        raise ValueError(f"geometry describes {result.link_count} links, the network has {link_count}")
    _check_lines(result)
    return result


def fill_straight(
    geometry: LinkGeometry,
    start: npt.ArrayLike,
    end: npt.ArrayLike,
) -> LinkGeometry:
    """``geometry`` with every empty run replaced by the straight line from
    ``start[i]`` to ``end[i]`` (both (links, 2) point arrays), as OSMnx
    draws links that carry no geometry attribute."""
    start_points = np.asarray(start, dtype=np.float64).reshape(-1, 2)
    end_points = np.asarray(end, dtype=np.float64).reshape(-1, 2)
    lengths = np.diff(geometry.offsets)
    empty = lengths == 0
    if not empty.any():
        return geometry
    lengths = np.where(empty, 2, lengths)
    offsets = np.zeros(len(lengths) + 1, dtype=np.int64)
    np.cumsum(lengths, out=offsets[1:])
    coords = np.empty((int(offsets[-1]), 2), dtype=np.float64)
    kept = np.repeat(~empty, lengths)
    coords[kept] = geometry.coords
    coords[offsets[:-1][empty]] = start_points[empty]
    coords[offsets[:-1][empty] + 1] = end_points[empty]
    return LinkGeometry(coords, offsets)


# --- the input forms ---------------------------------------------------------------


def _from_arrays(coords: npt.ArrayLike, offsets: npt.ArrayLike) -> LinkGeometry:
    points = np.array(coords, dtype=np.float64, copy=True)
    if points.ndim != 2 or points.shape[1] != 2:
        raise ValueError(f"geometry coordinates must have shape (m, 2), not {points.shape}")
    starts = np.asarray(offsets)
    if starts.ndim != 1 or starts.size == 0 or not np.issubdtype(starts.dtype, np.integer):
        raise ValueError("geometry offsets must be a non-empty one-dimensional integer array")
    starts = starts.astype(np.int64)
    if starts[0] != 0 or starts[-1] != len(points) or (np.diff(starts) < 0).any():
        raise ValueError("geometry offsets must rise from 0 to the number of coordinates")
    return LinkGeometry(points, starts)


def _is_coordinate_pair(geometry: Any) -> bool:
    """(coords, offsets) rather than two lines: the second entry is a flat
    integer array, which no line is."""
    if isinstance(geometry, LinkGeometry):
        return True
    if not isinstance(geometry, tuple) or len(geometry) != 2:
        return False
    offsets = np.asarray(geometry[1]) if isinstance(geometry[1], (Sequence, np.ndarray)) else None
    return offsets is not None and offsets.ndim == 1 and np.issubdtype(offsets.dtype, np.integer)


def _entry_array(geometry: Any) -> npt.NDArray[np.object_]:
    if isinstance(geometry, (str, bytes)) or not (isinstance(geometry, (Sequence, np.ndarray)) or hasattr(geometry, "array")):
        raise TypeError(f"geometry must hold one line per link, not {type(geometry).__name__}")
    values = getattr(geometry, "array", geometry)  # a pandas series: its values, not its index
    entries = np.empty(len(values), dtype=object)
    entries[:] = list(values)
    return entries


def _geometry_type(value: Any) -> str | None:
    kind = getattr(value, "geom_type", None)
    return kind if isinstance(kind, str) else None


def _parsed_by_shapely(entries: npt.NDArray[np.object_]) -> npt.NDArray[np.object_] | None:
    """The entries as shapely geometries (None where missing), when shapely
    is installed and they are all geometries or all WKT text; else None, and
    the per-entry reader takes over (it also names the row of a bad text)."""
    try:
        import shapely  # type: ignore[import-untyped, unused-ignore]
    except ImportError:
        return None
    missing = pd.isna(entries)
    geoms = entries.copy()
    geoms[missing] = None
    if (shapely.is_geometry(entries) | missing).all():
        return geoms
    if all(isinstance(entry, str) for entry in entries[~missing]):
        try:
            geoms[:] = shapely.from_wkt(geoms, on_invalid="raise")
        except shapely.errors.ShapelyError:
            return None
        return geoms
    return None


def _from_shapely(geoms: npt.NDArray[np.object_]) -> LinkGeometry:
    import shapely  # type: ignore[import-untyped, unused-ignore]

    kinds = shapely.get_type_id(geoms)
    empty = shapely.is_empty(geoms) | (kinds < 0)
    bad = np.flatnonzero(~empty & (kinds != shapely.GeometryType.LINESTRING))
    if bad.size:
        raise ValueError(f"link {bad[0]}: geometry must be a LineString, not a {geoms[bad[0]].geom_type}")
    coords, owner = shapely.get_coordinates(geoms, return_index=True)
    offsets = np.zeros(len(geoms) + 1, dtype=np.int64)
    np.cumsum(np.bincount(owner, minlength=len(geoms)), out=offsets[1:])
    return LinkGeometry(np.ascontiguousarray(coords, dtype=np.float64), offsets)


def _from_entries(entries: npt.NDArray[np.object_]) -> LinkGeometry:
    lines = [_points_of(link, entry) for link, entry in enumerate(entries)]
    offsets = np.zeros(len(lines) + 1, dtype=np.int64)
    np.cumsum([len(line) for line in lines], out=offsets[1:])
    coords = np.concatenate(lines) if lines else np.empty((0, 2))
    return LinkGeometry(np.ascontiguousarray(coords, dtype=np.float64), offsets)


_WKT_LINE = re.compile(r"^\s*LINESTRING\s*(?:Z\s*|M\s*|ZM\s*)?(\(.*\)|EMPTY)\s*$", re.IGNORECASE | re.DOTALL)


def _points_of(link: int, entry: Any) -> npt.NDArray[np.float64]:
    if _missing(entry):
        return np.empty((0, 2))
    if isinstance(entry, bytes):
        entry = entry.decode("ascii", errors="replace")
    if isinstance(entry, str):
        return _wkt_points(link, entry)
    kind = _geometry_type(entry)
    if kind is not None:
        if kind != "LineString":
            raise ValueError(f"link {link}: geometry must be a LineString, not a {kind}")
        entry = list(entry.coords)
    try:
        points = np.asarray(entry, dtype=np.float64)
    except (TypeError, ValueError) as error:
        raise TypeError(f"link {link}: geometry {entry!r} is neither a line, WKT text nor points") from error
    if points.size == 0:
        return np.empty((0, 2))
    if points.ndim != 2 or points.shape[1] not in (2, 3):
        raise ValueError(f"link {link}: geometry points must have shape (k, 2), not {points.shape}")
    return points[:, :2]


def _wkt_points(link: int, text: str) -> npt.NDArray[np.float64]:
    match = _WKT_LINE.match(text)
    if match is None:
        raise ValueError(f"link {link}: {text[:40]!r} is not a WKT LINESTRING")
    body = match.group(1)
    if body.upper() == "EMPTY":
        return np.empty((0, 2))
    try:
        points = [[float(value) for value in point.split()] for point in body[1:-1].split(",")]
        array = np.array(points, dtype=np.float64)
    except ValueError as error:
        raise ValueError(f"link {link}: {text[:40]!r} is not a WKT LINESTRING") from error
    if array.ndim != 2 or array.shape[1] not in (2, 3, 4):
        raise ValueError(f"link {link}: {text[:40]!r} is not a WKT LINESTRING")
    return array[:, :2]


def _missing(entry: Any) -> bool:
    if entry is None:
        return True
    if isinstance(entry, float) and entry != entry:
        return True
    is_empty = getattr(entry, "is_empty", False)
    return is_empty is True


def _check_lines(geometry: LinkGeometry) -> None:
    lengths = np.diff(geometry.offsets)
    single = np.flatnonzero(lengths == 1)
    if single.size:
        raise ValueError(f"link {single[0]}: a line needs at least two points, not one")
    bad_points = np.flatnonzero(~np.isfinite(geometry.coords).all(axis=1))
    if bad_points.size:
        link = int(np.searchsorted(geometry.offsets, bad_points[0], side="right")) - 1
        raise ValueError(f"link {link}: geometry coordinates must be finite")
