"""Network loaders from NetworkX graphs, OSMnx graphs and GeoDataFrames.

Each loader only reads its input (none imports networkx, osmnx or
geopandas), turns it into link columns in one pass, and builds the network
with ``Network.from_arrays``, which does all the checking; network.py
attaches them as class methods. Link IDs are ``(u, v)`` for a DiGraph and
``(u, v, key)`` for a MultiDiGraph, so parallel links stay distinct.
"""

from __future__ import annotations

from collections.abc import Hashable, Iterable, Mapping, Sequence
from typing import TYPE_CHECKING, Any

import numpy as np
import numpy.typing as npt
import pandas as pd

from routelace import _geometry

if TYPE_CHECKING:
    from routelace.network import Network

__all__ = ["from_gdfs", "from_networkx", "from_osmnx"]

#: The link weights an OSMnx graph or its GeoDataFrames carry.
OSMNX_WEIGHTS = ("length", "travel_time")


def from_networkx(cls: type[Network], G: Any, weights: str | Sequence[str] | None = None) -> Network:
    """The body of :meth:`Network.from_networkx`, which documents it."""
    multi = _check_directed(G)
    nodes = list(G.nodes)
    # A comprehension, not list(): NetworkX counts a view's edges one by one for len().
    edges = [edge for edge in (G.edges(keys=True, data=True) if multi else G.edges(data=True))]
    source = _object_array([edge[0] for edge in edges])
    target = _object_array([edge[1] for edge in edges])
    link_ids = _object_array([edge[:3] if multi else edge[:2] for edge in edges])
    attributes = [edge[-1] for edge in edges]
    names = _weight_names(attributes, weights)
    columns = {name: _edge_column(attributes, name, link_ids) for name in names}
    x, y = _node_coordinates(G, nodes)
    geometry = None
    if any("geometry" in data for data in attributes):
        geometry = _edge_geometry(attributes, source, target, nodes, x, y)
    return _build(cls, source, target, link_ids, columns, _object_array(nodes), x, y, geometry)


def from_osmnx(cls: type[Network], G: Any) -> Network:
    """The body of :meth:`Network.from_osmnx`, which documents it."""
    if not _check_directed(G):
        raise TypeError("an OSMnx graph is a MultiDiGraph; use Network.from_networkx for a DiGraph")
    nodes = list(G.nodes)
    edges = [edge for edge in G.edges(keys=True, data=True)]
    source = _object_array([u for u, _, _, _ in edges])
    target = _object_array([v for _, v, _, _ in edges])
    link_ids = _object_array([(u, v, key) for u, v, key, _ in edges])
    attributes = [data for _, _, _, data in edges]
    present = [name for name in OSMNX_WEIGHTS if name == "length" or any(name in data for data in attributes)]
    columns = {name: _edge_column(attributes, name, link_ids) for name in present}
    x, y = _node_coordinates(G, nodes)
    if x is None or y is None:
        raise ValueError("an OSMnx graph has x and y on every node; this graph has none")
    geometry = _edge_geometry(attributes, source, target, nodes, x, y)
    return _build(cls, source, target, link_ids, columns, _object_array(nodes), x, y, geometry)


def from_gdfs(
    cls: type[Network],
    nodes: pd.DataFrame,
    edges: pd.DataFrame,
    *,
    weights: str | Sequence[str] | None = None,
) -> Network:
    """The body of :meth:`Network.from_gdfs`, which documents it."""
    for name, frame in (("nodes", nodes), ("edges", edges)):
        if not isinstance(frame, pd.DataFrame):
            raise TypeError(f"{name} must be a (Geo)DataFrame, not {type(frame).__name__}")
    source = _frame_column(edges, "u")
    target = _frame_column(edges, "v")
    index = edges.index
    link_ids = _object_array(index.tolist()) if isinstance(index, pd.MultiIndex) else index.to_numpy()
    if weights is None:
        names = [name for name in OSMNX_WEIGHTS if name in edges.columns]
    else:
        names = [weights] if isinstance(weights, str) else list(weights)
    columns = {name: _frame_column(edges, name) for name in names}
    node_ids = nodes.index.to_numpy()
    x, y = _frame_coordinates(nodes)
    geometry = None
    if "geometry" in edges.columns:
        geometry = _geometry.to_coordinates(edges["geometry"], len(edges))
        if x is not None and y is not None:
            geometry = _straight_where_missing(geometry, source, target, pd.Index(node_ids), x, y)
    return _build(cls, source, target, link_ids, columns, node_ids, x, y, geometry)


# --- shared steps ------------------------------------------------------------------


def _build(
    cls: type[Network],
    source: npt.NDArray[Any],
    target: npt.NDArray[Any],
    link_ids: npt.NDArray[Any],
    weights: Mapping[str, npt.NDArray[np.float64]],
    node_ids: npt.NDArray[Any],
    x: npt.NDArray[np.float64] | None,
    y: npt.NDArray[np.float64] | None,
    geometry: _geometry.LinkGeometry | None,
) -> Network:
    options: dict[str, Any] = {}
    if geometry is not None:
        options["geometry"] = geometry
    return cls.from_arrays(
        _compact(source), _compact(target), link_id=link_ids, weights=weights,
        node_ids=_compact(node_ids), x=x, y=y, **options,
    )  # fmt: skip


def _check_directed(G: Any) -> bool:
    """Whether G is a directed multigraph; TypeError unless it is a directed graph."""
    if not callable(getattr(G, "is_directed", None)) or not callable(getattr(G, "is_multigraph", None)):
        raise TypeError(f"expected a NetworkX DiGraph or MultiDiGraph, not {type(G).__name__}")
    if not G.is_directed():
        raise TypeError("the graph is undirected; pass G.to_directed() to keep both directions of every edge")
    return bool(G.is_multigraph())


def _object_array(values: Sequence[Any]) -> npt.NDArray[np.object_]:
    """A flat object array, even of tuples (which np.array would unpack)."""
    return np.fromiter(values, dtype=object, count=len(values))


def _compact(ids: npt.NDArray[Any]) -> npt.NDArray[Any]:
    """IDs as int64 when they all are integers, so that IDs beyond 2^53
    never pass through floats; other IDs (strings) unchanged."""
    if ids.dtype != object or not len(ids) or not _all_of(ids, (int, np.integer)):
        return ids
    try:
        return ids.astype(np.int64)
    except OverflowError:
        return ids


def _all_of(values: Iterable[Any], kinds: tuple[type, ...]) -> bool:
    """Whether every value is of ``kinds`` and none a bool; one pass over
    the values' types, not an isinstance call per value."""
    types = set(map(type, values))
    return all(issubclass(kind, kinds) and not issubclass(kind, (bool, np.bool_)) for kind in types)


def _weight_names(attributes: Sequence[Mapping[Hashable, Any]], weights: str | Sequence[str] | None) -> list[str]:
    if isinstance(weights, str):
        return [weights]
    if weights is not None:
        return list(weights)
    if not attributes:
        return []
    shared = set(attributes[0]).intersection(*attributes[1:])
    return sorted(str(name) for name in shared if _all_of([data[name] for data in attributes], _REAL))


_REAL = (int, float, np.integer, np.floating)


def _edge_column(attributes: Sequence[Mapping[Hashable, Any]], name: str, link_ids: npt.NDArray[Any]) -> npt.NDArray[np.float64]:
    values = [data.get(name) for data in attributes]
    if not _all_of(values, _REAL):
        for position, value in enumerate(values):
            if not _all_of([value], _REAL):
                problem = "has no" if value is None else f"has a non-numeric {value!r} as"
                raise ValueError(f"link {link_ids[position]!r} {problem} weight {name!r}")
    return np.array(values, dtype=np.float64)


def _node_coordinates(G: Any, nodes: list[Any]) -> tuple[npt.NDArray[np.float64] | None, npt.NDArray[np.float64] | None]:
    attributes = [G.nodes[node] for node in nodes]
    if not any("x" in data or "y" in data for data in attributes):
        return None, None
    x = [data.get("x") for data in attributes]
    y = [data.get("y") for data in attributes]
    if not (_all_of(x, _REAL) and _all_of(y, _REAL)):
        for node, data in zip(nodes, attributes):
            if not _all_of([data.get("x"), data.get("y")], _REAL):
                raise ValueError(f"node {node!r} has no numeric x and y, while other nodes have coordinates")
    return np.array(x, dtype=np.float64), np.array(y, dtype=np.float64)


def _edge_geometry(
    attributes: Sequence[Mapping[Hashable, Any]],
    source: npt.NDArray[Any],
    target: npt.NDArray[Any],
    nodes: list[Any],
    x: npt.NDArray[np.float64] | None,
    y: npt.NDArray[np.float64] | None,
) -> _geometry.LinkGeometry:
    geometry = _geometry.to_coordinates([data.get("geometry") for data in attributes], len(attributes))
    if x is None or y is None:
        return geometry
    return _straight_where_missing(geometry, source, target, pd.Index(_object_array(nodes)), x, y)


def _straight_where_missing(
    geometry: _geometry.LinkGeometry,
    source: npt.NDArray[Any],
    target: npt.NDArray[Any],
    node_index: pd.Index,
    x: npt.NDArray[np.float64],
    y: npt.NDArray[np.float64],
) -> _geometry.LinkGeometry:
    points = np.column_stack([x, y])
    tails = node_index.get_indexer(pd.Index(source))
    heads = node_index.get_indexer(pd.Index(target))
    if (tails < 0).any() or (heads < 0).any():
        return geometry  # from_arrays names the unknown end node
    return _geometry.fill_straight(geometry, points[tails], points[heads])


def _frame_column(frame: pd.DataFrame, name: str) -> npt.NDArray[Any]:
    if name in frame.columns:
        return frame[name].to_numpy()
    if name in (frame.index.names or []):
        return frame.index.get_level_values(name).to_numpy()
    raise KeyError(f"the edges have no column or index level {name!r}; they have {list(frame.columns)}")


def _frame_coordinates(nodes: pd.DataFrame) -> tuple[npt.NDArray[np.float64] | None, npt.NDArray[np.float64] | None]:
    if "x" in nodes.columns and "y" in nodes.columns:
        return nodes["x"].to_numpy(np.float64), nodes["y"].to_numpy(np.float64)
    if "geometry" not in nodes.columns:
        return None, None
    points = nodes["geometry"].tolist()
    for node_id, point in zip(nodes.index, points):
        if getattr(point, "geom_type", None) != "Point":
            raise ValueError(f"node {node_id!r}: geometry must be a Point, not {point!r}")
    return np.array([p.x for p in points], dtype=np.float64), np.array([p.y for p in points], dtype=np.float64)
