"""Road networks for the examples: load one of the shared data sets, or make a
small grid-like city, and load its links into a routelace graph.

    links, nodes = generate_road_network(20, 30, seed=1)
    graph = build_graph(links)
    graph.single_source_cost(0, weight_name="time")
"""

import os
from pathlib import Path

import numpy as np
import pandas as pd

import routelace

# <repo>/examples/network.py -> <repo>/../shared/data, unless ROUTELACE_DATA
# names another folder. The one place the examples, the tests and the
# benchmarks learn where the shared data sets are.
DATA_DIR = Path(os.environ.get("ROUTELACE_DATA") or Path(__file__).resolve().parent.parent.parent / "shared" / "data")

EARTH_RADIUS_M = 6_371_008.8
ARTERIAL_EVERY = 5  # every fifth row and column is a two-way arterial
ARTERIAL_SPEED, LOCAL_SPEED = 50 / 3.6, 30 / 3.6  # metres per second


def load_network(name):
    """(links, nodes) of a shared data set as DataFrames, or None when absent.

    links has from, to, length (and time where the source has it); nodes has
    id, lon, lat, or is None when the set has no coordinates.
    """
    folder = DATA_DIR / name
    if not (folder / "links.csv.gz").is_file():
        return None
    links = pd.read_csv(folder / "links.csv.gz")
    nodes_file = folder / "nodes.csv.gz"
    nodes = pd.read_csv(nodes_file) if nodes_file.is_file() else None
    return links, nodes


def load_links(name, columns=None):
    """The links of a shared data set as a DataFrame (only `columns` when
    given, e.g. ["from", "to", "length"]), or None when the set is absent."""
    path = DATA_DIR / name / "links.csv.gz"
    return pd.read_csv(path, usecols=columns) if path.is_file() else None


def data_sets():
    """Names of the shared data sets that have links, in name order."""
    if not DATA_DIR.is_dir():
        return []
    return [folder.name for folder in sorted(DATA_DIR.iterdir()) if (folder / "links.csv.gz").is_file()]


def haversine_m(lon1, lat1, lon2, lat2):
    """Great-circle distance in metres (numpy arrays or scalars)."""
    lon1, lat1, lon2, lat2 = map(np.radians, (lon1, lat1, lon2, lat2))
    a = np.sin((lat2 - lat1) / 2) ** 2 + np.cos(lat1) * np.cos(lat2) * np.sin((lon2 - lon1) / 2) ** 2
    return 2 * EARTH_RADIUS_M * np.arcsin(np.sqrt(a))


def generate_road_network(rows, cols, seed=0):
    """A rows x cols street grid around a city centre, as (links, nodes).

    Every fifth row and column (and the last ones) is a two-way arterial. The
    local streets between them run along whole blocks, so each stretch joins
    two arterials: some rows are one-way, some cross streets are missing, and
    a few blocks (parks) have no streets inside at all. The network is
    strongly connected. Node IDs are row * cols + col; length is in metres,
    time in seconds.
    """
    rng = np.random.default_rng(seed)
    row, col = np.divmod(np.arange(rows * cols), cols)
    lon = 13.40 + col * 0.0014 + rng.normal(0, 0.00012, rows * cols)
    lat = 52.50 + row * 0.0009 + rng.normal(0, 0.00008, rows * cols)

    arterial_row = (np.arange(rows) % ARTERIAL_EVERY == 0) | (np.arange(rows) == rows - 1)
    arterial_col = (np.arange(cols) % ARTERIAL_EVERY == 0) | (np.arange(cols) == cols - 1)
    # Parks: the inner nodes of some blocks between arterials disappear.
    block = (row // ARTERIAL_EVERY) * (cols // ARTERIAL_EVERY + 1) + col // ARTERIAL_EVERY
    park_blocks = rng.random(block.max() + 1) < 0.08
    kept = arterial_row[row] | arterial_col[col] | ~park_blocks[block]

    # Street segments: along rows (east) and along columns (north).
    east = np.flatnonzero(col < cols - 1)
    north = np.flatnonzero(row < rows - 1)
    tails = np.concatenate([east, north])
    heads = np.concatenate([east + 1, north + cols])
    along_row = np.arange(tails.size) < east.size
    arterial = np.where(along_row, arterial_row[row[tails]], arterial_col[col[tails]])
    present = kept[tails] & kept[heads]
    present &= arterial | along_row | (rng.random(tails.size) > 0.15)  # missing cross streets

    # A local row is either two-way, one-way east or one-way west, as a whole.
    row_mode = rng.choice(3, size=rows, p=[0.6, 0.2, 0.2])
    mode = np.where(along_row & ~arterial, row_mode[row[tails]], 0)
    forward = present & (mode != 2)
    backward = present & (mode != 1)

    from_ids = np.concatenate([tails[forward], heads[backward]])
    to_ids = np.concatenate([heads[forward], tails[backward]])
    is_arterial = np.concatenate([arterial[forward], arterial[backward]])
    length = haversine_m(lon[from_ids], lat[from_ids], lon[to_ids], lat[to_ids])
    time = length / np.where(is_arterial, ARTERIAL_SPEED, LOCAL_SPEED)

    links = pd.DataFrame({"from": from_ids, "to": to_ids, "length": length.round(2), "time": time.round(2)})
    links = links.sort_values(["from", "to"], ignore_index=True)
    nodes = pd.DataFrame({"id": np.flatnonzero(kept), "lon": lon[kept], "lat": lat[kept]})
    return links, nodes


def build_graph(links, cls=routelace.GraphAlgorithmInterface):
    """A new graph of class cls holding links; every column besides from and
    to becomes a link attribute (and so a weight)."""
    names = [name for name in links.columns if name not in ("from", "to")]
    attributes = [dict(zip(names, values)) for values in zip(*(links[n].tolist() for n in names))]
    graph = cls()
    graph.add_edges(list(zip(links["from"].tolist(), links["to"].tolist(), attributes)))
    return graph
