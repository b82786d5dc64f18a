"""Loading networks: routelace's readers and loaders beside the work their
input already cost, in one run.

On dimacs-ny from the data folder (else a generated city grid):
  * read_dimacs on the challenge's .gr.gz/.co.gz files (two weights, IDs
    plus 2**33) and read_network_folder on the converted CSVs, beside
    pandas.read_csv of the same CSVs alone (the floor for any CSV loader);
  * Network.from_networkx on the MultiDiGraph of all links, beside
    networkx.from_pandas_edgelist building that graph;
  * Network.from_osmnx and from_gdfs on an OSMnx-shaped MultiDiGraph of
    osm-andorra (x/y, length, travel_time, LineStrings on every other link);
  * link geometry: to_coordinates on those LineStrings, vectorised by
    shapely and entry by entry.
Ratios above 1 mean routelace takes longer than the reference.

    python benchmarks/bench_loaders.py [--repeat 3]
"""

import argparse
import os
import time
from pathlib import Path

import networkx as nx
import numpy as np
import pandas as pd
import shapely

import routelace
from routelace import _geometry

DATA = Path(__file__).resolve().parents[1].parent / "shared" / "data"


def best(call, repeat):
    """(result, best wall time of repeat runs)."""
    times = []
    for _ in range(repeat):
        began = time.perf_counter()
        result = call()
        times.append(time.perf_counter() - began)
    return result, min(times)


def line(label, seconds, reference_label, reference, count, unit="links"):
    print(f"  {label:<44} {seconds:7.3f} s  {count / seconds / 1e6:6.2f} M {unit}/s   "
          f"{reference_label} {reference:7.3f} s   ratio {seconds / reference:5.2f}")


def bench_files(repeat):
    folder, original = DATA / "dimacs-ny", DATA / "dimacs-ny" / "original"
    if not (original / "USA-road-d.NY.gr.gz").is_file():
        print("files: dimacs-ny not in ../shared/data, skipped")
        return
    gr = {"length": original / "USA-road-d.NY.gr.gz", "time": original / "USA-road-t.NY.gr.gz"}
    net, dimacs = best(lambda: routelace.io.read_dimacs(gr, original / "USA-road-d.NY.co.gz", node_offset=2**33),
                       repeat)
    _, csv = best(lambda: (pd.read_csv(folder / "links.csv.gz"), pd.read_csv(folder / "nodes.csv.gz")), repeat)
    _, from_folder = best(lambda: routelace.io.read_network_folder(folder), repeat)
    print(f"files: dimacs-ny, {net.link_count:,} links, {net.node_count:,} nodes, best of {repeat}")
    line("read_dimacs (3 gzip files, 64-bit IDs)", dimacs, "pandas.read_csv of the CSVs", csv, net.link_count)
    line("read_network_folder (the CSVs)", from_folder, "pandas.read_csv of the CSVs", csv, net.link_count)


def bench_networkx(repeat):
    folder = DATA / "dimacs-ny"
    if not (folder / "links.csv.gz").is_file():
        print("networkx: dimacs-ny not in ../shared/data, skipped")
        return
    links = pd.read_csv(folder / "links.csv.gz")
    G, build = best(lambda: nx.from_pandas_edgelist(links, "from", "to", ["length", "time"],
                                                    create_using=nx.MultiDiGraph), 1)
    net, load = best(lambda: routelace.Network.from_networkx(G), repeat)
    print(f"networkx: dimacs-ny as a MultiDiGraph, {net.link_count:,} links")
    line("Network.from_networkx", load, "nx.from_pandas_edgelist", build, net.link_count)


def osmnx_shaped(folder):
    links = pd.read_csv(folder / "links.csv.gz")
    nodes = pd.read_csv(folder / "nodes.csv.gz")
    position = dict(zip(nodes["id"], zip(nodes["lon"], nodes["lat"])))
    G = nx.MultiDiGraph(crs="epsg:4326")
    for osm_id, (lon, lat) in zip(nodes["osm_id"], position.values()):
        G.add_node(int(osm_id), x=lon, y=lat, street_count=2)
    osm_of = dict(zip(nodes["id"], nodes["osm_id"]))
    for row, (u, v, length) in enumerate(zip(links["from"], links["to"], links["length"])):
        data = {"osmid": row, "highway": "residential", "oneway": False, "length": length,
                "travel_time": length / 10.0}
        if row % 2:
            (x0, y0), (x1, y1) = position[u], position[v]
            data["geometry"] = shapely.LineString([(x0, y0), ((x0 + x1) / 2, (y0 + y1) / 2 + 1e-5), (x1, y1)])
        G.add_edge(int(osm_of[u]), int(osm_of[v]), **data)
    return G


def bench_osmnx(repeat):
    folder = DATA / "osm-andorra"
    if not (folder / "nodes.csv.gz").is_file():
        print("osmnx: osm-andorra not in ../shared/data, skipped")
        return
    G = osmnx_shaped(folder)
    net, load = best(lambda: routelace.Network.from_osmnx(G), repeat)
    _, plain = best(lambda: routelace.Network.from_networkx(G, weights=["length", "travel_time"]), repeat)
    print(f"osmnx: osm-andorra shaped as OSMnx builds it, {net.link_count:,} links, half with LineStrings")
    line("Network.from_osmnx (geometry filled)", load, "from_networkx, same weights", plain, net.link_count)
    geopandas = optional_import("geopandas")
    if geopandas is not None:
        edges = nx.to_pandas_edgelist(G, source="u", target="v", edge_key="key").set_index(["u", "v", "key"])
        edges = geopandas.GeoDataFrame(edges, geometry="geometry")
        nodes = pd.DataFrame.from_dict(dict(G.nodes(data=True)), orient="index")
        _, gdfs = best(lambda: routelace.Network.from_gdfs(nodes, edges), repeat)
        line("Network.from_gdfs", gdfs, "from_osmnx", load, net.link_count)
    lines = [data.get("geometry") for _, _, data in G.edges(data=True)]
    _, vectorised = best(lambda: _geometry.to_coordinates(lines, len(lines)), repeat)
    _, plain = best(lambda: _geometry._from_entries(_geometry._entry_array(lines)), repeat)
    line("to_coordinates, shapely 2 vectorised", vectorised, "entry by entry", plain, len(lines))


def optional_import(name):
    try:
        return __import__(name)
    except ImportError:
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    print(f"load before: {os.getloadavg()[0]:.2f} (1 min), {os.cpu_count()} cores, routelace {routelace.__version__}")
    bench_files(args.repeat)
    bench_networkx(args.repeat)
    bench_osmnx(args.repeat)
    print(f"load after: {os.getloadavg()[0]:.2f} (1 min)")


if __name__ == "__main__":
    main()
