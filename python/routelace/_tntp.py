"""Readers of the TransportationNetworks (TNTP) text format.

A network file holds metadata lines (``<NUMBER OF ZONES> 24``) up to
``<END OF METADATA>``, then one link a line, ``init_node term_node capacity
length free_flow_time b power speed toll link_type ;``. A trips file holds
``Origin o`` blocks of ``d : demand;`` entries; a flow file (a best-known
solution) has the columns ``From To Volume Cost``; a node file
``node X Y ;``. Lines starting with ``~`` are comments.

How the files' quirks are read:

- Nodes ``1 .. NUMBER OF ZONES`` are the trip ends (``TntpNetwork.zones``);
  nodes numbered below ``FIRST THRU NODE`` are also zones of the network, so
  that no route passes through them. Sioux Falls and Chicago Sketch give 1
  there: their zones may be passed through.
- An empty field reads as 0 (a missing toll or speed), with a TntpWarning.
- Zero free-flow times (zone connectors) are kept: those links cost only
  their fixed terms.
- A zone count in the trips file that differs from the network's gives a
  TntpWarning; the trips are read as they are.
"""

from __future__ import annotations

import re
import warnings
from dataclasses import dataclass
from os import PathLike
from pathlib import Path

import numpy as np
import pandas as pd

from routelace.network import Network

__all__ = ["TntpNetwork", "TntpWarning", "read_tntp", "read_tntp_flow"]

LINK_COLUMNS = ("from", "to", "capacity", "length", "free_flow_time", "b", "power", "speed", "toll", "link_type")
_METADATA = re.compile(r"<([^>]+)>\s*([^<\n]*)")
_TRIP = re.compile(r"(\d+)\s*:\s*([-+0-9.eE]+)")


class TntpWarning(UserWarning):
    """A TNTP file deviates from its format in a way that has a documented reading."""


@dataclass(frozen=True)
class TntpNetwork:
    """A TNTP network read by :func:`read_tntp`.

    ``network`` has link IDs ``0 .. n - 1`` in file order and the weights
    ``free_flow_time``, ``length`` and (when no toll is negative) ``toll``;
    ``links`` holds every column of the file, indexed by link ID; ``zones``
    the trip-end nodes; ``demand`` the long OD table (``origin``,
    ``destination``, ``demand``; pairs with zero demand left out) or None;
    ``metadata`` the network file's metadata lines.
    """

    network: Network
    links: pd.DataFrame
    zones: np.ndarray
    demand: pd.DataFrame | None
    metadata: dict[str, str]


def _split_metadata(text: str, path: str | PathLike[str]) -> tuple[dict[str, str], str]:
    head, marker, body = text.partition("<END OF METADATA>")
    if not marker:
        raise ValueError(f"{path}: no <END OF METADATA> line")
    metadata = {key.strip().upper(): value.strip() for key, value in _METADATA.findall(head)}
    return metadata, body


def _metadata_int(metadata: dict[str, str], key: str, path: str | PathLike[str]) -> int:
    try:
        return int(float(metadata[key].split()[0]))
    except (KeyError, ValueError, IndexError):
        raise ValueError(f"{path}: metadata <{key}> is missing or not a number") from None


def _data_lines(body: str) -> list[str]:
    return [line for line in (raw.strip() for raw in body.splitlines()) if line and not line.startswith("~")]


def _read_links(body: str, path: str | PathLike[str]) -> pd.DataFrame:
    rows = []
    empty_fields = 0
    for number, line in enumerate(_data_lines(body), start=1):
        fields = [field.strip() for field in line.rstrip(";").split("\t")] if "\t" in line else line.rstrip(";").split()
        fields = [field for field in fields if field != ";"]
        while fields and fields[0] == "":
            fields.pop(0)
        while fields and fields[-1] == "":
            fields.pop()
        if len(fields) < 2:
            raise ValueError(f"{path}: link line {number} has no end nodes: {line!r}")
        fields = fields[: len(LINK_COLUMNS)] + [""] * (len(LINK_COLUMNS) - len(fields))
        empty_fields += sum(1 for field in fields if field == "")
        try:
            rows.append([float(field) if field else 0.0 for field in fields])
        except ValueError:
            raise ValueError(f"{path}: link line {number} is not numeric: {line!r}") from None
    if empty_fields:
        warnings.warn(f"{path}: {empty_fields} empty link fields read as 0", TntpWarning, stacklevel=3)
    links = pd.DataFrame(rows, columns=list(LINK_COLUMNS))
    for name in ("from", "to", "link_type"):
        links[name] = links[name].astype(np.int64)
    links.index.name = "link"
    return links


def _read_trips(path: str | PathLike[str], zone_count: int) -> pd.DataFrame:
    metadata, body = _split_metadata(Path(path).read_text(), path)
    declared = metadata.get("NUMBER OF ZONES")
    if declared is not None and int(float(declared)) != zone_count:
        warnings.warn(
            f"{path}: {declared} zones in the trips file, {zone_count} in the network; trips read as given",
            TntpWarning,
            stacklevel=3,
        )
    origins, destinations, values = [], [], []
    for block in re.split(r"\bOrigin\b", body)[1:]:
        origin_text, _, entries = block.strip().partition("\n")
        origin = int(origin_text.split()[0])
        for destination, value in _TRIP.findall(entries):
            origins.append(origin)
            destinations.append(int(destination))
            values.append(float(value))
    demand = pd.DataFrame(
        {
            "origin": np.asarray(origins, dtype=np.int64),
            "destination": np.asarray(destinations, dtype=np.int64),
            "demand": np.asarray(values, dtype=np.float64),
        }
    )
    return demand[demand["demand"] != 0].reset_index(drop=True)


def _read_nodes(path: str | PathLike[str]) -> pd.DataFrame:
    rows = []
    for line in _data_lines(Path(path).read_text())[1:]:
        fields = line.rstrip(";").split()
        rows.append((int(fields[0]), float(fields[1]), float(fields[2])))
    return pd.DataFrame(rows, columns=["node", "x", "y"]).set_index("node")


def read_tntp(
    net: str | PathLike[str], trips: str | PathLike[str] | None = None, nodes: str | PathLike[str] | None = None
) -> TntpNetwork:
    """Read a TNTP network file, and optionally its trips and node files.

    Returns a :class:`TntpNetwork`: the :class:`~routelace.Network` (nodes
    below ``FIRST THRU NODE`` are zones that no route passes through; node
    coordinates from ``nodes``), the link table (capacity, length,
    free_flow_time, b, power, speed, toll, link_type by link ID), the
    trip-end zones ``1 .. NUMBER OF ZONES`` and the demand from ``trips``.
    Raises ValueError on malformed files; quirks with a documented reading
    give a :class:`TntpWarning`.
    """
    metadata, body = _split_metadata(Path(net).read_text(), net)
    zone_count = _metadata_int(metadata, "NUMBER OF ZONES", net)
    first_thru = _metadata_int(metadata, "FIRST THRU NODE", net)
    links = _read_links(body, net)
    declared_links = metadata.get("NUMBER OF LINKS")
    if declared_links is not None and int(float(declared_links)) != len(links):
        warnings.warn(f"{net}: {declared_links} links declared, {len(links)} read", TntpWarning, stacklevel=2)
    node_ids = np.unique(np.concatenate([links["from"].to_numpy(), links["to"].to_numpy()]))
    x = y = None
    if nodes is not None:
        table = _read_nodes(nodes)
        node_ids = np.union1d(node_ids, table.index.to_numpy())
        coordinates = table.reindex(node_ids)
        if coordinates.isna().any().any():
            raise ValueError(f"{nodes}: node {node_ids[coordinates['x'].isna().to_numpy()][0]} has no coordinates")
        x, y = coordinates["x"].to_numpy(), coordinates["y"].to_numpy()
    zones = np.arange(1, zone_count + 1, dtype=np.int64)
    missing = np.setdiff1d(zones, node_ids)
    if missing.size:
        raise ValueError(f"{net}: zone {missing[0]} is on no link")
    weights = {"free_flow_time": links["free_flow_time"].to_numpy(), "length": links["length"].to_numpy()}
    if (links["toll"] >= 0).all():
        weights["toll"] = links["toll"].to_numpy()
    network = Network.from_arrays(
        links["from"].to_numpy(),
        links["to"].to_numpy(),
        weights=weights,
        zones=node_ids[node_ids < first_thru],
        node_ids=node_ids,
        x=x,
        y=y,
    )
    demand = None if trips is None else _read_trips(trips, zone_count)
    return TntpNetwork(network=network, links=links, zones=zones, demand=demand, metadata=metadata)


def read_tntp_flow(path: str | PathLike[str]) -> pd.DataFrame:
    """Read a TNTP flow file (a best-known solution).

    Returns a DataFrame with the columns ``from``, ``to``, ``volume`` and
    ``cost``, one row per line of the file, in file order.
    """
    rows = []
    for line in _data_lines(Path(path).read_text()):
        fields = line.rstrip(";").split()
        if not fields or not fields[0].lstrip("-").isdigit():
            continue  # the header line
        rows.append((int(fields[0]), int(fields[1]), float(fields[2]), float(fields[3])))
    if not rows:
        raise ValueError(f"{path}: no flow lines")
    flow = pd.DataFrame(rows, columns=["from", "to", "volume", "cost"])
    flow["from"] = flow["from"].astype(np.int64)
    flow["to"] = flow["to"].astype(np.int64)
    return flow
