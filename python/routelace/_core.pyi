"""Native classes of routelace's own API."""

from collections.abc import Mapping
from typing import Any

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

class AssignmentCore(metaclass=_pybind11_type):
    """The native state of one traffic assignment."""

    def __init__(
        self,
        network: NetworkCore,
        free_flow_time: npt.ArrayLike,
        capacity: npt.ArrayLike,
        alpha: npt.ArrayLike,
        beta: npt.ArrayLike,
        vdf: str,
        classes: list[Any],
        selected: object,
        algorithm: str,
        num_thread: int,
    ) -> None: ...
    def run(self, rgap: float, max_iter: int) -> None: ...
    def first_unreachable(self) -> tuple[int, int, int] | None: ...
    def report(self) -> dict[str, npt.NDArray[Any]]: ...
    def class_flow(self, demand_class: int) -> npt.NDArray[np.float64]: ...
    def selected_flow(self, demand_class: int) -> npt.NDArray[np.float64]: ...
    def selected_demand(self, demand_class: int) -> npt.NDArray[np.float64]: ...
    def link_time(self) -> npt.NDArray[np.float64]: ...
    def objective(self) -> float: ...
    def skim(
        self,
        demand_class: int,
        weights: list[str],
        origins: npt.ArrayLike,
        destinations: npt.ArrayLike,
        link_time: npt.ArrayLike,
    ) -> list[npt.NDArray[np.float64]]: ...

def network_weight(network: NetworkCore, name: str) -> npt.NDArray[np.float64]: ...
def network_zone_flags(network: NetworkCore) -> npt.NDArray[np.uint8]: ...
