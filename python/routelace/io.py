"""Readers of road-network files, each returning a :class:`routelace.Network`.

- :func:`read_dimacs`: the 9th DIMACS Challenge's ``.gr`` arc files (one per
  weight) and ``.co`` coordinate files, plain or gzip.
- :func:`read_network_folder`: a folder of ``links.csv.gz`` (``from,to`` and
  one column per weight) and, optionally, ``nodes.csv.gz`` (``id,lon,lat``,
  plus ``osm_id`` for OpenStreetMap extracts).

Tests, examples and benchmarks share these, so each reads its files the same
way. The module is a plain collection of functions.
"""

from __future__ import annotations

import gzip
import io
import os
from collections.abc import Mapping
from pathlib import Path
from typing import IO

import numpy as np
import numpy.typing as npt
import pandas as pd

from routelace.network import Network

__all__ = ["read_dimacs", "read_network_folder"]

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
        count, arcs = _read_arcs(path)
        if tail is None or head is None:
            node_count, tail, head = count, arcs[0], arcs[1]
        elif count != node_count or not (np.array_equal(arcs[0], tail) and np.array_equal(arcs[1], head)):
            raise ValueError(f"{path}: its arcs differ from those of {next(iter(files.values()))}")
        columns[name] = arcs[2]
    assert tail is not None and head is not None
    x = y = None
    if co is not None:
        x, y = _read_coordinates(co, node_count)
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


# --- DIMACS lines ------------------------------------------------------------------


def _open_text(path: PathLike) -> IO[str]:
    with open(path, "rb") as probe:
        packed = probe.read(2) == b"\x1f\x8b"
    if packed:
        return io.TextIOWrapper(gzip.open(path, "rb"), encoding="ascii", errors="replace")
    return open(path, encoding="ascii", errors="replace")


def _records(path: PathLike, kind: str) -> tuple[list[str], list[str], list[int]]:
    """(problem line fields, the ``kind`` lines, their 1-based line numbers).

    Comment lines (``c``) and blank lines are skipped; any other line is an
    error, so that a damaged file never loads in part."""
    problem: list[str] | None = None
    lines: list[str] = []
    numbers: list[int] = []
    with _open_text(path) as text:
        for number, line in enumerate(text, 1):
            first = line[:1]
            if first == kind:
                lines.append(line)
                numbers.append(number)
            elif first == "p" and problem is None:
                problem = line.split()
            elif first not in ("c", "\n", "\r", "") or (first == "p" and problem is not None):
                raise ValueError(f"{path}, line {number}: unexpected line {line.strip()[:40]!r}")
    if problem is None:
        raise ValueError(f"{path}: no problem line ('p ...')")
    return problem, lines, numbers


def _table(path: PathLike, lines: list[str], numbers: list[int], names: list[str]) -> pd.DataFrame:
    """The fields of equally shaped lines as numbers; ValueError naming the
    first line that does not have them."""
    try:
        table = pd.read_csv(io.StringIO("".join(lines)), sep=r"\s+", header=None, names=names, dtype={names[0]: str})
    except (pd.errors.ParserError, ValueError) as error:
        raise ValueError(f"{path}: malformed line ({error})") from error
    numeric: pd.DataFrame = table[names[1:]].apply(pd.to_numeric, errors="coerce")
    bad = np.flatnonzero(numeric.isna().any(axis=1).to_numpy() | (table[names[0]] != names[0][0]).to_numpy())
    if bad.size:
        raise ValueError(f"{path}, line {numbers[bad[0]]}: malformed line {lines[bad[0]].strip()[:40]!r}")
    return numeric


def _counts(path: PathLike, problem: list[str], shape: list[str]) -> list[int]:
    """The counts of a problem line shaped like ``shape`` ("#" for a count)."""
    if len(problem) != len(shape) or any(s != "#" and s != p for s, p in zip(shape, problem)):
        raise ValueError(f"{path}: problem line {' '.join(problem)!r} is not '{' '.join(shape)}'")
    try:
        return [int(p) for s, p in zip(shape, problem) if s == "#"]
    except ValueError:
        raise ValueError(f"{path}: problem line {' '.join(problem)!r} has a count that is no integer") from None


def _read_arcs(path: PathLike) -> tuple[int, tuple[npt.NDArray[np.int64], npt.NDArray[np.int64], npt.NDArray[np.float64]]]:
    problem, lines, numbers = _records(path, "a")
    node_count, arc_count = _counts(path, problem, ["p", "sp", "#", "#"])
    if len(lines) != arc_count:
        raise ValueError(f"{path}: the problem line declares {arc_count} arcs, the file has {len(lines)}")
    table = _table(path, lines, numbers, ["a", "tail", "head", "weight"])
    tail, head = _node_numbers(path, table, ["tail", "head"], numbers, node_count)
    return node_count, (tail, head, table["weight"].to_numpy(np.float64))


def _read_coordinates(path: PathLike, node_count: int) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]:
    problem, lines, numbers = _records(path, "v")
    (count,) = _counts(path, problem, ["p", "aux", "sp", "co", "#"])
    if count != node_count:
        raise ValueError(f"{path}: coordinates of {count} nodes for a graph of {node_count}")
    table = _table(path, lines, numbers, ["v", "id", "x", "y"])
    (ids,) = _node_numbers(path, table, ["id"], numbers, node_count)
    seen = np.zeros(node_count + 1, dtype=np.int64)
    np.add.at(seen, ids, 1)
    if (seen[1:] != 1).any():
        node = int(np.flatnonzero(seen[1:] != 1)[0]) + 1
        raise ValueError(f"{path}: node {node} has {seen[node]} coordinate lines, not one")
    x = np.empty(node_count, dtype=np.float64)
    y = np.empty(node_count, dtype=np.float64)
    x[ids - 1] = table["x"].to_numpy(np.float64)
    y[ids - 1] = table["y"].to_numpy(np.float64)
    return x, y


def _node_numbers(
    path: PathLike, table: pd.DataFrame, names: list[str], numbers: list[int], node_count: int
) -> list[npt.NDArray[np.int64]]:
    columns = []
    for name in names:
        values = table[name].to_numpy(np.float64)
        bad = np.flatnonzero((values < 1) | (values > node_count) | (values != np.floor(values)))
        if bad.size:
            raise ValueError(f"{path}, line {numbers[bad[0]]}: node {values[bad[0]]:g} is not in 1..{node_count}")
        columns.append(values.astype(np.int64))
    return columns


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
