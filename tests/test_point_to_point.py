"""Point-to-point queries (bidirectional search over the ID-keyed views): the
three messages, ties by node ID, fallbacks that honour attributes, centroids,
removals, node -1, negative weights, conversion, and SciPy as an oracle."""

import math

import networkx as nx
import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import dijkstra as scipy_dijkstra

from conftest import cast_error_named, link_weights, make_query_graph, random_edges, route_cost


def all_three(g, source, target, weight_name=""):
    """Runs the three methods and checks that they agree; returns (cost, path)."""
    cost = g.shortest_path_cost(source, target, weight_name)
    path = g.shortest_path_path(source, target, weight_name)
    both = g.shortest_path_all(source, target, weight_name)
    assert isinstance(both, tuple) and both == (cost, path)
    return both


METHODS = ["shortest_path_cost", "shortest_path_path", "shortest_path_all"]


class TestMessages:
    @pytest.mark.parametrize(
        "source, target, message",
        [
            (99, 1, "source node not in graph"),
            (1, 99, "target node not in graph"),
            (98, 99, "source node not in graph"),
            (3, 1, "not find path"),
            (2, 1, "not find path"),
        ],
    )
    @pytest.mark.parametrize("method", METHODS)
    def test_runtime_errors(self, length_chain, method, source, target, message):
        with pytest.raises(RuntimeError) as raised:
            getattr(length_chain, method)(source, target, "length")
        assert str(raised.value) == message

    def test_target_reachable_only_over_another_weight(self):
        # 'time' is a weight, but 2 -> 3 lacked it and never entered its views.
        g = make_query_graph([(1, 2, {"length": 1.0, "time": 1.0}), (2, 3, {"length": 1.0})])
        assert all_three(g, 1, 3, "length") == (2.0, [1, 2, 3])
        with pytest.raises(RuntimeError, match="^not find path$"):
            g.shortest_path_cost(1, 3, "time")

    @pytest.mark.parametrize("node", [1, 3])
    def test_source_equal_to_target(self, length_chain, node):
        assert all_three(length_chain, node, node, "length") == (0.0, [node])


def test_equal_cost_routes_resolve_by_node_id(tie_diamond):
    # The bidirectional heaps order by node ID (20 before 30); the index
    # search orders by index and so prefers 30.
    for _ in range(3):
        assert all_three(tie_diamond, 1, 4, "length") == (2.0, [1, 20, 4])
    assert tie_diamond.single_source_path(1, weight_name="length")[4] == [1, 30, 4]


class TestWeights:
    @pytest.fixture
    def toll_graph(self):
        """'toll' is first seen on the second link, so it is no weight; the
        ID-keyed fallback uses it where present and 1.0 elsewhere.

            1 --(no toll)--> 2 --toll 0.25--> 3
             \\_____________toll 5.0_________^
        """
        return make_query_graph(
            [
                (1, 2, {"length": 1.0}),
                (2, 3, {"length": 1.0, "toll": 0.25}),
                (1, 3, {"length": 1.0, "toll": 5.0}),
            ]
        )

    def test_fallback_honours_the_attribute_where_present(self, toll_graph):
        assert all_three(toll_graph, 1, 3, "toll") == (1.25, [1, 2, 3])
        # The index-based fallback counts links instead.
        assert toll_graph.single_source_cost(1, weight_name="toll")[3] == 1.0

    @pytest.mark.parametrize("weight_name", ["", "Length", "lenght"])
    def test_unknown_names_count_links(self, toll_graph, weight_name):
        assert all_three(toll_graph, 1, 3, weight_name) == (1.0, [1, 3])

    def test_registered_weight(self, toll_graph):
        assert all_three(toll_graph, 1, 3, b"length") == (1.0, [1, 3])


class TestCentroidsAndRemovals:
    def test_routes_pass_through_a_centroid(self, length_chain):
        length_chain.set_centroid(2)
        assert all_three(length_chain, 1, 3, "length") == (3.0, [1, 2, 3])
        with pytest.raises(RuntimeError, match="^source node not in graph$"):
            length_chain.shortest_path_cost(2, 3, "length")
        with pytest.raises(RuntimeError, match="^target node not in graph$"):
            length_chain.shortest_path_cost(1, 2, "length")

    def test_centroid_without_outgoing_links_stays_a_target(self, length_chain):
        length_chain.set_centroid(3)
        assert all_three(length_chain, 1, 3, "length") == (3.0, [1, 2, 3])

    def test_removing_the_last_outgoing_link_keeps_the_node_queryable(self, length_chain):
        # 1 -> 2 -> 3 with 2 -> 3 removed: 2 stays a node of the graph.
        length_chain.remove_edge(2, 3)
        assert all_three(length_chain, 1, 2, "length") == (1.0, [1, 2])
        with pytest.raises(RuntimeError, match="^not find path$"):
            length_chain.shortest_path_cost(2, 3, "length")


@pytest.mark.parametrize(
    "source, target, expected",
    [(5, 8, [5, -1, 7, 8]), (-1, 8, [-1, 7, 8]), (5, -1, [5, -1]), (-1, 7, [-1, 7])],
)
def test_node_minus_one_is_an_ordinary_node(minus_one_chain, source, target, expected):
    for weight_name in ["length", ""]:
        cost, path = all_three(minus_one_chain, source, target, weight_name)
        assert path == expected and cost == len(expected) - 1


class TestNegativeWeights:
    def test_registered_weight(self):
        g = make_query_graph([(1, 2, {"length": 1.0}), (2, 3, {"length": -2.0})])
        with pytest.raises(ValueError, match=r"negative weight -2 of 'length' on link 2 -> 3"):
            g.shortest_path_cost(1, 3, "length")

    def test_fallback_attribute(self):
        g = make_query_graph([(1, 2, {"length": 1.0}), (2, 3, {"length": 1.0, "toll": -1.5})])
        with pytest.raises(ValueError, match=r"negative weight -1\.5 of 'toll' on link 2 -> 3"):
            g.shortest_path_path(1, 3, "toll")
        assert g.shortest_path_cost(1, 3) == 2.0


class Hostile:
    def __index__(self):
        raise ZeroDivisionError("no index")


@pytest.mark.parametrize(
    "args, type_name",
    [
        ((1.0, 2), "float"),
        ((1, None), "NoneType"),
        ((1, 2, None), "NoneType"),
        ((1, 2, 3), "int"),
        ((2.5, None, None), "float"),
        ((1, -(2**31) - 1), "int"),
    ],
    ids=["source", "target", "weight", "weight-int", "first-wins", "range"],
)
@pytest.mark.parametrize("method", METHODS)
def test_refused_arguments(length_chain, method, args, type_name):
    with pytest.raises(RuntimeError) as raised:
        getattr(length_chain, method)(*args)
    assert str(raised.value) == cast_error_named(type_name)


def test_hostile_and_keyword_arguments(length_chain):
    with pytest.raises(RuntimeError, match="Hostile"):
        length_chain.shortest_path_cost(Hostile(), 2)
    assert length_chain.shortest_path_all(target=3, source=True, weight_name="length") == (3.0, [1, 2, 3])
    with pytest.raises(TypeError):
        length_chain.shortest_path_cost(1, 2, "length", 5.0)


@pytest.mark.parametrize("seed", range(3))
def test_costs_match_scipy_on_random_graphs(seed):
    ids, edges = random_edges(seed, node_count=70, link_count=180)
    g = make_query_graph(edges)
    weights = link_weights(edges)
    position = {node: i for i, node in enumerate(ids)}
    matrix = csr_matrix(
        (list(weights.values()), ([position[s] for s, _ in weights], [position[e] for _, e in weights])),
        shape=(len(ids), len(ids)),
    )
    dist = scipy_dijkstra(matrix, directed=True)
    # Every node that starts a link is a key of the ordinary link map, and so
    # is every node that ends one.
    nodes = list(dict.fromkeys(node for pair in weights for node in pair))
    rng = np.random.default_rng(seed)
    for source, target in rng.choice(nodes, size=(60, 2)):
        source, target = int(source), int(target)
        expected = dist[position[source], position[target]]
        if not np.isfinite(expected):
            with pytest.raises(RuntimeError, match="^not find path$"):
                g.shortest_path_cost(source, target, "length")
            continue
        cost, path = all_three(g, source, target, "length")
        assert cost == pytest.approx(expected, rel=1e-12)
        assert path[0] == source and path[-1] == target
        assert route_cost(weights, path) == pytest.approx(cost, rel=1e-12)
        assert g.single_source_cost(source, weight_name="length")[target] == pytest.approx(cost, rel=1e-12)


@settings(max_examples=80, deadline=None)
@given(
    links=st.lists(st.tuples(st.integers(0, 6), st.integers(0, 6), st.integers(0, 4)), min_size=1, max_size=20),
    pair=st.tuples(st.integers(0, 6), st.integers(0, 6)),
)
def test_matches_networkx_on_small_graphs(links, pair):
    edges = [(s, e, {"length": float(w)}) for s, e, w in links]
    g = make_query_graph(edges)
    weights = link_weights(edges)
    nxg = nx.DiGraph()
    nxg.add_weighted_edges_from(((s, e, w) for (s, e), w in weights.items()), weight="length")
    source, target = pair
    if source not in nxg or target not in nxg:
        with pytest.raises(RuntimeError, match="node not in graph"):
            g.shortest_path_cost(source, target, "length")
    elif not nx.has_path(nxg, source, target):
        with pytest.raises(RuntimeError, match="^not find path$"):
            g.shortest_path_cost(source, target, "length")
    else:
        cost, path = all_three(g, source, target, "length")
        assert cost == nx.shortest_path_length(nxg, source, target, weight="length")
        assert path[0] == source and path[-1] == target
        assert route_cost(weights, path) == cost
        assert math.isfinite(cost)
