"""Static traffic assignment: Sioux Falls from ../shared/data when it is
there (compared with its best-known flows), otherwise a generated city grid
with zone connectors and a gravity demand.

Usage: python examples/assignment.py [--generated] [--figure loaded.png]
"""

import argparse
from pathlib import Path

import numpy as np
import pandas as pd

import routelace
from routelace.assignment import Assignment
from routelace.io import read_tntp, read_tntp_flow

SIOUX_FALLS = Path(__file__).resolve().parents[1].parent / "shared" / "data" / "tntp" / "SiouxFalls" / "SiouxFalls"


def generated(side=12, zones=10, seed=1):
    """A two-way grid, zones tied to random grid nodes, a gravity demand."""
    rng = np.random.default_rng(seed)
    tails, heads = [], []
    for r in range(side):
        for c in range(side):
            for dr, dc in ((0, 1), (1, 0)):
                if r + dr < side and c + dc < side:
                    u, v = r * side + c, (r + dr) * side + c + dc
                    tails += [u, v]
                    heads += [v, u]
    anchors = rng.choice(side * side, zones, replace=False)
    zone_ids = [1000 + z for z in range(zones)]
    for zone, node in zip(zone_ids, anchors):
        tails += [zone, int(node)]
        heads += [int(node), zone]
    network = routelace.Network.from_arrays(tails, heads, zones=zone_ids)
    coordinates = {v: (float(v % side), float(v // side)) for v in range(side * side)}
    coordinates.update({zone: (node % side + 0.3, node // side + 0.3) for zone, node in zip(zone_ids, anchors)})
    ends = pd.DataFrame({"from": tails, "to": heads})
    where = np.c_[anchors % side, anchors // side]
    distance = np.hypot(*(where[:, None, :] - where[None, :, :]).transpose(2, 0, 1)) + 1.0
    demand = pd.DataFrame(
        [(zone_ids[o], zone_ids[d], 4000.0 / distance[o, d] ** 2) for o in range(zones) for d in range(zones) if o != d],
        columns=["origin", "destination", "demand"],
    )
    links = len(tails)
    return network, demand, rng.uniform(300, 900, links), rng.uniform(1.0, 3.0, links), zone_ids, ends, coordinates


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--generated", action="store_true", help="use the generated grid even if the data is there")
    parser.add_argument("--figure", type=Path, help="draw the loaded network into this PNG")
    args = parser.parse_args(argv)
    best = None
    if Path(f"{SIOUX_FALLS}_net.tntp").exists() and not args.generated:
        data = read_tntp(f"{SIOUX_FALLS}_net.tntp", f"{SIOUX_FALLS}_trips.tntp", f"{SIOUX_FALLS}_node.tntp")
        network, demand, zones = data.network, data.demand, data.zones
        capacity, free_flow_time = data.links["capacity"], data.links["free_flow_time"]
        best = data.links[["from", "to"]].merge(read_tntp_flow(f"{SIOUX_FALLS}_flow.tntp"), on=["from", "to"])
        ends = data.links[["from", "to"]]
        nodes = pd.read_csv(f"{SIOUX_FALLS}_node.tntp", sep=r"\s+", usecols=[0, 1, 2])
        coordinates = {int(n): (float(px), float(py)) for n, px, py in nodes.itertuples(index=False)}
        print("assignment: Sioux Falls from ../shared/data")
    else:
        network, demand, capacity, free_flow_time, zones, ends, coordinates = generated()
        print("assignment: generated 12 x 12 grid with 10 zones")
    result = Assignment(network, demand, capacity=capacity, free_flow_time=free_flow_time, trip_ends=zones,
                        algorithm="bfw", rgap=1e-4).run()
    print(result)
    print(result.report.tail(3).to_string(index=False))
    print(f"total travel time {result.total_travel_time:.6g}, objective {result.objective:.10g}")
    bush = Assignment(network, demand, capacity=capacity, free_flow_time=free_flow_time, trip_ends=zones,
                      algorithm="bush", rgap=1e-10, max_iter=2000).run()
    print(bush)
    if best is not None:
        loaded = best["volume"].to_numpy() >= 1
        difference = np.abs(bush.link_flow.to_numpy() - best["volume"].to_numpy())[loaded] / best["volume"][loaded]
        print(f"bush flows against the best-known: largest relative difference {difference.max():.2e}")
    skim = bush.skim()
    print("skim, first pairs:\n", skim.head(3).to_string())
    if args.figure is not None:
        draw(ends, coordinates, bush.link_flow.to_numpy(), args.figure)
        print("figure:", args.figure)
    return bush


def draw(ends, coordinates, flow, path):
    """Links as segments between their end nodes, wider with more flow.

    ``ends`` holds the columns ``from`` and ``to`` in link order,
    ``coordinates`` maps a node ID to its (x, y)."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.collections import LineCollection

    segments = [[coordinates[t], coordinates[h]] for t, h in zip(ends["from"], ends["to"], strict=True)]
    figure, axes = plt.subplots(figsize=(6, 6))
    axes.add_collection(LineCollection(segments, linewidths=0.3 + 5 * flow / flow.max(), colors="tab:red"))
    axes.autoscale()
    axes.set_aspect("equal")
    axes.set_title("loaded network (width: flow)")
    figure.savefig(path, dpi=120)
    plt.close(figure)


if __name__ == "__main__":
    main()
