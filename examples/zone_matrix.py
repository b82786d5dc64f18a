"""Zone-to-zone travel times on a small street network.

Zones (the areas trips start and end in) are joined to the streets by
connector links and declared centroids: routes may begin or end at a zone but
the searches do not cut through one. cost_matrix gives the zone-to-zone times
as a numpy array; path_dict_pairwise the street route of each zone pair.

    python examples/zone_matrix.py
"""

import pandas as pd

import routelace

# Streets: a grid of junctions 1..9, two-way, travel time in minutes.
#
#     1 --4-- 2 --4-- 3          zone 101 joins 1 and 4
#     |       |       |          zone 102 joins 6
#     2       3       6          zone 103 joins 8
#     |       |       |          (connectors: 1.5 minutes)
#     4 --3-- 5 --2-- 6
#     |       |       |
#     2       4       6
#     |       |       |
#     7 -2.5- 8 --5-- 9
STREETS = [
    (1, 2, 4.0), (2, 3, 4.0), (4, 5, 3.0), (5, 6, 2.0), (7, 8, 2.5), (8, 9, 5.0),
    (1, 4, 2.0), (4, 7, 2.0), (2, 5, 3.0), (5, 8, 4.0), (3, 6, 6.0), (6, 9, 6.0),
]
CONNECTORS = {101: [1, 4], 102: [6], 103: [8]}
CONNECTOR_TIME = 1.5


def build_network():
    """The street graph with its zones; returns (graph, zone IDs)."""
    g = routelace.GraphAlgorithmInterface()
    links = []
    for a, b, minutes in STREETS:
        links += [(a, b, {"time": minutes}), (b, a, {"time": minutes})]
    for zone, junctions in CONNECTORS.items():
        for junction in junctions:
            links += [(zone, junction, {"time": CONNECTOR_TIME}), (junction, zone, {"time": CONNECTOR_TIME})]
    g.add_edges(links)
    zones = list(CONNECTORS)
    g.set_centroids(zones)
    return g, zones


def main():
    g, zones = build_network()

    times = g.cost_matrix(zones, zones, weight_name="time")
    print("Zone-to-zone travel time (minutes):")
    print(pd.DataFrame(times, index=zones, columns=zones).to_string())

    pairs = [(o, d) for o in zones for d in zones if o != d]
    routes = g.path_dict_pairwise([o for o, _ in pairs], [d for _, d in pairs], weight_name="time")
    print("\nRoutes:")
    for (origin, destination), route in routes.items():
        minutes = times[zones.index(origin), zones.index(destination)]
        print(f"  {origin} -> {destination}: {' -> '.join(map(str, route))}  ({minutes:g} min)")


if __name__ == "__main__":
    main()
