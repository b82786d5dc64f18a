"""Shortest paths on a small street network: one-to-all costs, a single
route, and the k shortest alternative routes.

    1 ---120 m--> 2 ---80 m--> 3
    |             |            |
  100 m         150 m        90 m
    v             v            v
    4 ---200 m--> 5 ---60 m--> 6

Every street is one-way here, drawn left to right and top to bottom; each
link also carries a travel time in seconds.

Run: python examples/shortest_paths.py
"""

import routelace


def build_network():
    g = routelace.GraphAlgorithmInterface()
    g.add_edges(
        [
            (1, 2, {"length": 120.0, "time": 9.0}),
            (2, 3, {"length": 80.0, "time": 6.0}),
            (1, 4, {"length": 100.0, "time": 12.0}),
            (2, 5, {"length": 150.0, "time": 11.0}),
            (3, 6, {"length": 90.0, "time": 7.0}),
            (4, 5, {"length": 200.0, "time": 14.0}),
            (5, 6, {"length": 60.0, "time": 5.0}),
        ]
    )
    return g


def main():
    g = build_network()

    # Cost from node 1 to every node it reaches, by length and by time.
    print("metres from 1:", g.single_source_cost(1, weight_name="length"))
    print("seconds from 1:", g.single_source_cost(1, weight_name="time"))
    # A cost bound keeps only what lies within it (inclusive).
    print("within 200 m of 1:", g.single_source_cost(1, cut_off=200.0, weight_name="length"))

    # One route between two nodes: its cost, its nodes, or both.
    cost, path = g.shortest_path_all(1, 6, weight_name="length")
    print(f"shortest route 1 -> 6: {path} ({cost:.0f} m)")

    # Up to three loop-free routes, cheapest first. The call also writes one
    # diagnostic number to standard output.
    for rank, route in enumerate(g.k_shortest_paths(1, 6, 3, weight_name="length"), start=1):
        print(f"route {rank}: {route}")


if __name__ == "__main__":
    main()
