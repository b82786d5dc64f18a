"""Random networks for the Network tests, and an oracle that knows the
meaning of zones: a route may start or end at a zone but never pass one.

The oracle is NetworkX's Dijkstra on a simple DiGraph holding, per (tail,
head), the cheapest parallel link, with the links out of every zone except
the origin removed."""

import networkx as nx
import numpy as np

import routelace

BIG = 2**33


def random_network(seed, n=40, m=160, ids="int", zones=3, parallel=10, coordinates=True):
    """A network with parallel links, integer weights (many ties), zones and,
    as m is small against n * n, unreachable pairs. Returns the network and
    its columns."""
    rng = np.random.default_rng(seed)
    tail = rng.integers(0, n, m)
    head = rng.integers(0, n, m)
    # Repeat some rows as parallel links with their own weights.
    tail = np.concatenate([tail, tail[:parallel]])
    head = np.concatenate([head, head[:parallel]])
    length = rng.integers(0, 6, len(tail)).astype(float)
    time = rng.random(len(tail))
    node_ids = np.arange(n, dtype=np.int64) + BIG if ids == "int" else np.array([f"n{i}" for i in range(n)], dtype=object)
    zone_ids = node_ids[rng.choice(n, zones, replace=False)] if zones else []
    link_ids = np.arange(len(tail)) * 7 + BIG
    network = routelace.Network.from_arrays(
        node_ids[tail], node_ids[head], link_id=link_ids, weights={"length": length, "time": time},
        zones=zone_ids, node_ids=node_ids,
        x=rng.random(n) if coordinates else None, y=rng.random(n) if coordinates else None,
    )
    return network


def oracle_costs(network, origin, weight="length"):
    """Costs from origin to every node it reaches, by NetworkX."""
    zones = set(network.zones.tolist())
    graph = nx.DiGraph()
    graph.add_nodes_from(network.node_ids.tolist())
    for u, v, w in zip(network.source.tolist(), network.target.tolist(), network.column(weight).tolist()):
        if u in zones and u != origin:
            continue
        if not graph.has_edge(u, v) or graph[u][v]["w"] > w:
            graph.add_edge(u, v, w=w)
    return nx.single_source_dijkstra_path_length(graph, origin, weight="w")


def check_route(network, route, origin, destination, weight="length"):
    """The route is a chain of links from origin to destination whose weights sum to its cost."""
    frame = network.link_frame()
    assert route.nodes[0] == origin and route.nodes[-1] == destination
    assert len(route.nodes) == len(route.links) + 1
    rows = frame.loc[route.links]
    assert rows["source"].tolist() == route.nodes[:-1].tolist()
    assert rows["target"].tolist() == route.nodes[1:].tolist()
    assert np.isclose(rows[weight].sum(), route.cost)
    zones = set(network.zones.tolist())
    assert not zones & set(route.nodes[1:-1].tolist()), "a route passed through a zone"
