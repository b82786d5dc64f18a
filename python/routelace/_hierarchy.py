"""The hierarchy engine of a routelace.Network: the network's query methods
for one weight, with routes, pair costs, skims, trees and nearest facilities
answered by a contraction hierarchy (``routelace._core.NetworkHierarchyCore``;
trees and nearest facilities by PHAST sweeps).

The other queries are answered by the network's own searches, so that every
method of the network is here with the same answers: an isochrone's bounded
search costs what it reaches, where a sweep costs the whole network; Yen's
spur searches for k routes ban nodes and links, which a hierarchy cannot;
the attribute sums of a skim need each route's links; snapping needs no
weight at all.
"""

from __future__ import annotations

from collections.abc import Iterable
from typing import TYPE_CHECKING, Any

import numpy as np
import numpy.typing as npt

from routelace import _core
from routelace._build import shown
from routelace._queries import id_list, one_id, route_objects
from routelace._results import Isochrone, Nearest, Route, Skim, Tree

if TYPE_CHECKING:
    from routelace.network import Network


_STATE_VERSION = 1


class HierarchyEngine:
    """Repeated queries of one weight of a network, backed by a contraction hierarchy.

    Made by :meth:`Network.hierarchy`. Immutable, and, like the network,
    safe to query from several threads at once. It pickles with its network
    and the hierarchy's arrays, so loading it does not contract again. Every method takes the same
    arguments as the network's; ``weight`` may be left out, and if given
    must be the engine's weight.
    """

    network: Network
    weight: str
    _core: _core.NetworkHierarchyCore
    _native_ids: bool

    def __init__(self, network: Network, weight: str, num_thread: int = 1) -> None:
        """Contract ``network`` for ``weight`` on ``num_thread`` threads."""
        self.network = network
        self.weight = network._weight_name(weight)
        ids = network._node_id_array()
        # With int64 IDs the native route gives the nodes as IDs directly.
        self._native_ids = ids.dtype == np.int64
        self._core = _core.NetworkHierarchyCore(
            network._core, self.weight, num_thread, ids if self._native_ids else None
        )

    def __getstate__(self) -> dict[str, Any]:
        """The engine as its network, its weight and the hierarchy's arrays, led by a format version."""
        return {"format_version": _STATE_VERSION, "network": self.network, "weight": self.weight,
                "hierarchy": self._core.state()}

    def __setstate__(self, state: Any) -> None:
        """Rebuild from __getstate__'s dict, checked completely first (ValueError or TypeError)."""
        from routelace.network import Network

        expected = {"format_version", "network", "weight", "hierarchy"}
        if not isinstance(state, dict) or set(state) != expected:
            raise ValueError(f"a HierarchyEngine state is a dict of {sorted(expected)}")
        version = state["format_version"]
        if type(version) is not int or version != _STATE_VERSION:
            raise ValueError(f"unsupported HierarchyEngine state format_version {version!r}")
        network = state["network"]
        if not isinstance(network, Network):
            raise TypeError(f"a HierarchyEngine state holds a Network, not {type(network).__name__}")
        weight = network._weight_name(state["weight"])
        if not isinstance(state["hierarchy"], dict):
            raise TypeError("a HierarchyEngine state's hierarchy is a dict")
        ids = network._node_id_array()
        native_ids = ids.dtype == np.int64
        core = _core.NetworkHierarchyCore.from_state(
            network._core, weight, state["hierarchy"], ids if native_ids else None
        )
        self.network, self.weight, self._native_ids, self._core = network, weight, native_ids, core

    def __repr__(self) -> str:
        return f"<routelace.HierarchyEngine of {self.network!r} for {self.weight!r}>"

    def _check(self, weight: str | None) -> str:
        if weight is not None and weight != self.weight:
            raise ValueError(f"this engine answers for {self.weight!r}, not {weight!r}")
        return self.weight

    def route(self, origin: Any, destination: Any, weight: str | None = None) -> Route:
        """As :meth:`Network.route`, by a hierarchy query."""
        if weight is not None:
            self._check(weight)
        network = self.network
        cost, nodes, rows = self._core.route(network._node_position(origin), network._node_position(destination))
        if cost == np.inf:
            from routelace.network import NoPath

            raise NoPath(f"no route from {shown(origin)} to {shown(destination)}")
        if self._native_ids:
            link_ids = network._link_id_array()
            return Route(float(cost), nodes, rows.astype(np.int64) if link_ids is None else link_ids[rows])
        return network._found_route(cost, nodes, rows)

    def routes(
        self, origins: Iterable[Any], destinations: Iterable[Any], weight: str | None = None, *, num_thread: int = 1
    ) -> list[Route]:
        """As :meth:`Network.routes`, by one hierarchy point query per pair.

        Unlike costs, routes are not grouped by origin: a point query's two
        small searches cost less than unpacking its route, so sharing the
        origin's half would save little.
        """
        self._check(weight)
        start, end = self.network._pair_indices(origins, destinations)
        return route_objects(self.network, start, self._core.routes(start, end, True, num_thread))

    def costs(
        self, origins: Iterable[Any], destinations: Iterable[Any], weight: str | None = None, *, num_thread: int = 1
    ) -> npt.NDArray[np.float64]:
        """As :meth:`Network.costs`: one small bucket table on the hierarchy per distinct origin."""
        self._check(weight)
        start, end = self.network._pair_indices(origins, destinations)
        costs: npt.NDArray[np.float64] = self._core.routes(start, end, False, num_thread)[0]
        return costs

    def skim(
        self, origins: Iterable[Any], destinations: Iterable[Any], weight: str | None = None,
        *, also: Iterable[str] = (), num_thread: int = 1,
    ) -> Skim:
        """As :meth:`Network.skim`: the costs by bucket many-to-many on the hierarchy.

        With ``also``, the sums need the routes themselves, and the
        network's searches give the whole skim.
        """
        self._check(weight)
        extra = [also] if isinstance(also, str) else list(also)
        if extra:
            return self.network.skim(origins, destinations, self.weight, also=extra, num_thread=num_thread)
        start = self.network._node_index(id_list(origins))
        end = self.network._node_index(id_list(destinations))
        cost = self._core.cost_table(start, end, num_thread)
        ids = self.network._nodes.to_numpy()
        return Skim(ids[start], ids[end], self.weight, cost, {})

    def tree(self, origin: Any, weight: str | None = None) -> Tree:
        """As :meth:`Network.tree`, by one PHAST sweep of the hierarchy.

        The costs are the hierarchy's (with non-integer weights they may
        differ from the plain search's in the last bits); each node's
        predecessor is the tail of the link that reaches it cheapest. A tie
        along a link of weight 0 falls back to the network's search, which
        alone keeps such a tree free of cycles.
        """
        self._check(weight)
        network = self.network
        start = int(network._node_index([one_id(origin, "origin")])[0])
        cost, predecessor, parent_row = self._core.tree(start)
        return Tree(origin, self.weight, network._node_id_array(), cost, predecessor, parent_row)

    def isochrone(self, origins: Any, budgets: Any, weight: str | None = None, *, num_thread: int = 1) -> Isochrone:
        """As :meth:`Network.isochrone`, by the network's bounded searches (they cost what they reach)."""
        return self.network.isochrone(origins, budgets, self._check(weight), num_thread=num_thread)

    def nearest(self, facilities: Iterable[Any], weight: str | None = None) -> Nearest:
        """As :meth:`Network.nearest`, by one backward PHAST sweep of the hierarchy.

        Between facilities of equal cost a node may name another one than
        the network's search does.
        """
        self._check(weight)
        network = self.network
        seeds = network._node_index(id_list(facilities))
        cost, position = self._core.nearest(seeds)
        ids = network._node_id_array()
        return Nearest(ids, ids[seeds], cost, position)

    def k_routes(self, origin: Any, destination: Any, k: int, weight: str | None = None) -> list[Route]:
        """As :meth:`Network.k_routes`, by the network's searches (Yen's spur searches ban links)."""
        return self.network.k_routes(origin, destination, k, self._check(weight))

    def nearest_nodes(self, x: npt.ArrayLike, y: npt.ArrayLike, *, return_dist: bool = False) -> Any:
        """As :meth:`Network.nearest_nodes`."""
        return self.network.nearest_nodes(x, y, return_dist=return_dist)
