"""Labelled queries of a customized hierarchy, in the caller's own IDs.

``routelace.CustomizableHierarchy`` (native, in ``routelace._core``) holds the
order and topology; ``customize`` gives a ``routelace._core.CustomizedHierarchy``
whose ``route``, ``skim`` and ``tree`` methods land here: they call the
native queries and return the network's result types (``routelace.Route``,
``routelace.Skim``, ``routelace.Tree``).
"""

from __future__ import annotations

from typing import Any

import numpy as np
import numpy.typing as npt
import pandas as pd

from routelace import _core
from routelace._results import Route, Skim, Tree
from routelace.network import NoPath

__all__ = ["route", "skim", "tree"]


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
) -> Skim:
    """The origins x destinations cost table (inf where no route exists)."""
    rows = np.atleast_1d(np.asarray(origins))
    columns = np.atleast_1d(np.asarray(destinations))
    _require_nodes(hierarchy, np.concatenate([rows, columns]))
    cost = hierarchy.cost_matrix(rows, columns, num_thread=num_thread)
    # The cost matrix marks unreachable zone ends with -1.0.
    cost[cost < 0.0] = np.inf
    return Skim(rows, columns, hierarchy.weight_name, cost)


def tree(hierarchy: _core.CustomizedHierarchy, origin: Any) -> Tree:
    """The shortest-route tree of one origin: costs and predecessors over all nodes."""
    _require_nodes(hierarchy, [origin])
    cost, predecessors, links = hierarchy.single_source_tree(origin)
    return Tree(origin, hierarchy.weight_name, hierarchy.node_ids, cost, predecessors, links)
