"""Static traffic assignment: user equilibrium on a routelace.Network.

An :class:`Assignment` loads one or more classes of OD demand onto the
network until no traveller can lower their generalized cost by changing
route (Wardrop's first principle), with link times from a volume-delay
function. The native engine builds shortest-path trees per origin (zones are
never passed through), loads them without the interpreter lock on
``num_thread`` threads, and gives results that do not depend on the number
of threads.

Algorithms: ``"aon"`` (all-or-nothing), ``"msa"`` (successive averages),
``"fw"`` (Frank-Wolfe), ``"cfw"`` and ``"bfw"`` (conjugate and bi-conjugate
Frank-Wolfe, Mitradjieva and Lindberg 2013), all but MSA with an exact line
search on the objective; and ``"bush"``, Dial's Algorithm B (2006), an
origin-based method that reaches very small gaps.
"""

from __future__ import annotations

from collections.abc import Iterable, Mapping, Sequence
from dataclasses import dataclass
from typing import Any

import numpy as np
import numpy.typing as npt
import pandas as pd

from routelace import _core
from routelace.network import Network

__all__ = ["Assignment", "AssignmentResult", "DemandClass"]

ALGORITHMS = ("aon", "msa", "fw", "cfw", "bfw", "bush")
VDFS = ("bpr", "conical")
ENGINES = ("auto", "dijkstra", "customizable")

PerLink = float | str | npt.ArrayLike | pd.Series


@dataclass(frozen=True)
class DemandClass:
    """One class of travellers.

    ``demand`` is an OD table: a long DataFrame with the columns
    ``origin``, ``destination`` and ``demand`` (repeated pairs add up), a
    square DataFrame with zone IDs as index and columns, or a square array
    over the assignment's trip ends in order. ``pce`` converts a vehicle of
    the class into passenger-car units on the links. The class's cost of a
    link is its travel time plus ``toll_factor`` times its toll plus
    ``distance_factor`` times its length.
    """

    demand: Any
    name: str = "demand"
    pce: float = 1.0
    toll_factor: float = 0.0
    distance_factor: float = 0.0


def _plain(value: Any) -> Any:
    """A numpy scalar as the Python value it holds, for readable messages."""
    return value.item() if isinstance(value, np.generic) else value


def _classes_of(demand: Any) -> list[DemandClass]:
    if isinstance(demand, DemandClass):
        return [demand]
    if isinstance(demand, Mapping):
        return [DemandClass(**{**vars(c), "name": str(name)}) for name, c in demand.items()]
    if isinstance(demand, Sequence) and demand and all(isinstance(c, DemandClass) for c in demand):
        return list(demand)
    return [DemandClass(demand)]


class Assignment:
    """A static user-equilibrium assignment of OD demand to a network.

    ``demand`` is an OD table (see :class:`DemandClass`), one DemandClass,
    or a list or name -> DemandClass mapping of several. ``capacity``,
    ``free_flow_time``, ``alpha`` and ``beta`` are per link: a number for
    all links, an array in the network's link order, a Series by link ID,
    or the name of a network weight. ``vdf`` is ``"bpr"``,
    ``t0 * (1 + alpha * (x / capacity) ** beta)``, or ``"conical"``
    (Spiess 1990), whose steepness is ``alpha`` (above 1; ``beta`` unused).
    ``toll`` and ``length`` feed the classes' fixed costs (per link as
    above; by default the network weights of those names). ``trip_ends``
    lists the nodes that may send and receive demand (default: the
    network's zones). ``select_links`` lists link IDs for select-link
    analysis (link-based algorithms only: a bush keeps flows by origin,
    not by route). ``rgap`` is the target relative gap, ``max_iter`` the limit
    on iterations, ``num_thread`` the number of native threads.
    ``engine`` picks where the per-origin shortest-path trees come from:
    ``"dijkstra"`` searches the links afresh for every origin;
    ``"customizable"`` builds a customizable hierarchy of the network once
    (here, which takes seconds on a city), customizes it with each
    iteration's link costs and sweeps it once per origin, several times
    faster per tree on large networks; ``"auto"`` (the default) picks the
    hierarchy for networks of 20,000 nodes or more. Both give trees of
    shortest paths and so the same equilibrium; where several paths tie,
    they may load different ones.

    Raises ValueError naming the item when the input is bad: demand to or
    from a node that is no trip end, negative demand, a zero capacity with
    a positive beta, an OD pair with demand and no path.
    """

    def __init__(
        self,
        network: Network,
        demand: Any,
        *,
        capacity: PerLink,
        free_flow_time: PerLink,
        vdf: str = "bpr",
        alpha: PerLink = 0.15,
        beta: PerLink = 4.0,
        algorithm: str = "bfw",
        rgap: float = 1e-5,
        max_iter: int = 1000,
        num_thread: int = 1,
        engine: str = "auto",
        toll: PerLink | None = None,
        length: PerLink | None = None,
        trip_ends: npt.ArrayLike | None = None,
        select_links: Iterable[Any] | None = None,
    ) -> None:
        if not isinstance(network, Network):
            raise TypeError("network must be a routelace.Network")
        if algorithm not in ALGORITHMS:
            raise ValueError(f"unknown algorithm {algorithm!r}; choose one of {', '.join(ALGORITHMS)}")
        if engine not in ENGINES:
            raise ValueError(f"unknown engine {engine!r}; choose one of {', '.join(ENGINES)}")
        if vdf not in VDFS:
            raise ValueError(f"unknown vdf {vdf!r}; choose one of {', '.join(VDFS)}")
        self.network = network
        self.algorithm = algorithm
        self.rgap = float(rgap)
        self.max_iter = int(max_iter)
        self._classes = _classes_of(demand)
        names = [c.name for c in self._classes]
        if len(set(names)) != len(names):
            raise ValueError("demand classes need distinct names")
        capacity_values = self._per_link(capacity, "capacity")
        free_flow = self._per_link(free_flow_time, "free_flow_time")
        alpha_values = self._per_link(alpha, "alpha")
        beta_values = self._per_link(beta, "beta")
        if vdf == "bpr":
            closed = (capacity_values == 0) & (alpha_values > 0) & (beta_values > 0)
            if closed.any():
                raise ValueError(f"link {_plain(network.link_ids[np.argmax(closed)])!r} has zero capacity and a positive beta")
        elif ((capacity_values <= 0) | (alpha_values <= 1)).any():
            bad = np.argmax((capacity_values <= 0) | (alpha_values <= 1))
            raise ValueError(
                f"link {_plain(network.link_ids[bad])!r}: the conical VDF needs a positive capacity and alpha above 1"
            )
        self._trip_ends = self._trip_end_index(trip_ends)
        self._od_origins: list[npt.NDArray[np.int32]] = []
        self._od_tables: list[pd.DataFrame] = []
        native_classes = [self._native_class(c, toll, length) for c in self._classes]
        selected = None
        self._selects = select_links is not None
        if select_links is not None and algorithm == "bush":
            raise ValueError("select-link analysis needs a link-based algorithm (aon, msa, fw, cfw, bfw), not bush")
        if select_links is not None:
            selected = np.zeros(len(network.link_ids), dtype=np.uint8)
            selected[self._link_positions(list(select_links))] = 1
        self._core = _core.AssignmentCore(
            network._core,
            free_flow,
            capacity_values,
            alpha_values,
            beta_values,
            vdf,
            native_classes,
            selected,
            algorithm,
            int(num_thread),
            engine,
        )
        unreachable = self._core.first_unreachable()
        if unreachable is not None:
            c, origin_position, destination = unreachable
            origin = self._od_origins[c][origin_position]
            raise ValueError(
                f"no path from {_plain(network.node_ids[origin])!r} to {_plain(network.node_ids[destination])!r}, "
                f"which have demand (class {self._classes[c].name!r})"
            )
        self.result: AssignmentResult | None = None

    # -- input conversion -------------------------------------------------

    def _per_link(self, value: PerLink, what: str) -> npt.NDArray[np.float64]:
        links = self.network.link_ids
        if isinstance(value, str):
            if value not in self.network.weights:
                raise ValueError(f"{what}: the network has no weight {value!r}")
            values = self.network._core.weight_by_row(value)
        elif isinstance(value, pd.Series):
            aligned = value.reindex(links)
            if aligned.isna().any():
                raise ValueError(f"{what}: no value for link {_plain(links[aligned.isna().to_numpy()][0])!r}")
            values = aligned.to_numpy(dtype=np.float64)
        else:
            values = np.asarray(value, dtype=np.float64)
            if values.ndim == 0:
                values = np.full(len(links), float(values))
            if values.shape != (len(links),):
                raise ValueError(f"{what} must be a number or hold one value per link")
        bad = ~np.isfinite(values) | (values < 0)
        if bad.any():
            raise ValueError(f"{what} of link {_plain(links[np.argmax(bad)])!r} must be finite and non-negative")
        return values

    def _link_positions(self, ids: list[Any]) -> npt.NDArray[np.intp]:
        index = pd.Index(self.network.link_ids)
        positions = index.get_indexer(pd.Index(ids))
        if (positions < 0).any():
            raise ValueError(f"link {_plain(ids[int(np.argmax(positions < 0))])!r} is not a link of the network")
        return positions

    def _trip_end_index(self, trip_ends: npt.ArrayLike | None) -> npt.NDArray[np.int32]:
        if trip_ends is None:
            flags = self.network._core.zone_flags()
            return np.flatnonzero(flags).astype(np.int32)
        return self.network._node_index(trip_ends)

    def _long_table(self, demand: Any, name: str) -> pd.DataFrame:
        ids = self.network.node_ids[self._trip_ends]
        if isinstance(demand, pd.DataFrame) and {"origin", "destination", "demand"} <= set(demand.columns):
            table = demand[["origin", "destination", "demand"]]
        elif isinstance(demand, pd.DataFrame):
            stacked: Any = demand.rename_axis(index="origin", columns="destination").stack()
            table = stacked.rename("demand").reset_index()
        else:
            matrix = np.asarray(demand, dtype=np.float64)
            if matrix.shape != (len(ids), len(ids)):
                raise ValueError(
                    f"class {name!r}: a demand matrix must be square over the {len(ids)} trip ends, not {matrix.shape}"
                )
            o, d = np.nonzero(matrix)
            table = pd.DataFrame({"origin": ids[o], "destination": ids[d], "demand": matrix[o, d]})
        values = pd.to_numeric(table["demand"], errors="coerce").to_numpy(dtype=np.float64)
        bad = ~np.isfinite(values) | (values < 0)
        if bad.any():
            at = int(np.argmax(bad))
            origin, destination = _plain(table["origin"].iloc[at]), _plain(table["destination"].iloc[at])
            raise ValueError(
                f"class {name!r}: demand {_plain(table['demand'].iloc[at])!r} from {origin!r} to {destination!r} "
                "must be finite and non-negative"
            )
        return pd.DataFrame({"origin": table["origin"].to_numpy(), "destination": table["destination"].to_numpy(),
                             "demand": values})

    def _native_class(self, demand_class: DemandClass, toll: PerLink | None, length: PerLink | None) -> tuple:
        table = self._long_table(demand_class.demand, demand_class.name)
        ends = np.zeros(len(self.network.node_ids), dtype=bool)
        ends[self._trip_ends] = True
        for column in ("origin", "destination"):
            try:
                index = self.network._node_index(table[column].to_numpy()) if len(table) else np.zeros(0, np.int32)
            except KeyError as error:
                raise ValueError(f"class {demand_class.name!r}: {error.args[0]}") from None
            outside = ~ends[index]
            if outside.any():
                raise ValueError(
                    f"class {demand_class.name!r}: {column} {_plain(table[column].iloc[int(np.argmax(outside))])!r} "
                    "is not a trip end (a zone) of the network"
                )
            table[column + "_index"] = index
        table = table[table["demand"] > 0]
        table = table.groupby(["origin_index", "destination_index"], sort=True)["demand"].sum().reset_index()
        origin_index = table["origin_index"].to_numpy(dtype=np.int32)
        origins, starts = np.unique(origin_index, return_index=True)
        begin = np.append(starts, len(table)).astype(np.int64)
        fixed = np.zeros(len(self.network.link_ids))
        if demand_class.toll_factor:
            fixed = fixed + demand_class.toll_factor * self._fixed_term(toll, "toll")
        if demand_class.distance_factor:
            fixed = fixed + demand_class.distance_factor * self._fixed_term(length, "length")
        self._od_origins.append(origins.astype(np.int32))
        self._od_tables.append(table)
        return (
            origins.astype(np.int32),
            begin,
            table["destination_index"].to_numpy(dtype=np.int32),
            table["demand"].to_numpy(dtype=np.float64),
            float(demand_class.pce),
            fixed,
        )

    def _fixed_term(self, value: PerLink | None, what: str) -> npt.NDArray[np.float64]:
        if value is None:
            if what not in self.network.weights:
                raise ValueError(f"a class prices {what}: pass {what}= per link")
            value = what
        return self._per_link(value, what)

    # -- running ----------------------------------------------------------

    def run(self) -> AssignmentResult:
        """Iterate to the target gap (or ``max_iter``) and return the result.

        The interpreter lock is released while the engine runs. Ctrl-C
        stops the run with KeyboardInterrupt; ``self.result`` then holds
        the last finished iteration's solution, and calling ``run`` again
        goes on from there.
        """
        try:
            self._core.run(self.rgap, self.max_iter)
        except KeyboardInterrupt:
            self.result = AssignmentResult(self) if len(self._core.report()["iteration"]) else None
            raise
        self.result = AssignmentResult(self)
        return self.result


class AssignmentResult:
    """The solution of an :class:`Assignment` after its last finished iteration.

    ``link_flow`` (passenger-car units) and ``link_cost`` (the links' travel
    times) are Series by link ID; ``class_flow`` a DataFrame of each class's
    vehicles by link ID; ``report`` a DataFrame with one row per iteration
    (iteration, relative_gap, average_excess_cost, step, seconds; the gap of
    a row is that of the solution the row's step made); ``total_travel_time``
    the vehicle time summed over links; ``objective`` the Beckmann objective
    (plus each class's fixed costs times its flows, times its pce).
    """

    def __init__(self, assignment: Assignment) -> None:
        self._assignment = assignment
        core = assignment._core
        links = pd.Index(assignment.network.link_ids, name="link")
        names = [c.name for c in assignment._classes]
        self.class_flow = pd.DataFrame({name: core.class_flow(c) for c, name in enumerate(names)}, index=links)
        pce = np.array([c.pce for c in assignment._classes])
        self.link_flow = pd.Series(self.class_flow.to_numpy() @ pce, index=links, name="flow")
        self.link_cost = pd.Series(core.link_time(), index=links, name="cost")
        self.report = pd.DataFrame(core.report())
        self.total_travel_time = float(self.class_flow.sum(axis=1).to_numpy() @ self.link_cost.to_numpy())
        self.objective = float(core.objective())
        self._selected = [
            (core.selected_flow(c), core.selected_demand(c)) if assignment._selects else None
            for c in range(len(names))
        ]

    @property
    def relative_gap(self) -> float:
        """The relative gap of this solution."""
        return float(self.report["relative_gap"].iloc[-1])

    @property
    def iterations(self) -> int:
        """The number of iterations run."""
        return int(self.report["iteration"].iloc[-1])

    def skim(self, also: Sequence[str] = (), demand_class: int | str = 0) -> pd.DataFrame:
        """Skims along the solution's shortest paths, between every pair of trip ends.

        Returns a DataFrame indexed by (origin, destination) with the
        class's generalized ``cost`` and, for each network weight named in
        ``also`` (such as ``"length"``), its sum along the same path.
        Unreachable pairs hold inf.
        """
        assignment = self._assignment
        c = self._class_position(demand_class)
        ends = assignment._trip_ends
        columns = assignment._core.skim(c, list(also), ends, ends, self.link_cost.to_numpy())
        ids = assignment.network.node_ids[ends]
        index = pd.MultiIndex.from_product([ids, ids], names=["origin", "destination"])
        return pd.DataFrame(dict(zip(["cost", *also], columns, strict=True)), index=index)

    def selected_flow(self, demand_class: int | str | None = None) -> pd.Series:
        """Link flows of the demand that uses a selected link (PCE, or one class's vehicles)."""
        assignment = self._assignment
        links = pd.Index(assignment.network.link_ids, name="link")
        if demand_class is not None:
            return pd.Series(self._selection(self._class_position(demand_class))[0], index=links, name="selected_flow")
        total = sum(c.pce * self._selection(i)[0] for i, c in enumerate(assignment._classes))
        return pd.Series(total, index=links, name="selected_flow")

    def selected_demand(self, demand_class: int | str = 0) -> pd.DataFrame:
        """The OD table (origin, destination, demand) of a class's demand that uses a selected link."""
        assignment = self._assignment
        c = self._class_position(demand_class)
        table = assignment._od_tables[c]
        node_ids = assignment.network.node_ids
        return pd.DataFrame(
            {
                "origin": node_ids[table["origin_index"].to_numpy()],
                "destination": node_ids[table["destination_index"].to_numpy()],
                "demand": self._selection(c)[1],
            }
        )

    def _selection(self, c: int) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]:
        selected = self._selected[c]
        if selected is None:
            raise ValueError("no select-link analysis: pass select_links= to the Assignment")
        return selected

    def _class_position(self, demand_class: int | str) -> int:
        names = [c.name for c in self._assignment._classes]
        if isinstance(demand_class, str):
            if demand_class not in names:
                raise KeyError(f"no demand class {demand_class!r}")
            return names.index(demand_class)
        position = int(demand_class)
        if not 0 <= position < len(names):
            raise IndexError(f"no demand class {demand_class}")
        return position

    def __repr__(self) -> str:
        return (
            f"<routelace.AssignmentResult: {self._assignment.algorithm}, {self.iterations} iterations, "
            f"relative gap {self.relative_gap:.3g}>"
        )
