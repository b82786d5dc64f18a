"""The 9th DIMACS Challenge's text formats: ``.gr`` arc files (``p sp n m``,
``a u v w``) and ``.co`` coordinate files (``p aux sp co n``, ``v id x y``).

A file is read at once by pandas' C reader when it is plain (one problem
line, then only records of one kind and comments); anything else, or a value
that fails a check, sends it through the line-by-line reader, whose errors
name the file and line. routelace.io.read_dimacs builds the network.
"""

from __future__ import annotations

import gzip
import io
import os
from typing import IO

import numpy as np
import numpy.typing as npt
import pandas as pd

PathLike = str | os.PathLike[str]

#: (problem line fields, the records' numeric fields, their line numbers or
#: None when read at once).
Records = tuple[list[str], pd.DataFrame, list[int] | None]

_ARC_FIELDS = ["a", "tail", "head", "weight"]
_POINT_FIELDS = ["v", "id", "x", "y"]


def read_arcs(path: PathLike) -> tuple[int, npt.NDArray[np.int64], npt.NDArray[np.int64], npt.NDArray[np.float64]]:
    """(node count, tails, heads, weights) of an arc file, arcs in file order."""
    fast = _records_at_once(path, _ARC_FIELDS)
    if fast is not None:
        try:
            return _arcs(path, fast)
        except ValueError:
            pass  # read again line by line, whose errors name the line
    return _arcs(path, _records_by_line(path, _ARC_FIELDS))


def read_coordinates(path: PathLike, node_count: int) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]:
    """(x, y) of nodes 1..node_count, as the file gives them."""
    fast = _records_at_once(path, _POINT_FIELDS)
    if fast is not None:
        try:
            return _points(path, fast, node_count)
        except ValueError:
            pass
    return _points(path, _records_by_line(path, _POINT_FIELDS), node_count)


def _arcs(path: PathLike, records: Records) -> tuple[int, npt.NDArray[np.int64], npt.NDArray[np.int64], npt.NDArray[np.float64]]:
    problem, table, numbers = records
    node_count, arc_count = _counts(path, problem, ["p", "sp", "#", "#"])
    if len(table) != arc_count:
        raise ValueError(f"{path}: the problem line declares {arc_count} arcs, the file has {len(table)}")
    tail, head = _node_numbers(path, table, ["tail", "head"], numbers, node_count)
    return node_count, tail, head, table["weight"].to_numpy(np.float64)


def _points(path: PathLike, records: Records, node_count: int) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]:
    problem, table, numbers = records
    (count,) = _counts(path, problem, ["p", "aux", "sp", "co", "#"])
    if count != node_count:
        raise ValueError(f"{path}: coordinates of {count} nodes for a graph of {node_count}")
    (ids,) = _node_numbers(path, table, ["id"], numbers, node_count)
    seen = np.bincount(ids, minlength=node_count + 1)
    if (seen[1:] != 1).any():
        node = int(np.flatnonzero(seen[1:] != 1)[0]) + 1
        raise ValueError(f"{path}: node {node} has {seen[node]} coordinate lines, not one")
    x = np.empty(node_count, dtype=np.float64)
    y = np.empty(node_count, dtype=np.float64)
    x[ids - 1] = table["x"].to_numpy(np.float64)
    y[ids - 1] = table["y"].to_numpy(np.float64)
    return x, y


def _counts(path: PathLike, problem: list[str], shape: list[str]) -> list[int]:
    """The counts of a problem line shaped like ``shape`` ("#" for a count)."""
    if len(problem) != len(shape) or any(s != "#" and s != p for s, p in zip(shape, problem)):
        raise ValueError(f"{path}: problem line {' '.join(problem)!r} is not '{' '.join(shape)}'")
    try:
        return [int(p) for s, p in zip(shape, problem) if s == "#"]
    except ValueError:
        raise ValueError(f"{path}: problem line {' '.join(problem)!r} has a count that is no integer") from None


def _node_numbers(
    path: PathLike, table: pd.DataFrame, names: list[str], numbers: list[int] | None, node_count: int
) -> list[npt.NDArray[np.int64]]:
    columns = []
    for name in names:
        values = table[name].to_numpy(np.float64)
        bad = np.flatnonzero((values < 1) | (values > node_count) | (values != np.floor(values)))
        if bad.size:
            where = f"line {numbers[bad[0]]}" if numbers is not None else f"record {bad[0] + 1}"
            raise ValueError(f"{path}, {where}: node {values[bad[0]]:g} is not in 1..{node_count}")
        columns.append(values.astype(np.int64))
    return columns


# --- the two readers -----------------------------------------------------------------


def _packed(path: PathLike) -> bool:
    with open(path, "rb") as probe:
        return probe.read(2) == b"\x1f\x8b"


def _open_text(path: PathLike) -> IO[str]:
    if _packed(path):
        return io.TextIOWrapper(gzip.open(path, "rb"), encoding="ascii", errors="replace")
    return open(path, encoding="ascii", errors="replace")


def _records_at_once(path: PathLike, names: list[str]) -> Records | None:
    """The records by pandas' C reader, or None unless the file is plain:
    comments and the problem line, then records and comments only."""
    problem: list[str] | None = None
    header = 0
    with _open_text(path) as text:
        for line in text:
            if line[:1] == names[0]:
                break
            if line[:1] == "p" and problem is None:
                problem = line.split()
            elif line[:1] not in ("c", "\n"):
                return None
            header += 1
    if problem is None:
        return None
    numeric = {name: np.float64 for name in names[1:]}
    try:
        table = pd.read_csv(
            path, sep=" ", header=None, names=names, skiprows=header, comment="c",
            dtype={names[0]: str, **numeric}, compression="gzip" if _packed(path) else None,
        )  # fmt: skip
    except (pd.errors.ParserError, ValueError, UnicodeDecodeError):
        return None
    if (table[names[0]].to_numpy() != names[0]).any() or table[names[1:]].isna().to_numpy().any():
        return None
    return problem, table[names[1:]], None


def _records_by_line(path: PathLike, names: list[str]) -> Records:
    """The records line by line. Comment lines (``c``) and blank lines are
    skipped; any other line is an error, so that a damaged file never loads
    in part."""
    kind = names[0]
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
    try:
        table = pd.read_csv(io.StringIO("".join(lines)), sep=r"\s+", header=None, names=names, dtype={kind: str})
    except (pd.errors.ParserError, ValueError) as error:
        raise ValueError(f"{path}: malformed line ({error})") from error
    numeric: pd.DataFrame = table[names[1:]].apply(pd.to_numeric, errors="coerce")
    bad = np.flatnonzero(numeric.isna().any(axis=1).to_numpy() | (table[kind] != kind).to_numpy())
    if bad.size:
        raise ValueError(f"{path}, line {numbers[bad[0]]}: malformed line {lines[bad[0]].strip()[:40]!r}")
    return problem, numeric, numbers
