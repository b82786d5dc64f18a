"""Native classes of routelace's own API."""

from collections.abc import Mapping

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
