"""End-to-end tour of routelace, run by `make demo`.

Builds a road network (the Andorra extract from ../shared/data when present,
otherwise a generated city grid), edits it, queries it, and finishes with
HMM map matching of a GPS trace.
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import routelace  # noqa: E402
from network import build_graph, generate_road_network, load_network  # noqa: E402


def section(title):
    print(f"\n== {title}")


def network():
    loaded = load_network("osm-andorra")
    if loaded is not None:
        print("network: osm-andorra from ../shared/data")
        return loaded
    print("network: generated 30 x 40 city grid (../shared/data is absent)")
    return generate_road_network(30, 40, seed=1)


def build_and_edit(links):
    section("build, edit, inspect")
    graph = build_graph(links)
    print("built:", graph.get_graph_info())
    first = links.iloc[0]
    start, end = int(first["from"]), int(first["to"])
    print(f"link {start} -> {end}:", graph.get_link_info(start, end))
    print(f"node {start}:", graph.get_node_info(start))
    graph.remove_edge(start, end)
    print(f"after remove_edge({start}, {end}):", graph.get_graph_info(),
          graph.get_link_info(start, end))
    attributes = {name: float(first[name]) for name in links.columns if name not in ("from", "to")}
    graph.add_edge(start, end, attributes)
    print("added back:", graph.get_link_info(start, end))
    print("unknown node:", graph.get_node_info(-123456))
    return graph


def centroids(links):
    section("centroids")
    graph = routelace.GraphAlgorithmInterface()
    graph.add_edges([(1, 2, {"length": 1.0}), (2, 3, {"length": 2.0})])
    graph.set_centroid(2)
    graph.set_centroid(2)  # prints a warning: already a centroid
    print("after set_centroid(2):", graph.get_graph_info(), graph.get_link_info(1, 2),
          graph.get_node_info(2))


def shortest_paths(graph, links):
    section("one-to-all costs, a shortest path, k shortest paths")
    import numpy as np

    rng = np.random.default_rng(3)
    origin, destination = (int(n) for n in rng.choice(links["from"].unique(), 2, replace=False))
    costs = graph.single_source_cost(origin, weight_name="length")
    far = max(costs, key=costs.get)
    print(f"from {origin}: {len(costs)} nodes reached, farthest {far} at {costs[far]:.0f} m")
    near = graph.single_source_cost(origin, cut_off=500.0, weight_name="length")
    print(f"within 500 m of {origin}: {len(near)} nodes")
    try:
        cost, path = graph.shortest_path_all(origin, destination, "length")
    except RuntimeError as error:  # "not find path": the two are not connected
        print(f"{origin} -> {destination}: {error}")
        return
    print(f"shortest {origin} -> {destination}: {cost:.0f} m over {len(path)} nodes")
    # k_shortest_paths also writes one diagnostic number on standard output.
    routes = graph.k_shortest_paths(origin, destination, 3, "length")
    for rank, route in enumerate(routes, start=1):
        length = sum(graph.get_link_info(a, b)["length"] for a, b in zip(route, route[1:]))
        print(f"  route {rank}: {length:.0f} m over {len(route)} nodes")


def numpy_in_and_out(links):
    section("numpy in and out")
    import numpy as np

    graph = routelace.GraphAlgorithmInterface()
    graph.add_edges_from_frame(links)  # every other numeric column is an attribute
    origin = int(links["from"].iloc[0])
    costs = graph.single_source_cost_array(origin, weight_name="length")  # aligned with node_ids()
    reached = np.isfinite(costs)
    nearest = np.argsort(np.where(reached, costs, np.inf))[1:4]
    print(f"loaded {graph.get_graph_info()}; from {origin}: {reached.sum()} nodes reached, "
          f"nearest {graph.node_ids()[nearest].tolist()}")
    print(graph.edges_frame().head(3).to_string(index=False))


def zone_matrix(graph, links):
    section("zone-to-zone cost matrix and path dictionary")
    import numpy as np
    import pandas as pd

    rng = np.random.default_rng(5)
    junctions = rng.choice(np.unique(links["from"].to_numpy()), size=4, replace=False)
    zones = []
    zone_base = int(max(links["from"].max(), links["to"].max())) + 1000
    for offset, junction in enumerate(junctions.tolist()):
        zone = zone_base + offset
        graph.add_edges([(zone, junction, {"length": 50.0}), (junction, zone, {"length": 50.0})])
        zones.append(zone)
    graph.set_centroids(zones)
    matrix = graph.cost_matrix(zones, zones, weight_name="length", num_thread=2)
    print("zone-to-zone length (m):")
    print(pd.DataFrame(matrix, index=zones, columns=zones).round(1).to_string())
    paths = graph.path_dict(junctions[:2].tolist(), junctions[2:].tolist(), weight_name="length")
    for (start, end), path in paths.items():
        print(f"  {start} -> {end}: {len(path)} nodes, {' -> '.join(map(str, path[:4]))} ...")


def hierarchy(graph, links):
    section("contraction hierarchy: a zone table in milliseconds")
    import time

    import numpy as np

    start = time.perf_counter()
    h = graph.contraction_hierarchy("length", num_thread=2)
    print(f"built for {len(h.node_ids):,} nodes in {time.perf_counter() - start:.2f} s")
    rng = np.random.default_rng(9)
    zones = rng.choice(np.unique(links["from"].to_numpy()), size=40, replace=False)
    start = time.perf_counter()
    table = h.cost_matrix(zones, zones, num_thread=2)
    fast = time.perf_counter() - start
    start = time.perf_counter()
    expected = graph.cost_matrix(zones.tolist(), zones.tolist(), weight_name="length", num_thread=2)
    slow = time.perf_counter() - start
    same = np.allclose(table, expected, rtol=1e-9)
    print(f"40 x 40 table: hierarchy {fast * 1e3:.1f} ms, cost_matrix {slow * 1e3:.1f} ms, same cells: {same}")
    cost, route = h.shortest_path(int(zones[0]), int(zones[1]))
    print(f"{zones[0]} -> {zones[1]}: {cost:.0f} m over {len(route)} nodes")


def map_matching():
    section("map matching a GPS trace")
    import map_matching as matcher

    matcher.main()


def main():
    links, nodes = network()
    graph = build_and_edit(links)
    centroids(links)
    shortest_paths(graph, links)
    numpy_in_and_out(links)
    zone_matrix(graph, links)
    hierarchy(graph, links)
    map_matching()


if __name__ == "__main__":
    main()
