"""Readers of road-network files, each returning a :class:`routelace.Network`.

- :func:`read_dimacs`: the 9th DIMACS Challenge's ``.gr`` arc files (one per
  weight) and ``.co`` coordinate files, plain or gzip.
- :func:`read_tntp` and :func:`read_tntp_flow`: the TransportationNetworks
  (TNTP) network, trips and best-known flow files (see ``routelace._tntp``).
- :func:`read_network_folder`: a folder of ``links.csv.gz`` (``from,to`` and
  one column per weight) and, optionally, ``nodes.csv.gz`` (``id,lon,lat``,
  plus ``osm_id`` for OpenStreetMap extracts).

Tests, examples and benchmarks share these, so each reads its files the same
way. The module is a plain collection of functions.
"""

from __future__ import annotations

import os
from collections.abc import Mapping
from pathlib import Path

import numpy as np
import numpy.typing as npt
import pandas as pd

from routelace import _dimacs
from routelace._tntp import TntpNetwork, TntpWarning, read_tntp, read_tntp_flow
from routelace.network import Network

__all__ = ["TntpNetwork", "TntpWarning", "read_dimacs", "read_network_folder", "read_tntp", "read_tntp_flow"]

PathLike = str | os.PathLike[str]


def read_dimacs(
    gr: PathLike | Mapping[str, PathLike],
    co: PathLike | None = None,
    *,
    weight: str = "length",
    node_offset: int = 0,
    coordinate_scale: float = 1e-6,
) -> Network:
    """Read a DIMACS shortest-path graph (``p sp n m`` and ``a u v w`` lines).

    ``gr`` is one arc file, whose weight is called ``weight``, or a mapping
    from weight names to arc files that list the same arcs in the same order
    (the challenge's distance and travel-time files). ``co`` is an optional
    coordinate file (``p aux sp co n`` and ``v id x y`` lines); its values
    times ``coordinate_scale`` become the nodes' x and y (the challenge gives
    micro-degrees, hence 1e-6). Files ending in ``.gz`` or starting with the
    gzip magic bytes are decompressed.

    The nodes are 1..n plus ``node_offset`` (so that, with an offset of
    2**33, IDs need 64 bits), all present even without links; link ``i`` is
    the file's ``i``-th arc, and repeated arcs stay distinct links.

    Raises ValueError naming the file and line of a malformed line, a node
    outside 1..n, or an arc count that differs from the problem line, and
    when the arc files disagree.
    """
    files = {weight: gr} if isinstance(gr, (str, os.PathLike)) else dict(gr)
    if not files:
        raise ValueError("read_dimacs needs at least one arc file")
    node_count = -1
    tail = head = None
    columns: dict[str, npt.NDArray[np.float64]] = {}
    for name, path in files.items():
        count, tails, heads, values = _dimacs.read_arcs(path)
        if tail is None or head is None:
            node_count, tail, head = count, tails, heads
        elif count != node_count or not (np.array_equal(tails, tail) and np.array_equal(heads, head)):
            raise ValueError(f"{path}: its arcs differ from those of {next(iter(files.values()))}")
        columns[name] = values
    assert tail is not None and head is not None
    x = y = None
    if co is not None:
        x, y = _dimacs.read_coordinates(co, node_count)
        x, y = x * coordinate_scale, y * coordinate_scale
    node_ids = np.arange(1, node_count + 1, dtype=np.int64) + np.int64(node_offset)
    offset = np.int64(node_offset)
    return Network.from_arrays(tail + offset, head + offset, weights=columns, node_ids=node_ids, x=x, y=y)


def read_network_folder(folder: PathLike, *, node_id: str = "id") -> Network:
    """Read a network folder: ``links.csv.gz`` and, where present,
    ``nodes.csv.gz``.

    ``links.csv.gz`` has columns ``from`` and ``to`` (node IDs) and one
    numeric column per weight (``length``, often ``time``); link ``i`` is row
    ``i``. ``nodes.csv.gz`` has ``id``, ``lon`` and ``lat`` (x and y) and
    possibly further ID columns: ``node_id="osm_id"`` names the nodes by
    that column instead (the OpenStreetMap IDs of an OSM extract, which
    need 64 bits). Without a nodes file the nodes are those of the links.

    Raises FileNotFoundError without ``links.csv.gz``, KeyError for a missing
    column, ValueError for a link whose end is not in the nodes file and for
    the bad rows :meth:`Network.from_arrays` refuses.
    """
    root = Path(folder)
    links = pd.read_csv(root / "links.csv.gz")
    _require_columns(root / "links.csv.gz", links, ["from", "to"])
    weights = {str(name): links[name].to_numpy(np.float64) for name in links.columns if name not in ("from", "to")}
    source, target = links["from"].to_numpy(), links["to"].to_numpy()
    nodes_path = root / "nodes.csv.gz"
    if not nodes_path.exists():
        if node_id != "id":
            raise FileNotFoundError(f"{nodes_path} is needed to name nodes by {node_id!r}")
        return Network.from_arrays(source, target, weights=weights)
    nodes = pd.read_csv(nodes_path)
    _require_columns(nodes_path, nodes, ["id", "lon", "lat", node_id])
    node_ids = nodes[node_id].to_numpy()
    if node_id != "id":
        file_ids = pd.Index(nodes["id"].to_numpy())
        source, target = (node_ids[_positions(file_ids, ends, root / "links.csv.gz")] for ends in (source, target))
    return Network.from_arrays(
        source, target, weights=weights, node_ids=node_ids,
        x=nodes["lon"].to_numpy(np.float64), y=nodes["lat"].to_numpy(np.float64),
    )  # fmt: skip


# --- network folders ---------------------------------------------------------------


def _require_columns(path: Path, frame: pd.DataFrame, names: list[str]) -> None:
    missing = [name for name in names if name not in frame.columns]
    if missing:
        raise KeyError(f"{path} has no column {missing[0]!r}; it has {list(frame.columns)}")


def _positions(index: pd.Index, ids: npt.NDArray[np.int64], path: Path) -> npt.NDArray[np.intp]:
    positions = index.get_indexer(pd.Index(ids))
    missing = np.flatnonzero(positions < 0)
    if missing.size:
        node = ids[missing[0]]
        shown = node.item() if isinstance(node, np.generic) else node
        raise ValueError(f"{path}, row {missing[0]}: node {shown!r} is not in the nodes file")
    return positions
