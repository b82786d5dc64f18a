"""The result types of routelace.Network's queries.

Every result carries the user's node and link IDs and keeps its numbers in
numpy arrays; the methods that return pandas frames are for people reading a
result. Results are plain immutable values: they hold no reference to the
network that made them.
"""

from __future__ import annotations

from collections.abc import Iterator, Mapping
from dataclasses import dataclass, field
from typing import Any

import numpy as np
import numpy.typing as npt
import pandas as pd

__all__ = ["Isochrone", "Nearest", "Route", "Skim", "Tree"]


@dataclass(frozen=True, eq=False)
class Route:
    """One route: its cost and the nodes and links it follows, in the user's IDs.

    ``nodes`` runs from the origin to the destination; ``links[i]`` leads from
    ``nodes[i]`` to ``nodes[i + 1]``, so ``len(nodes) == len(links) + 1`` for
    a route that exists. A route from a node to itself has cost 0, one node
    and no links. In the results of :meth:`Network.routes` a pair without a
    route has cost ``inf`` and no nodes or links.
    """

    cost: float
    nodes: npt.NDArray[Any]
    links: npt.NDArray[Any]

    @property
    def found(self) -> bool:
        """False for the placeholder of an unreachable pair."""
        return bool(np.isfinite(self.cost))

    def __len__(self) -> int:
        """The number of links."""
        return len(self.links)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Route):
            return NotImplemented
        return (
            self.cost == other.cost
            and np.array_equal(self.nodes, other.nodes)
            and np.array_equal(self.links, other.links)
        )

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        return f"Route(cost={self.cost!r}, nodes={self.nodes.tolist()!r}, links={self.links.tolist()!r})"


@dataclass(frozen=True, eq=False)
class Skim:
    """A table of costs from origins to destinations, with attribute sums.

    ``cost[i, j]`` is the cheapest cost for ``weight`` from ``origins[i]`` to
    ``destinations[j]`` (``inf`` where no route exists); ``sums[name][i, j]``
    is attribute ``name`` summed along that same route (``inf`` where no route
    exists, 0 on the diagonal of an origin that is also a destination).
    """

    origins: npt.NDArray[Any]
    destinations: npt.NDArray[Any]
    weight: str
    cost: npt.NDArray[np.float64]
    sums: Mapping[str, npt.NDArray[np.float64]] = field(default_factory=dict)

    def frame(self, name: str | None = None) -> pd.DataFrame:
        """The wide table of ``name`` (the weight when None): origins down, destinations across."""
        values = self.cost if name is None or name == self.weight else self._sum(name)
        return pd.DataFrame(
            values,
            index=pd.Index(self.origins, name="origin"),
            columns=pd.Index(self.destinations, name="destination"),
        )

    def to_frame(self) -> pd.DataFrame:
        """The long form: one row per (origin, destination) with the weight and every sum."""
        columns: dict[str, Any] = {
            "origin": np.repeat(self.origins, len(self.destinations)),
            "destination": np.tile(self.destinations, len(self.origins)),
            self.weight: self.cost.ravel(),
        }
        for name, values in self.sums.items():
            columns[name] = values.ravel()
        return pd.DataFrame(columns)

    def _sum(self, name: str) -> npt.NDArray[np.float64]:
        try:
            return self.sums[name]
        except KeyError:
            raise KeyError(f"the skim holds no {name!r}; it has {[self.weight, *self.sums]}") from None


@dataclass(frozen=True, eq=False)
class Tree:
    """The shortest-path tree from one origin, SciPy-style.

    Arrays run over the network's nodes in ``node_ids`` order:
    ``cost[i]`` is the cost from the origin to node ``i`` (``inf`` where
    unreachable) and ``predecessors[i]`` the position of the node before it
    on its route (-9999 for the origin and unreachable nodes, as SciPy's
    ``dijkstra(return_predecessors=True)`` gives). ``links[i]`` is the
    position (in ``Network.link_ids``) of the link that enters node ``i``,
    or -1.
    """

    origin: Any
    weight: str
    node_ids: npt.NDArray[Any]
    cost: npt.NDArray[np.float64]
    predecessors: npt.NDArray[np.int32]
    links: npt.NDArray[np.int32]

    def to_frame(self) -> pd.DataFrame:
        """One row per reached node: its cost and its predecessor's ID."""
        reached = np.flatnonzero(np.isfinite(self.cost))
        before = self.predecessors[reached]
        return pd.DataFrame(
            {
                "cost": self.cost[reached],
                "predecessor": pd.array(
                    np.where(before >= 0, self.node_ids[np.maximum(before, 0)], None), dtype=object
                ),
            },
            index=pd.Index(self.node_ids[reached], name="node"),
        )


@dataclass(frozen=True, eq=False)
class Isochrone:
    """What each origin reaches within each budget.

    ``nodes`` has one row per (origin, reached node): the node's ``cost`` and
    the smallest ``budget`` that contains it. ``links`` has one row per
    (origin, link travelled in full): the ``cost`` at the link's end and the
    smallest budget that contains it. Budgets are inclusive.
    """

    budgets: npt.NDArray[np.float64]
    nodes: pd.DataFrame
    links: pd.DataFrame

    def reached(self, budget: float, origin: Any = None) -> npt.NDArray[Any]:
        """The node IDs within ``budget`` (of ``origin``, or of any origin when None)."""
        rows = self.nodes[self.nodes["cost"] <= budget]
        if origin is not None:
            rows = rows[rows["origin"] == origin]
        return pd.unique(rows["node"].to_numpy())

    def __iter__(self) -> Iterator[pd.DataFrame]:
        yield self.nodes
        yield self.links


@dataclass(frozen=True, eq=False)
class Nearest:
    """For every node, the cost to its nearest facility and which one it is.

    Arrays run over the network's nodes in ``node_ids`` order; a node that
    reaches no facility has cost ``inf`` and facility position -1.
    ``facility_position[i]`` indexes ``facilities``.
    """

    node_ids: npt.NDArray[Any]
    facilities: npt.NDArray[Any]
    cost: npt.NDArray[np.float64]
    facility_position: npt.NDArray[np.int32]

    def to_frame(self) -> pd.DataFrame:
        """One row per node: ``cost`` and ``facility`` (None where none is reached)."""
        facility = np.full(len(self.node_ids), None, dtype=object)
        found = self.facility_position >= 0
        facility[found] = self.facilities[self.facility_position[found]]
        return pd.DataFrame(
            {"cost": self.cost, "facility": facility},
            index=pd.Index(self.node_ids, name="node"),
        )
