"""Match GPS traces to a road network with routelace.matching.

    python examples/map_matching.py

matches the real traces of the project's data folder when it is present and
a simulated drive on a generated street grid otherwise, and prints what each
trace was matched to. Copy ``network_of`` and the three lines of ``main``
that build the Matcher and match.
"""

from __future__ import annotations

import sys
from pathlib import Path

import numpy as np
import pandas as pd

import routelace
from routelace.matching import Matcher

sys.path.insert(0, str(Path(__file__).resolve().parent))
from network import DATA_DIR, build_graph, generate_road_network, haversine_m  # noqa: E402

DATA = DATA_DIR


def network_of(links, nodes):
    """A routelace.Network of a links table (from, to, length) and a nodes
    table (id, lon, lat); link IDs are the links' row positions."""
    return routelace.Network.from_arrays(
        links["from"], links["to"], weights={"length": links["length"]},
        node_ids=nodes["id"], x=nodes["lon"], y=nodes["lat"],
    )


def simulated_drive(links, nodes, seed=7, step_s=1.0, speed=12.0, noise=4.0):
    """A random shortest route on the network and its GPS trace: a point every
    ``step_s`` seconds at ``speed`` m/s with ``noise`` metres of error.
    Returns (route link rows, trace with lon, lat and time)."""
    rng = np.random.default_rng(seed)
    graph = build_graph(links)
    ids = nodes["id"].to_numpy()
    while True:
        origin, destination = (int(n) for n in rng.choice(ids, 2, replace=False))
        route = list(graph.shortest_path_path(origin, destination, weight_name="length"))
        if len(route) >= 15:
            break
    row_of = {pair: row for row, pair in enumerate(zip(links["from"], links["to"]))}
    route_rows = [row_of[pair] for pair in zip(route, route[1:])]
    at = nodes.set_index("id").loc[route]
    along = np.concatenate([[0.0], np.cumsum(haversine_m(at["lon"].to_numpy()[:-1], at["lat"].to_numpy()[:-1],
                                                          at["lon"].to_numpy()[1:], at["lat"].to_numpy()[1:]))])
    stops = np.arange(speed * step_s / 2, along[-1], speed * step_s)
    metres = 1.0 / 111_195.0
    lon = np.interp(stops, along, at["lon"]) + rng.normal(0, noise * metres / np.cos(np.radians(52.5)), len(stops))
    lat = np.interp(stops, along, at["lat"]) + rng.normal(0, noise * metres, len(stops))
    return route_rows, pd.DataFrame({"lon": lon, "lat": lat, "time": np.arange(len(stops)) * step_s})


def main():
    if (DATA / "osm-gh-issue70").is_dir():
        for folder_name in ("osm-gh-issue70", "osm-gh-issue13", "osm-andorra"):
            folder = DATA / folder_name
            links = pd.read_csv(folder / "links.csv.gz")
            info = pd.read_csv(folder / "link_info.csv.gz", keep_default_na=False)
            matcher = Matcher(network_of(links, pd.read_csv(folder / "nodes.csv.gz")))
            for csv in sorted((folder / "traces").glob("*.csv")):
                result = matcher.match(pd.read_csv(csv))
                names = [n for n in info["name"].to_numpy()[result.links] if n]
                streets = [n for k, n in enumerate(names) if k == 0 or names[k - 1] != n]
                print(f"{folder_name}/{csv.stem}: {len(result.points)} points, {len(result.links)} links, "
                      f"{result.length:.1f} m, {len(result.breaks)} breaks; streets: "
                      f"{' → '.join(streets) or '(unnamed)'}")
    links, nodes = generate_road_network(20, 20, seed=3)
    matcher = Matcher(network_of(links, nodes))
    route, trace = simulated_drive(links, nodes)
    result = matcher.match(trace)
    length = links["length"].to_numpy()
    covered = length[list(set(route) & set(result.links.tolist()))].sum() / length[route].sum()
    print(f"simulated drive: {len(trace)} points, {len(result.links)} matched links, "
          f"{len(result.breaks)} breaks, {covered:.1%} of the true route covered")
    return result


if __name__ == "__main__":
    main()
