"""routelace.Network: an immutable road network in the user's own IDs.

Nodes are named by 64-bit integers or strings, links by the user's link IDs.
Internally every node is a dense index and every link a position in the
native snapshot (``routelace._core.NetworkCore``); this module translates at
the edges, so results always come back in the user's IDs.
"""

from __future__ import annotations

from collections.abc import Mapping
from typing import Any

import numpy as np
import numpy.typing as npt
import pandas as pd

from routelace import _core, _loaders

__all__ = ["Network", "NoPath"]


class NoPath(LookupError):
    """No route connects the origin to the destination."""


class Network:
    """An immutable directed road network in the user's own node and link IDs.

    Build one with :meth:`from_arrays` (or the loaders built on it). Parallel
    links stay distinct; zones are trip ends that no route passes through.
    """

    _core: _core.NetworkCore
    _nodes: pd.Index
    _link_ids: pd.Index

    def __init__(self) -> None:
        raise TypeError("build a Network with Network.from_arrays or another Network.from_* loader")

    @classmethod
    def from_arrays(
        cls,
        source: npt.ArrayLike,
        target: npt.ArrayLike,
        *,
        link_id: npt.ArrayLike | None = None,
        weights: Mapping[str, npt.ArrayLike] | None = None,
        zones: npt.ArrayLike | None = None,
        node_ids: npt.ArrayLike | None = None,
        x: npt.ArrayLike | None = None,
        y: npt.ArrayLike | None = None,
    ) -> Network:
        """Build a network from link columns.

        ``source[i] -> target[i]`` is link ``i``, named ``link_id[i]`` (the
        row position when ``link_id`` is None). ``weights`` maps weight names
        to one non-negative value per link (``inf`` closes a link).
        ``node_ids`` lists the nodes in the order of ``x`` and ``y``; without
        it the nodes are those of the links in order of first appearance.
        ``zones`` lists the nodes that are trip ends only.
        """
        source_ids = np.asarray(source)
        target_ids = np.asarray(target)
        if source_ids.ndim != 1 or target_ids.shape != source_ids.shape:
            raise ValueError("source and target must be one-dimensional and of equal length")
        if node_ids is None:
            nodes = pd.Index(pd.unique(np.concatenate([source_ids, target_ids])))
        else:
            nodes = pd.Index(np.asarray(node_ids))
            if nodes.has_duplicates:
                raise ValueError(f"node ID {nodes[nodes.duplicated()][0]!r} appears twice")
        tail = _indices_of(nodes, source_ids, "source")
        head = _indices_of(nodes, target_ids, "target")
        links = pd.Index(np.arange(len(source_ids)) if link_id is None else np.asarray(link_id))
        if len(links) != len(source_ids):
            raise ValueError("link_id must hold one ID per link")
        if links.has_duplicates:
            raise ValueError(f"link ID {links[links.duplicated()][0]!r} appears twice")
        zone_flags = None
        if zones is not None:
            zone_flags = np.zeros(len(nodes), dtype=np.uint8)
            zone_flags[_indices_of(nodes, np.asarray(zones), "zone", error=KeyError)] = 1
        columns = {str(name): np.asarray(values, dtype=np.float64) for name, values in (weights or {}).items()}
        network = cls.__new__(cls)
        network._core = _core.NetworkCore(
            len(nodes),
            tail,
            head,
            columns,
            zone_flags,
            None if x is None else np.asarray(x, dtype=np.float64),
            None if y is None else np.asarray(y, dtype=np.float64),
        )
        network._nodes = nodes
        network._link_ids = links
        return network

    @property
    def node_ids(self) -> npt.NDArray[Any]:
        """The node IDs, in the network's node order."""
        return self._nodes.to_numpy()

    @property
    def link_ids(self) -> npt.NDArray[Any]:
        """The link IDs, in the order the links were given."""
        return self._link_ids.to_numpy()

    @property
    def weights(self) -> list[str]:
        """The names of the network's weights."""
        return list(self._core.weight_names)

    def _node_index(self, ids: npt.ArrayLike) -> npt.NDArray[np.int32]:
        """Dense indices of node IDs; KeyError naming the first unknown one."""
        return _indices_of(self._nodes, np.atleast_1d(np.asarray(ids)), "node", error=KeyError)

    # Loaders from other libraries' graphs (routelace/_loaders.py).
    from_networkx = classmethod(_loaders.from_networkx)
    from_osmnx = classmethod(_loaders.from_osmnx)
    from_gdfs = classmethod(_loaders.from_gdfs)

    def __repr__(self) -> str:
        return f"<routelace.Network: {len(self._nodes)} nodes, {len(self._link_ids)} links, weights {self.weights}>"


def _indices_of(
    index: pd.Index, ids: npt.NDArray[Any], what: str, error: type[Exception] = ValueError
) -> npt.NDArray[np.int32]:
    positions = index.get_indexer(pd.Index(ids))
    missing = np.flatnonzero(positions < 0)
    if missing.size:
        raise error(f"{what} {ids[missing[0]]!r} is not a node of the network")
    return positions.astype(np.int32)
