"""The peers of bench_matcher.py, run in their own environments (.venv-peers:
mappymatch needs pandas < 3; .venv-fastmm: fastmm's wheels need Python 3.12). Matches the given Kubicka tracks as recorded
and thinned to every 10th and 30th point, and prints JSON to standard output:
{"<track>/<step>": {"links": [link rows], "points": n, "seconds": s} or
{"error": text}}. Only the match call is timed; a match that runs longer than
--budget seconds is stopped and reported as an error.

    .venv-peers/bin/python benchmarks/matcher_peers.py {leuven,mappymatch,fastmm} [--budget S] TRACK...
"""

from __future__ import annotations

import argparse
import json
import os
import signal
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd

DATA = Path(__file__).resolve().parents[1] / ".." / "shared" / "data" / "kubicka-sample"
STEPS = (1, 10, 30)


class OverBudget(Exception):
    pass


def load(track):
    folder = DATA / track
    links = pd.read_csv(folder / "links.csv.gz")
    nodes = pd.read_csv(folder / "nodes.csv.gz")
    trace = pd.read_csv(folder / "traces" / f"{track}.csv")
    return links, nodes, trace


def leuven(links, nodes):
    """LeuvenMapMatching's DistanceMatcher with the settings of its own
    documentation example, but max_dist_init 200 m (with 50 m it finds no
    start on these tracks); returns match(trace) -> link rows."""
    from leuvenmapmatching.map.inmem import InMemMap
    from leuvenmapmatching.matcher.distance import DistanceMatcher

    graph = InMemMap("track", use_latlon=True, use_rtree=False, index_edges=True)
    for node_id, lon, lat in zip(nodes["id"].tolist(), nodes["lon"].tolist(), nodes["lat"].tolist()):
        graph.add_node(node_id, (lat, lon))
    row_of = {}
    for row, (u, v) in enumerate(zip(links["from"].tolist(), links["to"].tolist())):
        if u != v and (u, v) not in row_of:
            graph.add_edge(u, v)
            row_of[(u, v)] = row

    def match(trace):
        matcher = DistanceMatcher(graph, max_dist=200, max_dist_init=200, min_prob_norm=0.001,
                                  non_emitting_length_factor=0.75, obs_noise=50, obs_noise_ne=75,
                                  dist_noise=50, non_emitting_states=True, max_lattice_width=5)
        matcher.match(list(zip(trace["lat"].tolist(), trace["lon"].tolist())))
        path = matcher.path_pred_onlynodes
        return [row_of[pair] for pair in zip(path, path[1:]) if pair in row_of]

    return match


def mappymatch(links, nodes):
    """mappymatch's LCSSMatcher on an NxMap of the track's network; returns
    match(trace) -> link rows."""
    import networkx as nx
    from mappymatch.constructs.trace import Trace
    from mappymatch.maps.nx.nx_map import NxMap
    from mappymatch.matchers.lcss.lcss import LCSSMatcher
    from mappymatch.utils.crs import XY_CRS
    from pyproj import Transformer
    from shapely.geometry import LineString

    to_xy = Transformer.from_crs("EPSG:4326", XY_CRS, always_xy=True)
    x, y = to_xy.transform(nodes["lon"].to_numpy(), nodes["lat"].to_numpy())
    at = dict(zip(nodes["id"].tolist(), zip(x, y)))
    graph = nx.MultiDiGraph()
    graph.graph["crs"] = XY_CRS
    for row, (u, v, length) in enumerate(zip(links["from"].tolist(), links["to"].tolist(), links["length"].tolist())):
        if u == v:
            continue
        graph.add_edge(u, v, key=row, geometry=LineString([at[u], at[v]]), kilometers=length / 1000.0,
                       minutes=length / 1000.0)
    matcher = LCSSMatcher(NxMap(graph))

    def match(trace):
        result = matcher.match_trace(Trace.from_dataframe(trace, lat_column="lat", lon_column="lon", xy=True))
        return [int(road.road_id.key) for road in (result.path or [])]

    return match


def fastmm(links, nodes):
    """fastmm (a packaging of FMM) in SHORTEST mode on straight links in a
    local metric frame (it measures in coordinate units); its routing table
    (UBODT) reaches 1.5 km (3 km made files of gigabytes), is cached under
    /tmp and built outside the timing. Settings from its documentation's
    typical values: 8 candidates within 50 m, GPS error 10 m. Returns
    match(trace) -> link rows."""
    import fastmm as fm

    lat0 = float(nodes["lat"].mean())
    lon0 = float(nodes["lon"].mean())
    scale = 6371008.8 * np.pi / 180.0

    def xy(lon, lat):
        return (np.asarray(lon) - lon0) * scale * np.cos(np.radians(lat0)), (np.asarray(lat) - lat0) * scale

    x, y = xy(nodes["lon"].to_numpy(), nodes["lat"].to_numpy())
    at = dict(zip(nodes["id"].tolist(), zip(x.tolist(), y.tolist())))
    network = fm.Network()
    for row, (u, v) in enumerate(zip(links["from"].tolist(), links["to"].tolist())):
        if u != v:
            network.add_edge(row, u, v, [at[u], at[v]])
    network.finalize()
    matcher = fm.FastMapMatch(network, fm.TransitionMode.SHORTEST, max_distance_between_candidates=1500.0,
                              cache_dir="/tmp/routelace-fastmm-ubodt")

    def match(trace, network=network):  # the matcher does not keep its network alive
        tx, ty = xy(trace["lon"].to_numpy(), trace["lat"].to_numpy())
        if "time" in trace:
            trajectory = fm.Trajectory.from_xyt_tuples(list(zip(tx.tolist(), ty.tolist(), trace["time"].tolist())))
        else:
            trajectory = fm.Trajectory.from_xy_tuples(list(zip(tx.tolist(), ty.tolist())))
        result = matcher.match(trajectory, max_candidates=8, candidate_search_radius=50.0, gps_error=10.0)
        rows = []
        for part in result.subtrajectories:
            for segment in part.segments:
                for edge in segment.edges:
                    if not rows or rows[-1] != edge.edge_id:
                        rows.append(int(edge.edge_id))
        return rows

    return match


PEERS = {"leuven": leuven, "mappymatch": mappymatch, "fastmm": fastmm}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("peer", choices=sorted(PEERS))
    parser.add_argument("tracks", nargs="+")
    parser.add_argument("--budget", type=float, default=60.0)
    args = parser.parse_args()

    def stop(signum, frame):
        raise OverBudget(f"over the budget of {args.budget:.0f} s")

    signal.signal(signal.SIGALRM, stop)
    # Native peers log to standard output (fastmm's spdlog lines): the JSON
    # keeps the real one, and their writes go to /dev/null.
    result_stream = os.fdopen(os.dup(1), "w")
    sys.stdout.flush()
    os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
    out = {}
    for track in args.tracks:
        links, nodes, trace = load(track)
        match = PEERS[args.peer](links, nodes)
        for step in STEPS:
            thinned = trace.iloc[::step].reset_index(drop=True)
            signal.setitimer(signal.ITIMER_REAL, args.budget)
            began = time.perf_counter()
            try:
                rows = match(thinned)
                out[f"{track}/{step}"] = {"links": rows, "points": len(thinned),
                                          "seconds": time.perf_counter() - began}
            except Exception as error:  # a peer's failure is reported, not fatal
                out[f"{track}/{step}"] = {"error": f"{type(error).__name__}: {error}"}
            finally:
                signal.setitimer(signal.ITIMER_REAL, 0)
        print(f"{args.peer} {track} done", file=sys.stderr, flush=True)
    json.dump(out, result_stream)
    result_stream.flush()
    return 0


if __name__ == "__main__":
    np.seterr(all="ignore")
    sys.exit(main())
