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
    graph.add_edge(start, end, {"length": float(first["length"]), "time": float(first.get("time", 1.0))})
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


def main():
    links, nodes = network()
    build_and_edit(links)
    centroids(links)


if __name__ == "__main__":
    main()
