"""routelace.Network: an immutable road network in the user's own IDs.

Nodes are named by 64-bit integers or strings, links by the user's link IDs.
Internally every node is a dense index and every link a row position (its
place in ``link_ids``) in the native snapshot; this module translates at the
edges, so results always come back in the user's IDs.

Internals that other routelace modules build on, kept stable (defined on
the query base class in routelace._queries):

- ``network._core``: the ``routelace._core.NetworkCore`` snapshot.
- ``network._node_index(ids)``: node IDs -> dense int32 indices (KeyError
  naming the first unknown one).
- ``network._link_position(link_ids)``: link IDs -> row positions (int64;
  KeyError naming the first unknown one).
- ``network._link_ids_of(positions)``: row positions -> link IDs.
"""

from __future__ import annotations

from collections.abc import Iterable, Mapping, Sequence
from typing import Any

import numpy as np
import numpy.typing as npt
import pandas as pd

from routelace import _build, _core, _state
from routelace import _loaders  # the from_networkx, from_osmnx and from_gdfs loaders
from routelace._hierarchy import HierarchyEngine
from routelace._queries import NetworkQueries
from routelace._results import Isochrone, Nearest, Route, Skim, Tree
from routelace._core import CustomizableHierarchy

__all__ = ["HierarchyEngine", "Isochrone", "Nearest", "Network", "NoPath", "Route", "Skim", "Tree"]


class NoPath(LookupError):
    """No route connects the origin to the destination."""


class Network(NetworkQueries):
    """An immutable directed road network in the user's own node and link IDs.

    Build one with :meth:`from_frame`, :meth:`from_arrays` or another
    ``from_*`` loader. Parallel links stay distinct links; a search uses the
    cheapest one for the weight it is asked for. Zones are trip ends: a route
    may start or end at one but never passes through one. Every query
    releases the interpreter lock, so several threads may query one network
    at once.
    """

    _core: _core.NetworkCore
    _nodes: pd.Index
    _link_ids: pd.Index
    _geometry: tuple[npt.NDArray[np.float64], npt.NDArray[np.int64]] | None

    def __init__(self) -> None:
        raise TypeError("build a Network with Network.from_frame, Network.from_arrays or another Network.from_* loader")

    # -- construction -------------------------------------------------------

    @classmethod
    def from_arrays(
        cls,
        source: npt.ArrayLike,
        target: npt.ArrayLike,
        *,
        link_id: npt.ArrayLike | None = None,
        weights: Mapping[str, npt.ArrayLike] | None = None,
        zones: Iterable[Any] | None = None,
        node_ids: npt.ArrayLike | None = None,
        x: npt.ArrayLike | None = None,
        y: npt.ArrayLike | None = None,
        geometry: Any = None,
    ) -> Network:
        """Build a network from link columns.

        ``source[i] -> target[i]`` is the link of row ``i``, named
        ``link_id[i]`` (the row position when ``link_id`` is None). Node and
        link IDs are 64-bit integers or strings. ``weights`` maps weight
        names to one non-negative value per link (``inf`` closes a link).
        ``node_ids`` lists the nodes in the order of ``x`` and ``y`` and may
        include nodes without links; without it the nodes are those of the
        links in order of first appearance, and there are no coordinates.
        ``zones`` lists the nodes that are trip ends only. ``geometry`` is
        per-link geometry: ``(coordinates, offsets)`` with link ``i``'s
        polyline at ``coordinates[offsets[i]:offsets[i + 1]]``, or one
        geometry per link for ``routelace._geometry`` to convert.

        A bad row (a NaN or negative weight, a missing endpoint, a duplicate
        link ID) raises ValueError naming the row; a zone that is not a node
        raises KeyError. Nothing is built unless everything is valid.
        """
        source_ids = _build.ids_of(source, "source")
        target_ids = _build.ids_of(target, "target")
        if len(source_ids) != len(target_ids):
            raise ValueError(f"source has {len(source_ids)} rows but target has {len(target_ids)}")
        if (x is None) != (y is None):
            raise ValueError("x and y must be given together")
        if x is not None and node_ids is None:
            raise ValueError("x and y need node_ids, which gives their order")
        if node_ids is not None:
            node_ids = _build.ids_of(node_ids, "node ID")
        nodes, tail, head = _build.endpoints(source_ids, target_ids, node_ids)
        link_count = len(source_ids)
        if link_id is None:
            links: pd.Index = pd.RangeIndex(link_count)
        else:
            links = _build.unique_index(_build.link_ids_of(link_id), "link ID")
            if len(links) != link_count:
                raise ValueError(f"link_id has {len(links)} rows but source has {link_count}")
        columns = _build.weight_columns(weights, link_count, links)
        flags = _build.zone_flags(zones, nodes)
        xs = _build.coordinate(x, len(nodes), "x")
        ys = _build.coordinate(y, len(nodes), "y")
        shapes = _build.geometry_arrays(geometry, link_count)
        network = cls.__new__(cls)
        network._core = _core.NetworkCore(len(nodes), tail, head, columns, flags, xs, ys)
        network._nodes = nodes
        network._link_ids = links
        network._geometry = shapes
        return network

    @classmethod
    def from_frame(
        cls,
        links: pd.DataFrame,
        nodes: pd.DataFrame | None = None,
        *,
        source: str = "from",
        target: str = "to",
        link_id: str | None = None,
        weights: Sequence[str] | None = None,
        zones: Iterable[Any] | str | None = None,
        node_id: str = "id",
        x: str = "x",
        y: str = "y",
    ) -> Network:
        """Build a network from a links frame and, optionally, a nodes frame.

        ``links`` has one row per link with the columns ``source`` and
        ``target`` (node IDs) and, when ``link_id`` names one, the link IDs
        (otherwise the row positions are the IDs). ``weights`` names the
        weight columns; None takes every numeric column other than those.
        ``nodes`` has the column ``node_id`` (or, lacking it, node IDs as
        its index) and the coordinate columns ``x`` and ``y`` when present.
        ``zones`` is a list of node IDs, or the name of a boolean column of
        ``nodes``. A named column that is absent raises KeyError naming it;
        bad rows raise as in :meth:`from_arrays`.
        """
        if not isinstance(links, pd.DataFrame):
            raise TypeError(f"links must be a pandas DataFrame, not {type(links).__name__}")
        reserved = {source, target} | ({link_id} if link_id is not None else set())
        if weights is None:
            weight_names = [
                str(name)
                for name in links.columns
                if name not in reserved and pd.api.types.is_numeric_dtype(links[name].dtype)
                and not pd.api.types.is_bool_dtype(links[name].dtype)
            ]
        elif isinstance(weights, str):
            weight_names = [weights]
        else:
            weight_names = list(weights)
        node_column = xs = ys = None
        if nodes is not None:
            if not isinstance(nodes, pd.DataFrame):
                raise TypeError(f"nodes must be a pandas DataFrame, not {type(nodes).__name__}")
            node_column = nodes[node_id].to_numpy() if node_id in nodes.columns else nodes.index.to_numpy()
            if x in nodes.columns or y in nodes.columns:
                xs, ys = _column(nodes, x).to_numpy(), _column(nodes, y).to_numpy()
            if isinstance(zones, str):
                zones = node_column[_column(nodes, zones).to_numpy(dtype=bool)]
        elif isinstance(zones, str):
            raise KeyError(f"zones names the column {zones!r}, but no nodes frame is given")
        return cls.from_arrays(
            _column(links, source).to_numpy(),
            _column(links, target).to_numpy(),
            link_id=None if link_id is None else _column(links, link_id).to_numpy(),
            weights={name: _float_column(_column(links, name)) for name in weight_names},
            zones=zones,
            node_ids=node_column,
            x=xs,
            y=ys,
        )

    # -- what the network holds ---------------------------------------------

    @property
    def node_count(self) -> int:
        """The number of nodes."""
        return len(self._nodes)

    @property
    def link_count(self) -> int:
        """The number of links (parallel links count one each)."""
        return len(self._link_ids)

    @property
    def node_ids(self) -> npt.NDArray[Any]:
        """The node IDs, in the network's node order (that of ``x``, ``y`` and tree arrays)."""
        return self._nodes.to_numpy()

    @property
    def link_ids(self) -> npt.NDArray[Any]:
        """The link IDs, in the order the links were given."""
        return self._link_ids.to_numpy()

    @property
    def zones(self) -> npt.NDArray[Any]:
        """The IDs of the zones (trip ends that no route passes through)."""
        ids: npt.NDArray[Any] = self._nodes.to_numpy()[self._core.zone_flags().astype(bool)]
        return ids

    @property
    def x(self) -> npt.NDArray[np.float64] | None:
        """The nodes' x coordinates (longitude, or easting) in node order, or None."""
        return self._core.coordinate(0) if self.has_coordinates else None

    @property
    def y(self) -> npt.NDArray[np.float64] | None:
        """The nodes' y coordinates (latitude, or northing) in node order, or None."""
        return self._core.coordinate(1) if self.has_coordinates else None

    @property
    def source(self) -> npt.NDArray[Any]:
        """The tail node ID of every link, in link order."""
        ids: npt.NDArray[Any] = self._nodes.to_numpy()[self._core.tail_by_row()]
        return ids

    @property
    def target(self) -> npt.NDArray[Any]:
        """The head node ID of every link, in link order."""
        ids: npt.NDArray[Any] = self._nodes.to_numpy()[self._core.head_by_row()]
        return ids

    @property
    def geometry(self) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.int64]] | None:
        """Per-link geometry as ``(coordinates, offsets)``, or None when none was given.

        Link ``i``'s polyline is ``coordinates[offsets[i]:offsets[i + 1]]``.
        """
        return self._geometry

    def column(self, name: str) -> npt.NDArray[np.float64]:
        """The link column ``name`` (a weight) in link order; KeyError listing the weights when unknown."""
        return self._core.weight_by_row(self._weight_name(name))

    def link_frame(self) -> pd.DataFrame:
        """Every link as a row: ``source``, ``target`` and each weight, indexed by link ID."""
        frame = pd.DataFrame({"source": self.source, "target": self.target}, index=self._link_ids.copy())
        frame.index.name = "link"
        for name in self.weights:
            frame[name] = self.column(name)
        return frame

    def customizable_hierarchy(self, num_thread: int = 1) -> CustomizableHierarchy:
        """The metric-independent order and topology of a customizable hierarchy.

        Computed from the coordinates when the network has them, from the
        topology alone otherwise, on ``num_thread`` threads (the result does
        not depend on it). ``customize`` it with a weight name or an array per
        link, then query in the network's IDs; see ``routelace.customizable``.
        """
        return CustomizableHierarchy._from_network(self._core, self._nodes, self._link_ids, num_thread)

    # -- loaders from other libraries' graphs (routelace/_loaders.py) -----------

    @classmethod
    def from_networkx(cls, G: Any, weights: str | Sequence[str] | None = None) -> Network:
        """Build a network from a NetworkX ``DiGraph`` or ``MultiDiGraph``.

        Nodes keep their IDs (integers or strings). Links are named ``(u, v)``
        in a DiGraph and ``(u, v, key)`` in a MultiDiGraph, in the graph's edge
        order. ``weights`` names the edge attributes to keep as weights (each on
        every edge); None keeps every attribute that is a real number on every
        edge. Node coordinates come from the node attributes ``x`` and ``y``
        when any node has them (then every node must), and link geometry from
        an edge attribute ``geometry`` when any edge has one.

        Raises TypeError for an undirected graph or one that is not a graph,
        ValueError naming the link of a missing or bad weight, and the errors of
        :meth:`Network.from_arrays` (negative or NaN weights, ...).
        """
        return _loaders.from_networkx(cls, G, weights)

    @classmethod
    def from_osmnx(cls, G: Any) -> Network:
        """Build a network from the ``MultiDiGraph`` that OSMnx builds.

        Node IDs are the OSM node IDs (64-bit integers), with coordinates from
        the node attributes ``x`` and ``y``. Links are named ``(u, v, key)``.
        The weights are ``length`` (metres) and, when the graph has travel
        times (``osmnx.add_edge_travel_times``), ``travel_time`` (seconds).
        Link geometry is the edge's ``geometry`` and, where OSMnx gives none,
        the straight line between the link's end nodes.

        The graph is only read: osmnx need not be installed. Raises TypeError
        for a graph that is not a directed multigraph, ValueError for a node
        without coordinates or an edge without a length.
        """
        return _loaders.from_osmnx(cls, G)

    @classmethod
    def from_gdfs(cls, nodes: pd.DataFrame, edges: pd.DataFrame, *, weights: str | Sequence[str] | None = None) -> Network:
        """Build a network from node and edge GeoDataFrames, as
        ``osmnx.graph_to_gdfs`` returns them.

        ``nodes`` is indexed by node ID and gives coordinates in columns ``x``
        and ``y`` or, failing those, as point geometries. ``edges`` names its
        end nodes in index levels or columns ``u`` and ``v``; its link IDs are
        the index entries (``(u, v, key)`` tuples for OSMnx's MultiIndex).
        ``weights`` names the edge columns to keep as weights; None keeps
        ``length`` and ``travel_time`` where present. An edge ``geometry``
        column (LineStrings, or None where the link is straight) becomes the
        link geometry. Plain DataFrames work as well: geopandas is not needed.

        Raises KeyError for a missing column and the errors of
        :meth:`Network.from_arrays`.
        """
        return _loaders.from_gdfs(cls, nodes, edges, weights=weights)

    def __repr__(self) -> str:
        return f"<routelace.Network: {self.node_count} nodes, {self.link_count} links, weights {self.weights}>"

    # -- pickling and copying ---------------------------------------------

    def __getstate__(self) -> dict[str, Any]:
        """The network as contiguous arrays, led by a format version."""
        return {
            "format_version": _state.FORMAT_VERSION,
            "core": self._core.__getstate__(),
            "node_ids": _state.encode_ids(self._nodes),
            "link_ids": _state.encode_ids(self._link_ids),
            "geometry": _state.encode_geometry(self._geometry),
        }

    def __setstate__(self, state: Any) -> None:
        """Rebuild from __getstate__'s dict, checked completely first (ValueError or TypeError)."""
        expected = {"format_version", "core", "node_ids", "link_ids", "geometry"}
        if not isinstance(state, dict) or set(state) != expected:
            raise ValueError(f"a Network state is a dict of {sorted(expected)}")
        version = state["format_version"]
        if type(version) is not int or version != _state.FORMAT_VERSION:
            raise ValueError(f"unsupported Network state format_version {version!r}")
        core = _core.NetworkCore.__new__(_core.NetworkCore)
        core.__setstate__(state["core"])
        nodes = _state.decode_ids(state["node_ids"], core.node_count, "node")
        links = _state.decode_ids(state["link_ids"], core.link_count, "link")
        geometry = _state.decode_geometry(state["geometry"], core.link_count)
        self._core, self._nodes, self._link_ids, self._geometry = core, nodes, links, geometry

    def __copy__(self) -> Network:
        return self  # immutable

    def __deepcopy__(self, memo: dict[int, Any]) -> Network:
        return self

def _float_column(column: pd.Series) -> npt.NDArray[np.float64]:
    # A numpy column converts without a copy; an extension column (nullable
    # integers, Arrow) needs its missing values spelt as NaN.
    if isinstance(column.dtype, np.dtype):
        return column.to_numpy(dtype=np.float64)
    return column.to_numpy(dtype=np.float64, na_value=np.nan)


def _column(frame: pd.DataFrame, name: str) -> pd.Series:
    if name not in frame.columns:
        raise KeyError(f"the frame has no column {name!r}; it has {list(frame.columns)}")
    return frame[name]
