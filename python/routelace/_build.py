"""Checking and translating the columns a Network is built from.

Everything a caller hands to ``Network.from_arrays`` passes through here
before anything native is built, so a refused input leaves nothing behind.
Faults are named by row (the position in the caller's columns) and, where
there is one, by link ID.
"""

from __future__ import annotations

import importlib
import itertools
from collections.abc import Iterable
from typing import Any

import numpy as np
import numpy.typing as npt
import pandas as pd

from routelace import _core

_INT64_MAX = np.iinfo(np.int64).max


def ids_of(values: npt.ArrayLike, what: str) -> npt.NDArray[Any]:
    """A one-dimensional array of node or link IDs: int64, or object holding str and int.

    Integral floats (what a pandas integer column with a gap becomes) are
    taken as integers; a missing value (None, NaN, NA) raises ValueError
    naming its row.
    """
    if isinstance(values, (list, tuple)):
        # numpy would read True as 1, and turn the ints of a list mixing ints
        # and strings into strings.
        for row, value in enumerate(values):
            if isinstance(value, (bool, np.bool_)):
                raise ValueError(f"{what} of row {row} is {value!r}, not an int or str ID")
        if any(isinstance(value, str) for value in values):
            mixed = np.empty(len(values), dtype=object)
            mixed[:] = list(values)
            values = mixed
    array = np.asarray(values)
    if array.ndim != 1:
        raise ValueError(f"{what} must be one-dimensional, not of shape {array.shape}")
    kind = array.dtype.kind
    if kind == "i":
        return array.astype(np.int64, copy=False)
    if kind == "u":
        too_big = np.flatnonzero(array > _INT64_MAX)
        if too_big.size:
            raise ValueError(f"{what} of row {too_big[0]} ({array[too_big[0]]}) does not fit a 64-bit signed ID")
        return array.astype(np.int64)
    if kind == "f":
        bad = np.flatnonzero(~np.isfinite(array) | (array != np.round(array)))
        if bad.size:
            raise ValueError(f"{what} of row {bad[0]} is {_describe(array[bad[0]])}, not a node ID")
        too_big = np.flatnonzero(np.abs(array) >= 2.0**63)
        if too_big.size:
            raise ValueError(f"{what} of row {too_big[0]} ({array[too_big[0]]}) does not fit a 64-bit signed ID")
        return array.astype(np.int64)
    if kind in "US":
        return array.astype(str).astype(object)
    if kind == "O":
        missing = np.flatnonzero(pd.isna(array))
        if missing.size:
            raise ValueError(f"{what} of row {missing[0]} is missing")
        for row, value in enumerate(array):
            if isinstance(value, bool) or not isinstance(value, (str, int, np.integer)):
                raise ValueError(f"{what} of row {row} is {value!r}, not an int or str ID")
        if all(isinstance(value, (int, np.integer)) for value in array):
            try:
                return array.astype(np.int64)
            except OverflowError:
                raise ValueError(f"{what} holds an integer that does not fit a 64-bit signed ID") from None
        return array
    raise ValueError(f"{what} must hold integers or strings, not {array.dtype}")


def link_ids_of(values: npt.ArrayLike) -> npt.NDArray[Any]:
    """Link IDs: as :func:`ids_of`, or tuples of int and str IDs (the
    ``(u, v, key)`` of a NetworkX or OSMnx multigraph), as a flat object array."""
    array = np.asarray(values)
    if array.dtype.kind != "O" or array.ndim != 1 or tuple not in set(map(type, array)):
        return ids_of(array, "link ID")
    # One pass over the types of all parts, not an isinstance call per part.
    parts = set(map(type, itertools.chain.from_iterable(item for item in array if type(item) is tuple)))
    plain = all(issubclass(kind, (str, int, np.integer)) and not issubclass(kind, (bool, np.bool_)) for kind in parts)
    if not plain or set(map(type, array)) != {tuple} or min(map(len, array)) == 0:
        for row, value in enumerate(array):
            if not _plain_tuple(value):
                raise ValueError(f"link ID of row {row} is {value!r}, not a tuple of int and str IDs like its others")
    return array


def _plain_tuple(value: Any) -> bool:
    return (
        type(value) is tuple
        and len(value) > 0
        and all(isinstance(part, (str, int, np.integer)) and not isinstance(part, bool) for part in value)
    )


def shown(value: Any) -> str:
    """repr of an ID as the user wrote it (a numpy scalar as its Python value)."""
    return repr(value.item() if isinstance(value, np.generic) else value)


def _describe(value: Any) -> str:
    if isinstance(value, (float, np.floating)) and np.isnan(value):
        return "missing"
    return shown(value)


def unique_index(ids: npt.NDArray[Any], what: str) -> pd.Index:
    """An index of ids; ValueError naming the row of the first repeated one."""
    index: pd.Index = pd.Index(ids, copy=False)
    if not index.is_unique:
        row = int(np.flatnonzero(index.duplicated())[0])
        raise ValueError(f"{what} {shown(ids[row])} of row {row} appears twice")
    return index


def endpoints(
    source: npt.NDArray[Any], target: npt.NDArray[Any], node_ids: npt.NDArray[Any] | None
) -> tuple[pd.Index, npt.NDArray[np.int32], npt.NDArray[np.int32]]:
    """The node index and the dense tail and head of every link.

    Without node_ids the nodes are those of the links in order of first
    appearance (sources before targets within a row).
    """
    if source.dtype == np.int64 and target.dtype == np.int64 and (node_ids is None or node_ids.dtype == np.int64):
        ids, tail, head = _core.index_endpoints(source, target, node_ids)
        return pd.Index(ids, copy=False), tail, head
    if node_ids is None:
        both = np.empty(2 * len(source), dtype=np.result_type(source, target))
        both[0::2] = source
        both[1::2] = target
        codes, uniques = pd.factorize(both)
        nodes = pd.Index(uniques, copy=False)
        return nodes, codes[0::2].astype(np.int32), codes[1::2].astype(np.int32)
    nodes = unique_index(node_ids, "node ID")
    tail_positions = nodes.get_indexer(pd.Index(source, copy=False))
    head_positions = nodes.get_indexer(pd.Index(target, copy=False))
    missing = np.flatnonzero((tail_positions < 0) | (head_positions < 0))
    if missing.size:
        row = int(missing[0])
        name, column = ("source", source) if tail_positions[row] < 0 else ("target", target)
        raise ValueError(f"{name} {shown(column[row])} of row {row} is not among the node IDs")
    return nodes, tail_positions.astype(np.int32), head_positions.astype(np.int32)


def weight_columns(
    weights: Any, link_count: int, link_ids: pd.Index
) -> dict[str, npt.NDArray[np.float64]]:
    """Weights by name as float64 columns; ValueError naming the row and link of a NaN or negative one."""
    if weights is None:
        return {}
    if not hasattr(weights, "items"):
        raise TypeError(f"weights must map names to columns, not {type(weights).__name__}")
    columns: dict[str, npt.NDArray[np.float64]] = {}
    for name, values in weights.items():
        if not isinstance(name, str):
            raise TypeError(f"weight names must be str, not {type(name).__name__}")
        try:
            column = np.ascontiguousarray(values, dtype=np.float64)
        except (TypeError, ValueError) as error:
            raise ValueError(f"weight {name!r} is not numeric: {error}") from None
        if column.shape != (link_count,):
            raise ValueError(f"weight {name!r} has shape {column.shape}; one value per link ({link_count}) is needed")
        bad = np.flatnonzero(~(column >= 0.0))
        if bad.size:
            row = int(bad[0])
            fault = "NaN" if np.isnan(column[row]) else f"negative ({column[row]})"
            raise ValueError(f"weight {name!r} of row {row} (link {shown(link_ids[row])}) is {fault}")
        columns[name] = column
    return columns


def zone_flags(zones: Iterable[Any] | None, nodes: pd.Index) -> npt.NDArray[np.uint8] | None:
    """Per-node zone flags; KeyError naming the first zone that is not a node."""
    if zones is None:
        return None
    wanted = np.asarray(list(zones) if not isinstance(zones, np.ndarray) else zones)
    flags = np.zeros(len(nodes), dtype=np.uint8)
    if wanted.size == 0:
        return flags
    positions = nodes.get_indexer(pd.Index(ids_of(wanted, "zone"), copy=False))
    missing = np.flatnonzero(positions < 0)
    if missing.size:
        raise KeyError(f"zone {shown(wanted[missing[0]])} is not a node of the network")
    flags[positions] = 1
    return flags


def coordinate(values: npt.ArrayLike | None, node_count: int, what: str) -> npt.NDArray[np.float64] | None:
    """A per-node coordinate column, or None; ValueError naming a node without a finite value."""
    if values is None:
        return None
    column = np.ascontiguousarray(values, dtype=np.float64)
    if column.shape != (node_count,):
        raise ValueError(f"{what} has shape {column.shape}; one value per node ({node_count}) is needed")
    bad = np.flatnonzero(~np.isfinite(column))
    if bad.size:
        raise ValueError(f"{what} of node row {bad[0]} is {column[bad[0]]}, not a finite coordinate")
    return column


def geometry_arrays(geometry: Any, link_count: int) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.int64]] | None:
    """Per-link geometry as (coordinates, offsets), or None.

    ``geometry`` is either that pair already (coordinates of shape (m, 2),
    offsets of length link_count + 1 from 0 up to m: link i's polyline is
    ``coordinates[offsets[i]:offsets[i + 1]]``), or one geometry per link,
    which ``routelace._geometry.to_coordinates(geometry, link_count)`` turns
    into that pair.
    """
    if geometry is None:
        return None
    if isinstance(geometry, tuple) and len(geometry) == 2:
        coordinates, offsets = geometry
    else:
        # The loaders' module (shapely and friends), imported only when needed.
        geometry_module = importlib.import_module("routelace._geometry")
        coordinates, offsets = geometry_module.to_coordinates(geometry, link_count)
    coordinates = np.ascontiguousarray(coordinates, dtype=np.float64)
    offsets = np.ascontiguousarray(offsets, dtype=np.int64)
    if coordinates.ndim != 2 or coordinates.shape[1] != 2:
        raise ValueError(f"geometry coordinates must have shape (m, 2), not {coordinates.shape}")
    if offsets.shape != (link_count + 1,):
        raise ValueError(f"geometry offsets must hold link_count + 1 ({link_count + 1}) entries")
    if offsets[0] != 0 or offsets[-1] != len(coordinates) or np.any(np.diff(offsets) < 0):
        raise ValueError("geometry offsets must rise from 0 to the number of coordinates")
    return coordinates, offsets
