"""Native classes of routelace's own API."""

from collections.abc import Mapping, Sequence
from typing import Any, final

import numpy as np
import numpy.typing as npt

# pybind11 creates every class with a metaclass of its own.
class _pybind11_type(type): ...

class NetworkCore(metaclass=_pybind11_type):
    """The immutable native snapshot behind a routelace.Network."""

    def __init__(
        self,
        node_count: int,
        tail: npt.ArrayLike,
        head: npt.ArrayLike,
        weights: Mapping[str, npt.ArrayLike],
        zone: npt.ArrayLike | None = None,
        x: npt.ArrayLike | None = None,
        y: npt.ArrayLike | None = None,
    ) -> None: ...
    @property
    def node_count(self) -> int: ...
    @property
    def link_count(self) -> int: ...
    @property
    def weight_names(self) -> list[str]: ...
    @property
    def has_coordinates(self) -> bool: ...
    def link_rows(self) -> npt.NDArray[np.int32]: ...
    def row_links(self) -> npt.NDArray[np.int32]: ...

@final
class MatcherCore(metaclass=_pybind11_type):
    """The immutable native matcher behind routelace.matching.Matcher."""

    def __init__(
        self,
        network: NetworkCore,
        weight: str | None,
        offsets: npt.ArrayLike | None,
        lon: npt.ArrayLike | None,
        lat: npt.ArrayLike | None,
        radius: float,
        candidates: int,
        wide_radius: float,
        sigma: float,
        beta: float,
        beta_per_second: float,
        max_speed: float,
        backward_slack: float,
        gap_seconds: float,
        gap_metres: float,
        num_thread: int,
    ) -> None: ...
    def match(self, lon: npt.ArrayLike, lat: npt.ArrayLike, time: npt.ArrayLike | None = None) -> tuple[Any, ...]: ...
    @staticmethod
    def check_trace(lon: npt.ArrayLike, lat: npt.ArrayLike, time: npt.ArrayLike | None = None) -> None: ...
    def match_many(self, traces: Sequence[tuple[Any, Any, Any]], num_thread: int = 1) -> list[tuple[Any, ...]]: ...
    def link_shapes(self, rows: npt.ArrayLike) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.float64], npt.NDArray[np.float64]]: ...
    @property
    def link_count(self) -> int: ...
    def __getstate__(self) -> tuple[Any, ...]: ...
    def __setstate__(self, state: tuple[Any, ...]) -> None: ...
    def __reduce__(self) -> tuple[Any, ...]: ...
