"""Labelled queries of a customized hierarchy, in the caller's own IDs.

``routelace.CustomizableHierarchy`` (native, in ``routelace._core``) holds the
order and topology; ``customize`` gives a ``routelace._core.CustomizedHierarchy``
whose ``route``, ``skim`` and ``tree`` methods land here: they call the
native queries and label the results with pandas.
"""

from __future__ import annotations

from typing import Any, NamedTuple

import numpy as np
import numpy.typing as npt
import pandas as pd

from routelace import _core
from routelace.network import NoPath

__all__ = ["Route", "route", "skim", "tree"]


class Route(NamedTuple):
    """A shortest route: its cost, its nodes and its links, in the caller's IDs."""

    cost: float
    nodes: npt.NDArray[Any]
    links: npt.NDArray[Any]


def _require_nodes(hierarchy: _core.CustomizedHierarchy, ids: npt.ArrayLike) -> None:
    """KeyError naming the first ID that is not a node of the hierarchy."""
    known = pd.Index(hierarchy.node_ids)
    wanted = pd.Index(np.atleast_1d(np.asarray(ids)))
    missing = np.flatnonzero(known.get_indexer(wanted) < 0)
    if missing.size:
        raise KeyError(f"node {wanted[int(missing[0])]!r} is not a node of the network")


def route(hierarchy: _core.CustomizedHierarchy, origin: Any, destination: Any) -> Route:
    """The shortest route from origin to destination; NoPath when there is none."""
    _require_nodes(hierarchy, [origin, destination])
    cost, nodes, links = hierarchy.shortest_path_links(origin, destination)
    if not cost < np.inf:
        raise NoPath(f"no route from {origin!r} to {destination!r}")
    return Route(float(cost), nodes, links)


def skim(
    hierarchy: _core.CustomizedHierarchy, origins: npt.ArrayLike, destinations: npt.ArrayLike, num_thread: int = 1
) -> pd.DataFrame:
    """The cost matrix labelled by origins (rows) and destinations (columns)."""
    rows = np.atleast_1d(np.asarray(origins))
    columns = np.atleast_1d(np.asarray(destinations))
    _require_nodes(hierarchy, np.concatenate([rows, columns]) if rows.size + columns.size else rows)
    cells = hierarchy.cost_matrix(rows, columns, num_thread=num_thread)
    return pd.DataFrame(cells, index=pd.Index(rows, name="origin"), columns=pd.Index(columns, name="destination"))


def tree(hierarchy: _core.CustomizedHierarchy, origin: Any) -> pd.Series:
    """Costs from origin to every node, indexed by node ID."""
    _require_nodes(hierarchy, [origin])
    costs = hierarchy.single_source_cost(origin)
    return pd.Series(costs, index=pd.Index(hierarchy.node_ids, name="node"), name="cost")
