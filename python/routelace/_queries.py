"""The query methods of routelace.Network.

Each method translates the user's IDs into dense indices, calls one native
query of ``routelace._core.NetworkCore`` (which releases the interpreter
lock), and labels the result with the user's IDs again.
"""

from __future__ import annotations

from collections.abc import Iterable
from typing import TYPE_CHECKING, Any, cast

import numpy as np
import numpy.typing as npt
import pandas as pd

from routelace import _core
from routelace._build import shown
from routelace._results import Isochrone, Nearest, Route, Skim, Tree

if TYPE_CHECKING:
    from routelace._hierarchy import HierarchyEngine
    from routelace.network import Network


def one_id(value: Any, what: str) -> Any:
    """value when it is a single ID (not a list or array); TypeError otherwise."""
    if np.ndim(value) != 0:
        raise TypeError(f"{what} must be one node ID; use the plural method for many")
    return value


def id_list(values: Any) -> npt.NDArray[Any]:
    """A one-dimensional array of IDs from a list, an array, a Series or one ID."""
    if isinstance(values, (str, bytes)) or np.ndim(values) == 0:
        return np.asarray([values], dtype=object if isinstance(values, str) else None)
    return np.asarray(list(values) if not hasattr(values, "__array__") else values)


def route_objects(
    network: NetworkQueries, origins: npt.NDArray[np.int32], found: tuple[Any, Any, Any]
) -> list[Route]:
    """Route values from native (costs, link rows, offsets), one per origin."""
    costs, rows, offsets = found
    node_ids = network._node_id_array()
    heads = network._heads()
    routes = []
    for i, origin in enumerate(origins):
        cost = float(costs[i])
        if not np.isfinite(cost):
            routes.append(Route(cost, node_ids[:0], network._link_ids_of(rows[:0])))
            continue
        links = rows[offsets[i] : offsets[i + 1]]
        nodes = np.concatenate([[origin], heads[links]]).astype(np.int64)
        routes.append(Route(cost, node_ids[nodes], network._link_ids_of(links)))
    return routes


class NetworkQueries:
    """The base of routelace.Network: ID translation and the shortest-path queries in the user's IDs."""

    _core: _core.NetworkCore
    _nodes: pd.Index
    _link_ids: pd.Index

    @property
    def weights(self) -> list[str]:
        """The names of the network's weights."""
        return list(self._core.weight_names)

    @property
    def has_coordinates(self) -> bool:
        """Whether the nodes have x and y coordinates."""
        return bool(self._core.has_coordinates)

    # -- the internals other routelace modules build on (see routelace.network) --


    def _node_index(self, ids: npt.ArrayLike) -> npt.NDArray[np.int32]:
        """Dense indices of node IDs; KeyError naming the first unknown one."""
        return _positions(self._nodes, ids, "node")

    def _link_position(self, link_ids: npt.ArrayLike) -> npt.NDArray[np.int64]:
        """Row positions of link IDs; KeyError naming the first unknown one."""
        return _positions(self._link_ids, link_ids, "link").astype(np.int64)

    def _link_ids_of(self, positions: npt.ArrayLike) -> npt.NDArray[Any]:
        """The link IDs at row positions."""
        rows = np.asarray(positions, dtype=np.int64)
        link_ids = self._link_id_array()
        if link_ids is None:
            if rows.size and (rows.min() < 0 or rows.max() >= len(self._link_ids)):
                raise IndexError("link position out of range")
            return rows
        ids: npt.NDArray[Any] = link_ids[rows]
        return ids

    def _node_id_array(self) -> npt.NDArray[Any]:
        """The node IDs as one array, kept after first use (the network never changes)."""
        ids: npt.NDArray[Any] | None = self.__dict__.get("_node_id_values")
        if ids is None:
            ids = self._nodes.to_numpy()
            self.__dict__["_node_id_values"] = ids
        return ids

    def _link_id_array(self) -> npt.NDArray[Any] | None:
        """The link IDs as one array, kept after first use; None when they are the row positions."""
        if "_link_id_values" not in self.__dict__:
            links = self._link_ids
            positional = isinstance(links, pd.RangeIndex) and links.start == 0 and links.step == 1
            self.__dict__["_link_id_values"] = None if positional else links.to_numpy()
        ids: npt.NDArray[Any] | None = self.__dict__["_link_id_values"]
        return ids

    def _node_position(self, node_id: Any) -> int:
        """The dense index of one node ID; KeyError naming it when unknown, TypeError for a list."""
        kind = type(node_id)
        # Plain ints and strs are one ID each (a bool is not an int here):
        # the checks below cost more than the lookup of a point query.
        if kind is not int and kind is not str:
            if np.ndim(node_id) != 0:
                raise TypeError("expected one node ID; use the plural method for many")
            if isinstance(node_id, (bool, np.bool_)):
                raise KeyError(f"node {node_id!r} is not a node of the network")
        try:
            position = self._nodes.get_loc(node_id)
        except (KeyError, TypeError, pd.errors.InvalidIndexError):
            raise KeyError(f"node {shown(node_id)} is not a node of the network") from None
        if not isinstance(position, (int, np.integer)):
            raise KeyError(f"node {shown(node_id)} is not a single node of the network")
        return int(position)

    def _route_of(self, start: int, cost: float, rows: npt.NDArray[np.int32], origin: Any, destination: Any) -> Route:
        """The Route of native (cost, rows) from node index start; NoPath when cost is inf."""
        if cost == np.inf:
            from routelace.network import NoPath

            raise NoPath(f"no route from {shown(origin)} to {shown(destination)}")
        nodes = np.empty(len(rows) + 1, dtype=np.int64)
        nodes[0] = start
        nodes[1:] = self._heads()[rows]
        return self._found_route(cost, nodes, rows)

    def _found_route(self, cost: float, nodes: npt.NDArray[Any], rows: npt.NDArray[np.int32]) -> Route:
        """The Route of a found route's node indices and link rows, both from a native query (so in range)."""
        link_ids = self._link_id_array()
        return Route(float(cost), self._node_id_array()[nodes], rows.astype(np.int64) if link_ids is None else link_ids[rows])

    def _heads(self) -> npt.NDArray[np.int32]:
        """The head node index of every link row, kept after first use (the network never changes)."""
        heads: npt.NDArray[np.int32] | None = self.__dict__.get("_head_rows")
        if heads is None:
            heads = self._core.head_by_row()
            self.__dict__["_head_rows"] = heads
        return heads

    def _weight_name(self, name: Any) -> str:
        """name when it is a weight of the network; KeyError listing the weights otherwise."""
        if not isinstance(name, str) or name not in self._core.weight_names:
            raise KeyError(f"{name!r} is not a weight of the network; it has {self.weights}")
        return name


    def route(self, origin: Any, destination: Any, weight: str | None = None) -> Route:
        """The cheapest route from origin to destination for weight.

        Returns a :class:`Route` with ``cost``, ``nodes`` and ``links`` (link
        IDs). Raises :class:`routelace.NoPath` when no route exists and
        KeyError for an unknown node or weight. ``weight`` may be left out
        when the network has a single weight.
        """
        start, end = self._node_position(origin), self._node_position(destination)
        cost, rows = self._core.route(start, end, self._resolve_weight(weight))
        return self._route_of(start, cost, rows, origin, destination)

    def routes(
        self, origins: Iterable[Any], destinations: Iterable[Any], weight: str | None = None,
        *, num_thread: int = 1,
    ) -> list[Route]:
        """The cheapest route of every (origins[i], destinations[i]) pair, on num_thread threads.

        A pair without a route gives a Route of cost ``inf`` with no nodes
        or links (``route.found`` is False) rather than an exception. Pairs
        that share an origin share one search.
        """
        start, end = self._pair_indices(origins, destinations)
        name = self._resolve_weight(weight)
        return route_objects(self, start, self._core.routes(start, end, name, True, num_thread))

    def costs(
        self, origins: Iterable[Any], destinations: Iterable[Any], weight: str | None = None,
        *, num_thread: int = 1,
    ) -> npt.NDArray[np.float64]:
        """The cheapest cost of every (origins[i], destinations[i]) pair; ``inf`` where unreachable."""
        start, end = self._pair_indices(origins, destinations)
        name = self._resolve_weight(weight)
        costs: npt.NDArray[np.float64] = self._core.routes(start, end, name, False, num_thread)[0]
        return costs

    def skim(
        self, origins: Iterable[Any], destinations: Iterable[Any], weight: str | None = None,
        *, also: Iterable[str] = (), num_thread: int = 1,
    ) -> Skim:
        """The origins x destinations cost table, with attributes summed along the chosen routes.

        ``also`` names further link columns (weights of the network) to sum
        along each cell's cheapest route for ``weight``. Rows run over
        origins and columns over destinations, in the order given;
        unreachable cells are ``inf`` in every table. Searches run on
        num_thread threads.
        """
        start = self._node_index(id_list(origins))
        end = self._node_index(id_list(destinations))
        name = self._resolve_weight(weight)
        extra = [self._weight_name(column) for column in ([also] if isinstance(also, str) else also)]
        cost, sums = self._core.skim(start, end, name, extra, num_thread)
        return Skim(
            self._nodes.to_numpy()[start], self._nodes.to_numpy()[end], name, cost,
            {column: sums[k] for k, column in enumerate(extra)},
        )

    def tree(self, origin: Any, weight: str | None = None) -> Tree:
        """The shortest-path tree of one origin: cost and predecessor arrays over all nodes, SciPy-style."""
        start = int(self._node_index([one_id(origin, "origin")])[0])
        name = self._resolve_weight(weight)
        cost, predecessor, parent_row = self._core.tree(start, name)
        return Tree(origin, name, self._node_id_array(), cost, predecessor, parent_row)

    def isochrone(
        self, origins: Any, budgets: Any, weight: str | None = None, *, num_thread: int = 1
    ) -> Isochrone:
        """The nodes and links each origin reaches within each budget, with their costs.

        ``origins`` is one node ID or several; ``budgets`` one cost or
        several (inclusive, non-negative). Each reached node and each link
        travelled in full is labelled with its cost and the smallest budget
        that holds it.
        """
        start = self._node_index(id_list(origins))
        limits = np.unique(np.atleast_1d(np.asarray(budgets, dtype=np.float64)))
        if limits.size == 0 or not np.all(limits >= 0):
            raise ValueError("budgets must be one or more non-negative costs")
        name = self._resolve_weight(weight)
        node_at, nodes, node_costs, link_at, rows, link_costs = self._core.isochrone(
            start, float(limits[-1]), name, num_thread
        )
        origin_ids = self._nodes.to_numpy()[start]
        node_frame = pd.DataFrame({
            "origin": np.repeat(origin_ids, np.diff(node_at)),
            "node": self._nodes.to_numpy()[nodes],
            "cost": node_costs,
            "budget": limits[np.searchsorted(limits, node_costs, side="left")],
        })
        link_frame = pd.DataFrame({
            "origin": np.repeat(origin_ids, np.diff(link_at)),
            "link": self._link_ids_of(rows),
            "cost": link_costs,
            "budget": limits[np.searchsorted(limits, link_costs, side="left")],
        })
        return Isochrone(limits, node_frame, link_frame)

    def nearest(self, facilities: Iterable[Any], weight: str | None = None) -> Nearest:
        """For every node, the cost of its cheapest route to any of the facilities, and which one."""
        seeds = self._node_index(id_list(facilities))
        name = self._resolve_weight(weight)
        cost, position = self._core.nearest(seeds, name)
        return Nearest(self._nodes.to_numpy(), self._nodes.to_numpy()[seeds], cost, position)

    def k_routes(self, origin: Any, destination: Any, k: int, weight: str | None = None) -> list[Route]:
        """Up to k loop-free routes from origin to destination, cheapest first.

        Routes are link sequences, so two routes may differ only by a
        parallel link. Fewer than k come back when fewer exist; none when the
        destination is unreachable.
        """
        if isinstance(k, bool) or not isinstance(k, (int, np.integer)) or k < 0:
            raise ValueError(f"k must be a non-negative int, not {k!r}")
        start, end = self._pair_indices([one_id(origin, "origin")], [one_id(destination, "destination")])
        name = self._resolve_weight(weight)
        found = self._core.k_routes(int(start[0]), int(end[0]), int(k), name)
        return route_objects(self, np.repeat(start, len(found[0])), found)

    def nearest_nodes(
        self, x: npt.ArrayLike, y: npt.ArrayLike, *, return_dist: bool = False
    ) -> Any:
        """The node nearest to each point (x[i], y[i]), by planar distance in the coordinates' units.

        Returns the node IDs (one per point; a scalar for scalar input) and,
        with ``return_dist``, the distances too. For longitude and latitude
        the distance is in degrees: project first where that matters.
        """
        if not self.has_coordinates:
            raise ValueError("the network has no node coordinates")
        scalar = np.ndim(x) == 0 and np.ndim(y) == 0
        px = np.atleast_1d(np.asarray(x, dtype=np.float64))
        py = np.atleast_1d(np.asarray(y, dtype=np.float64))
        if px.shape != py.shape or px.ndim != 1:
            raise ValueError("x and y must be one-dimensional and of equal length")
        if not (np.all(np.isfinite(px)) and np.all(np.isfinite(py))):
            raise ValueError("points must have finite coordinates")
        index, distance = self._core.nearest_nodes(px, py)
        ids = self._nodes.to_numpy()[index]
        if scalar:
            return (ids[0], float(distance[0])) if return_dist else ids[0]
        return (ids, distance) if return_dist else ids

    def hierarchy(self, weight: str | None = None, num_thread: int = 1) -> HierarchyEngine:
        """An engine for repeated queries of one weight, backed by a contraction hierarchy.

        It has the same query methods as the network and gives the same
        answers; building it contracts the network on num_thread threads.
        """
        from routelace._hierarchy import HierarchyEngine

        return HierarchyEngine(cast("Network", self), self._resolve_weight(weight), num_thread)

    # -- helpers ----------------------------------------------------------

    def _pair_indices(
        self, origins: Iterable[Any], destinations: Iterable[Any]
    ) -> tuple[npt.NDArray[np.int32], npt.NDArray[np.int32]]:
        start = self._node_index(id_list(origins))
        end = self._node_index(id_list(destinations))
        if len(start) != len(end):
            raise ValueError(f"{len(start)} origins but {len(end)} destinations; pairs need equal numbers")
        return start, end

    def _resolve_weight(self, weight: str | None) -> str:
        if weight is None:
            names = self.weights
            if len(names) != 1:
                raise ValueError(f"name the weight to use; the network has {names}")
            return names[0]
        return self._weight_name(weight)


def _positions(index: pd.Index, ids: npt.ArrayLike, what: str) -> npt.NDArray[np.int32]:
    wanted = np.atleast_1d(np.asarray(ids, dtype=object if isinstance(ids, str) else None))
    if wanted.ndim != 1:
        raise ValueError(f"{what} IDs must be one-dimensional")
    if wanted.dtype.kind == "f" and wanted.size == 0:
        wanted = wanted.astype(np.int64)
    positions = index.get_indexer(pd.Index(wanted, copy=False, tupleize_cols=False))
    missing = np.flatnonzero(positions < 0)
    if missing.size:
        raise KeyError(f"{what} {shown(wanted[missing[0]])} is not a {what} of the network")
    return positions.astype(np.int32)
