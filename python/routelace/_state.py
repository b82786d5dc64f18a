"""The pickled form of a routelace.Network: a dict led by its format version,
holding the native snapshot's state and the node and link IDs as contiguous
little-endian arrays (strings as one UTF-8 buffer plus offsets). Everything is
checked before a network is built from it.
"""

from __future__ import annotations

from typing import Any

import numpy as np
import numpy.typing as npt
import pandas as pd

FORMAT_VERSION = 1


def encode_ids(index: pd.Index) -> dict[str, Any]:
    """IDs as arrays: a range by its length, int64 as bytes, strings as UTF-8 plus offsets."""
    if isinstance(index, pd.RangeIndex) and index.start == 0 and index.step == 1:
        return {"kind": "range", "length": len(index)}
    values = index.to_numpy()
    if values.dtype.kind == "i":
        return {"kind": "int64", "data": values.astype("<i8").tobytes()}
    if all(isinstance(value, str) for value in values):
        encoded = [value.encode("utf-8", "surrogatepass") for value in values]
        offsets = np.zeros(len(encoded) + 1, dtype="<i8")
        np.cumsum([len(item) for item in encoded], out=offsets[1:])
        return {"kind": "str", "data": b"".join(encoded), "offsets": offsets.tobytes()}
    return {"kind": "object", "values": [_python_value(value) for value in values]}


def _python_value(value: Any) -> Any:
    if type(value) is tuple:
        return tuple(_python_value(part) for part in value)
    return value.item() if isinstance(value, np.generic) else value


def decode_ids(state: Any, count: int, what: str) -> pd.Index:
    """The index that encode_ids wrote; ValueError for anything else."""
    if not isinstance(state, dict) or "kind" not in state:
        raise ValueError(f"the state's {what} IDs are not an encoded ID array")
    kind = state["kind"]
    ids: pd.Index
    if kind == "range" and state.get("length") == count and set(state) == {"kind", "length"}:
        return pd.RangeIndex(count)
    if kind == "int64" and set(state) == {"kind", "data"}:
        ids = pd.Index(_array(state["data"], "<i8", count, what).astype(np.int64))
    elif kind == "str" and set(state) == {"kind", "data", "offsets"}:
        offsets = _array(state["offsets"], "<i8", count + 1, what)
        data = state["data"]
        if not isinstance(data, bytes) or offsets[0] != 0 or offsets[-1] != len(data) or np.any(np.diff(offsets) < 0):
            raise ValueError(f"the state's {what} ID offsets do not fit its data")
        try:
            values = [data[a:b].decode("utf-8", "surrogatepass") for a, b in zip(offsets[:-1], offsets[1:])]
        except UnicodeDecodeError:
            raise ValueError(f"the state's {what} IDs are not UTF-8") from None
        ids = pd.Index(np.asarray(values, dtype=object), dtype=object)
    elif kind == "object" and set(state) == {"kind", "values"}:
        values = state["values"]
        if not isinstance(values, list) or len(values) != count or not all(map(_plain_id, values)):
            raise ValueError(f"the state's {what} IDs must be {count} ints, strings or tuples of them")
        # Element by element: numpy would turn equal-length tuples into rows.
        array = np.empty(count, dtype=object)
        for position, value in enumerate(values):
            array[position] = value
        ids = pd.Index(array, dtype=object, tupleize_cols=False)
    else:
        raise ValueError(f"the state's {what} IDs have an unknown layout")
    if not ids.is_unique:
        raise ValueError(f"the state's {what} IDs repeat")
    return ids


def _plain_id(value: Any) -> bool:
    """An int or str (not a bool), or a non-empty tuple of them (the (u, v, key) of a multigraph)."""
    if type(value) is tuple:
        return len(value) > 0 and all(type(part) in (int, str) for part in value)
    return type(value) in (int, str)


def _array(data: Any, dtype: str, count: int, what: str) -> npt.NDArray[Any]:
    if not isinstance(data, bytes):
        raise ValueError(f"the state's {what} arrays must be bytes")
    item = np.dtype(dtype).itemsize
    if len(data) != count * item:
        raise ValueError(f"the state's {what} array holds {len(data)} bytes, not {count} items of {item}")
    return np.frombuffer(data, dtype=dtype)


def encode_geometry(geometry: tuple[npt.NDArray[np.float64], npt.NDArray[np.int64]] | None) -> Any:
    if geometry is None:
        return None
    coordinates, offsets = geometry
    return {"coordinates": coordinates.astype("<f8").tobytes(), "offsets": offsets.astype("<i8").tobytes()}


def decode_geometry(state: Any, link_count: int) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.int64]] | None:
    if state is None:
        return None
    if not isinstance(state, dict) or set(state) != {"coordinates", "offsets"}:
        raise ValueError("the state's geometry must hold coordinates and offsets")
    offsets = _array(state["offsets"], "<i8", link_count + 1, "geometry").astype(np.int64)
    raw = state["coordinates"]
    if not isinstance(raw, bytes) or len(raw) % 16:
        raise ValueError("the state's geometry coordinates must be pairs of float64")
    coordinates = np.frombuffer(raw, dtype="<f8").astype(np.float64).reshape(-1, 2)
    if offsets[0] != 0 or offsets[-1] != len(coordinates) or np.any(np.diff(offsets) < 0):
        raise ValueError("the state's geometry offsets do not fit its coordinates")
    return coordinates, offsets
