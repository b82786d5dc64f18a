"""Network.from_networkx, from_osmnx and from_gdfs: the graphs are built by
hand in the shapes NetworkX, OSMnx and GeoPandas give, nothing is
downloaded, and the loaders only read them (osmnx is never imported)."""

import sys

import networkx as nx
import numpy as np
import pandas as pd
import pytest

import routelace
from routelace import Network

shapely = pytest.importorskip("shapely")

BIG = 2**40  # OSM node IDs passed 2^32 long ago


def link_table(network):
    """{link ID: (source, target, {weight: value})} of a network."""
    columns = {name: network.column(name).tolist() for name in network.weights}
    return {
        link: (u, v, {name: values[row] for name, values in columns.items()})
        for row, (link, u, v) in enumerate(zip(network.link_ids.tolist(), network.source.tolist(), network.target.tolist()))
    }


def test_digraph_keeps_ids_attributes_and_isolated_nodes():
    G = nx.DiGraph()
    G.add_nodes_from(["depot", "a", "b", "lonely"])
    G.add_edge("depot", "a", length=2.5, time=1, name="High St")
    G.add_edge("a", "b", length=1.0, time=2.0, name="Low St", toll=0.5)
    G.add_edge("b", "depot", length=4.0, time=3.5, name=None)
    network = Network.from_networkx(G)
    assert network.node_ids.tolist() == ["depot", "a", "b", "lonely"]
    # Real numbers on every edge are weights; text and partial attributes are not.
    assert network.weights == ["length", "time"]
    assert link_table(network) == {
        ("depot", "a"): ("depot", "a", {"length": 2.5, "time": 1.0}),
        ("a", "b"): ("a", "b", {"length": 1.0, "time": 2.0}),
        ("b", "depot"): ("b", "depot", {"length": 4.0, "time": 3.5}),
    }
    assert Network.from_networkx(G, weights=["time"]).weights == ["time"]


def test_multidigraph_keeps_parallel_links_and_64_bit_ids():
    G = nx.MultiDiGraph()
    G.add_edge(BIG + 1, BIG + 2, length=5.0)
    G.add_edge(BIG + 1, BIG + 2, length=3.0)
    G.add_edge(BIG + 1, BIG + 2, key="ferry", length=9.0)
    G.add_edge(BIG + 2, BIG + 1, length=1.0)
    network = Network.from_networkx(G)
    assert network.node_ids.dtype == np.int64
    assert link_table(network) == {
        (BIG + 1, BIG + 2, 0): (BIG + 1, BIG + 2, {"length": 5.0}),
        (BIG + 1, BIG + 2, 1): (BIG + 1, BIG + 2, {"length": 3.0}),
        (BIG + 1, BIG + 2, "ferry"): (BIG + 1, BIG + 2, {"length": 9.0}),
        (BIG + 2, BIG + 1, 0): (BIG + 2, BIG + 1, {"length": 1.0}),
    }


def test_networkx_coordinates_and_geometry():
    G = nx.DiGraph()
    G.add_node(1, x=0.0, y=0.0)
    G.add_node(2, x=3.0, y=4.0)
    G.add_edge(1, 2, length=5.0, geometry=shapely.LineString([(0, 0), (3, 0), (3, 4)]))
    G.add_edge(2, 1, length=5.0)
    network = Network.from_networkx(G)
    assert network.x.tolist() == [0.0, 3.0] and network.y.tolist() == [0.0, 4.0]
    coords, offsets = network.geometry
    assert offsets.tolist() == [0, 3, 5]
    assert coords.tolist() == [[0, 0], [3, 0], [3, 4], [3, 4], [0, 0]]


def hostile_graph():
    class NotAGraph:
        def is_directed(self):
            raise RuntimeError("hostile")

        def is_multigraph(self):
            return False

    return NotAGraph()


@pytest.mark.parametrize(
    "make, options, error, message",
    [
        (lambda: nx.Graph([(1, 2)]), {}, TypeError, r"undirected; pass G.to_directed\(\)"),
        (lambda: {1: [2]}, {}, TypeError, "expected a NetworkX DiGraph or MultiDiGraph, not dict"),
        (hostile_graph, {}, RuntimeError, "hostile"),
        (lambda: nx.DiGraph([(1, 2, {"length": 1.0}), (2, 3, {})]), {"weights": "length"}, ValueError,
         r"link \(2, 3\) has no weight 'length'"),
        (lambda: nx.DiGraph([(1, 2, {"length": "1.0"})]), {"weights": ["length"]}, ValueError,
         r"link \(1, 2\) has a non-numeric '1.0' as weight 'length'"),
        (lambda: nx.DiGraph([(1, 2, {"length": True})]), {"weights": ["length"]}, ValueError,
         "non-numeric True"),
        (lambda: nx.DiGraph([(1, 2, {"length": -1.0})]), {}, ValueError, "row 0"),
        (lambda: nx.DiGraph([(1, 2, {"length": float("nan")})]), {}, ValueError, "row 0"),
        (lambda: nx.DiGraph([(1.5, 2)]), {}, ValueError, "not an int or str ID"),
    ],
    ids=["undirected", "dict", "hostile", "missing-weight", "text-weight", "bool-weight", "negative",
         "nan", "float-node"],
)
def test_refused_networkx_graphs(make, options, error, message):
    with pytest.raises(error, match=message):
        Network.from_networkx(make(), **options)


def test_partial_coordinates_are_refused():
    G = nx.DiGraph([(1, 2, {"length": 1.0})])
    G.nodes[1]["x"] = G.nodes[1]["y"] = 0.0
    with pytest.raises(ValueError, match="node 2 has no numeric x and y"):
        Network.from_networkx(G)


# --- OSMnx ---------------------------------------------------------------------------


def osmnx_like(travel_times=True):
    """A MultiDiGraph as OSMnx builds it: OSM node IDs, x/y in degrees, a
    two-way street of two links with a curved geometry, a one-way street
    with a straight link (no geometry attribute), parallel links.

        A ==(curve)== B --> C
              \\_____________/   (second, longer B -> C link)
    """
    A, B, C = 2_294_031_710, 9_000_000_001, 25_000_000_000
    G = nx.MultiDiGraph(crs="epsg:4326", created_with="hand")
    G.add_node(A, x=1.50, y=42.50, street_count=1)
    G.add_node(B, x=1.51, y=42.50, street_count=3)
    G.add_node(C, x=1.52, y=42.51, street_count=2)
    curve = shapely.LineString([(1.50, 42.50), (1.505, 42.502), (1.51, 42.50)])
    common = {"osmid": 11, "highway": "residential", "oneway": False}
    G.add_edge(A, B, 0, length=900.0, geometry=curve, reversed=False, **common)
    G.add_edge(B, A, 0, length=900.0, geometry=shapely.LineString(curve.coords[::-1]), reversed=True, **common)
    G.add_edge(B, C, 0, osmid=12, highway="primary", oneway=True, length=1400.0)
    G.add_edge(B, C, 1, osmid=[13, 14], highway=["service", "track"], oneway=True, length=2100.0,
               geometry=shapely.LineString([(1.51, 42.50), (1.52, 42.50), (1.52, 42.51)]))
    if travel_times:
        for _, _, data in G.edges(data=True):
            data["speed_kph"] = 36.0
            data["travel_time"] = data["length"] / 10.0
    return G, (A, B, C)


def test_osmnx_graph_loads_ids_weights_coordinates_and_geometry():
    G, (A, B, C) = osmnx_like()
    network = Network.from_osmnx(G)
    assert "osmnx" not in sys.modules
    assert network.node_ids.tolist() == [A, B, C] and network.node_ids.dtype == np.int64
    assert network.weights == ["length", "travel_time"]
    assert link_table(network) == {
        (A, B, 0): (A, B, {"length": 900.0, "travel_time": 90.0}),
        (B, A, 0): (B, A, {"length": 900.0, "travel_time": 90.0}),
        (B, C, 0): (B, C, {"length": 1400.0, "travel_time": 140.0}),
        (B, C, 1): (B, C, {"length": 2100.0, "travel_time": 210.0}),
    }
    assert network.x.tolist() == [1.50, 1.51, 1.52] and network.y.tolist() == [42.50, 42.50, 42.51]
    coords, offsets = network.geometry
    lines = [coords[offsets[i] : offsets[i + 1]].tolist() for i in range(network.link_count)]
    assert lines[0] == list(map(list, G.edges[A, B, 0]["geometry"].coords))
    assert lines[2] == [[1.51, 42.50], [1.52, 42.51]]  # straight: OSMnx gave no geometry
    assert lines[3] == list(map(list, G.edges[B, C, 1]["geometry"].coords))


def test_osmnx_graph_without_travel_times_has_length_only():
    G, _ = osmnx_like(travel_times=False)
    assert Network.from_osmnx(G).weights == ["length"]


def test_refused_osmnx_graphs():
    G, (A, B, C) = osmnx_like()
    with pytest.raises(TypeError, match="an OSMnx graph is a MultiDiGraph"):
        Network.from_osmnx(nx.DiGraph(G))
    partial = G.copy()
    del partial.edges[B, C, 1]["travel_time"]
    with pytest.raises(ValueError, match=rf"link \({B}, {C}, 1\) has no weight 'travel_time'"):
        Network.from_osmnx(partial)
    no_length = G.copy()
    del no_length.edges[A, B, 0]["length"]
    with pytest.raises(ValueError, match=rf"link \({A}, {B}, 0\) has no weight 'length'"):
        Network.from_osmnx(no_length)
    bare = nx.MultiDiGraph([(1, 2, {"length": 1.0})])
    with pytest.raises(ValueError, match="has x and y on every node"):
        Network.from_osmnx(bare)
    bad_geometry = G.copy()
    bad_geometry.edges[B, C, 0]["geometry"] = shapely.Point(0, 0)
    with pytest.raises(ValueError, match="link 2: geometry must be a LineString, not a Point"):
        Network.from_osmnx(bad_geometry)


# --- GeoDataFrames -------------------------------------------------------------------


def gdfs_of(G):
    """(nodes, edges) GeoDataFrames laid out as osmnx.graph_to_gdfs gives
    them: nodes indexed by osmid, edges by (u, v, key), every edge with a
    geometry."""
    geopandas = pytest.importorskip("geopandas")
    node_rows = pd.DataFrame.from_dict(dict(G.nodes(data=True)), orient="index")
    node_rows.index.name = "osmid"
    nodes = geopandas.GeoDataFrame(node_rows, geometry=geopandas.points_from_xy(node_rows["x"], node_rows["y"]),
                                   crs=G.graph["crs"])
    rows = []
    for u, v, key, data in G.edges(keys=True, data=True):
        line = data.get("geometry") or shapely.LineString([(G.nodes[u]["x"], G.nodes[u]["y"]),
                                                           (G.nodes[v]["x"], G.nodes[v]["y"])])
        rows.append({"u": u, "v": v, "key": key, **data, "geometry": line})
    edges = geopandas.GeoDataFrame(rows, geometry="geometry", crs=G.graph["crs"]).set_index(["u", "v", "key"])
    return nodes, edges


def same_network(a, b):
    assert a.node_ids.tolist() == b.node_ids.tolist()
    assert link_table(a) == link_table(b)
    assert a.x.tolist() == b.x.tolist() and a.y.tolist() == b.y.tolist()
    for mine, theirs in zip(a.geometry, b.geometry):
        np.testing.assert_array_equal(mine, theirs)


def test_gdfs_load_as_the_graph_they_came_from():
    G, _ = osmnx_like()
    nodes, edges = gdfs_of(G)
    same_network(Network.from_gdfs(nodes, edges), Network.from_osmnx(G))
    # Coordinates from the point geometry alone, and a chosen weight.
    only_points = Network.from_gdfs(nodes.drop(columns=["x", "y"]), edges, weights=["travel_time"])
    assert only_points.weights == ["travel_time"]
    assert only_points.x.tolist() == [1.50, 1.51, 1.52]


def test_plain_frames_with_columns_and_wkt():
    nodes = pd.DataFrame({"x": [0.0, 1.0, 1.0], "y": [0.0, 0.0, 1.0]}, index=["a", "b", "c"])
    edges = pd.DataFrame({"u": ["a", "b"], "v": ["b", "c"], "length": [1.0, 1.0],
                          "geometry": ["LINESTRING (0 0, 0.5 -0.1, 1 0)", None]}, index=[10, 20])
    network = Network.from_gdfs(nodes, edges)
    assert network.link_ids.tolist() == [10, 20] and network.weights == ["length"]
    coords, offsets = network.geometry
    assert offsets.tolist() == [0, 3, 5]
    assert coords[3:].tolist() == [[1, 0], [1, 1]]
    with pytest.raises(KeyError, match="no column or index level 'u'"):
        Network.from_gdfs(nodes, edges.drop(columns="u"))
    with pytest.raises(KeyError, match="no column or index level 'time'"):
        Network.from_gdfs(nodes, edges, weights=["length", "time"])
    with pytest.raises(ValueError, match="node 'a': geometry must be a Point"):
        Network.from_gdfs(pd.DataFrame({"geometry": [None, None, None]}, index=["a", "b", "c"]), edges)


# --- NetworkX as the oracle -----------------------------------------------------------


def random_multidigraph(seed, id_kind):
    """A sparse random MultiDiGraph with parallel links, self-loops, ties
    (integer lengths) and nodes that reach nothing."""
    rng = np.random.default_rng(seed)
    count = 40
    names = {"int64": lambda i: BIG * 3 + i * 7919, "str": lambda i: f"n{i:03d}"}[id_kind]
    G = nx.MultiDiGraph()
    G.add_nodes_from(names(i) for i in range(count))
    for _ in range(110):
        u, v = rng.integers(0, count - 5, size=2)  # the last five nodes have no links
        G.add_edge(names(u), names(v), length=float(rng.integers(0, 9)), time=float(rng.integers(1, 5)))
    return G


@pytest.mark.parametrize("id_kind", ["int64", "str"])
@pytest.mark.parametrize("seed", [1, 2, 3])
def test_costs_and_routes_agree_with_networkx(seed, id_kind):
    G = random_multidigraph(seed, id_kind)
    network = Network.from_networkx(G)
    nodes = list(G.nodes)
    for weight in ("length", "time"):
        for origin in nodes[::7]:
            expected = nx.single_source_dijkstra_path_length(G, origin, weight=weight)
            found = network.costs([origin] * len(nodes), nodes, weight)
            assert dict(zip(nodes, found.tolist())) == {node: expected.get(node, np.inf) for node in nodes}
            for destination in nodes[3::9]:
                if destination not in expected:
                    with pytest.raises(routelace.NoPath):
                        network.route(origin, destination, weight)
                    continue
                route = network.route(origin, destination, weight)
                # Link by link: each link joins the route's consecutive nodes,
                # and the links' weights sum to the cost.
                assert route.cost == expected[destination]
                assert route.nodes[0] == origin and route.nodes[-1] == destination
                total = 0.0
                for (u, v, key), tail, head in zip(route.links.tolist(), route.nodes[:-1], route.nodes[1:]):
                    assert (u, v) == (tail, head)
                    total += G.edges[u, v, key][weight]
                assert total == route.cost


class HostileFloat(float):
    def __float__(self):
        raise RuntimeError("hostile float")


class HostileId(int):
    def __int__(self):
        raise RuntimeError("hostile id")

    __index__ = __int__

    def __hash__(self):
        return 1

    def __eq__(self, other):
        return self is other


class EdgesRaise:
    nodes = [1, 2]

    def is_directed(self):
        return True

    def is_multigraph(self):
        return False

    def edges(self, data=False):
        raise RuntimeError("hostile edges")


@pytest.mark.parametrize(
    "make, error, message",
    [
        (lambda: nx.DiGraph([(1, 2, {"length": HostileFloat(1.0)})]), RuntimeError, "hostile float"),
        (lambda: nx.DiGraph([(HostileId(1), HostileId(2), {"length": 1.0})]), RuntimeError, "hostile id"),
        (EdgesRaise, RuntimeError, "hostile edges"),
        (lambda: nx.DiGraph([(1, 2, {"length": 1.0, "geometry": "LINESTRING (0 0"})]), ValueError,
         "link 0: .* is not a WKT LINESTRING"),
    ],
    ids=["float", "node-id", "edges", "broken-wkt"],
)
def test_hostile_graphs_raise_and_nothing_crashes(make, error, message):
    with pytest.raises(error, match=message):
        Network.from_networkx(make())


def test_gdfs_must_be_frames():
    with pytest.raises(TypeError, match="edges must be a \\(Geo\\)DataFrame, not list"):
        Network.from_gdfs(pd.DataFrame(), [("a", "b")])
