"""k shortest loopless paths (Yen's algorithm): candidate order and duplicate
refusal, the number printed on every call, the edge cases of num, centroids,
node -1, negative weights, conversion, and NetworkX as an oracle."""

import itertools

import networkx as nx
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from conftest import cast_error_named, link_weights, make_query_graph, random_edges, route_cost


@pytest.fixture
def lex_graph():
    """Three routes 1 -> 4; the two alternatives both cost 4.0.

        1 --1.0--> 2 --1.0--> 3 --1.0--> 4
        |          |                     ^ ^
        |          +--1.5--> 5 ---1.5----+ |
        +--2.0--> 9 ---------2.0-----------+

    The spur at 1 finds [1, 9, 4] before the spur at 2 finds [1, 2, 5, 4];
    the latter is smaller as a sequence and so is accepted first. The second
    pass finds [1, 9, 4] again while it is still queued.
    """
    return make_query_graph(
        [
            (1, 2, {"length": 1.0}),
            (2, 3, {"length": 1.0}),
            (3, 4, {"length": 1.0}),
            (1, 9, {"length": 2.0}),
            (9, 4, {"length": 2.0}),
            (2, 5, {"length": 1.5}),
            (5, 4, {"length": 1.5}),
        ]
    )


@pytest.fixture
def centroid_square():
    """Two routes 1 -> 3, the upper one through centroid 2.

        1 --1.0--> 2 --1.0--> 3       (2 is a centroid)
        1 --1.0--> 4 --1.0--> 3
    """
    g = make_query_graph(
        [(1, 2, {"length": 1.0}), (2, 3, {"length": 1.0}), (1, 4, {"length": 1.0}), (4, 3, {"length": 1.0})]
    )
    g.set_centroid(2)
    return g


class TestOrder:
    def test_equal_costs_pop_the_smaller_route_and_duplicates_are_refused(self, lex_graph):
        assert lex_graph.k_shortest_paths(1, 4, 10, "length") == [[1, 2, 3, 4], [1, 2, 5, 4], [1, 9, 4]]

    def test_first_route_comes_from_the_index_search(self, tie_diamond):
        # Index ties prefer 30; the spur search then finds the route via 20.
        assert tie_diamond.k_shortest_paths(1, 4, 5, "length") == [[1, 30, 4], [1, 20, 4]]

    @pytest.mark.parametrize("num, count", [(0, 0), (1, 1), (2, 2), (3, 3), (4, 3)])
    def test_num_bounds_the_result(self, lex_graph, num, count):
        routes = lex_graph.k_shortest_paths(1, 4, num, "length")
        assert routes == [[1, 2, 3, 4], [1, 2, 5, 4], [1, 9, 4]][:count]

    @pytest.mark.parametrize("num", [1, 5])
    def test_source_equal_to_target(self, lex_graph, num):
        assert lex_graph.k_shortest_paths(2, 2, num, "length") == [[2]]

    def test_unit_weights_by_default(self, lex_graph):
        assert lex_graph.k_shortest_paths(1, 4, 3) == [[1, 9, 4], [1, 2, 3, 4], [1, 2, 5, 4]]


class TestFailures:
    @pytest.mark.parametrize(
        "source, target, message",
        [(99, 4, "source node not in graph"), (1, 99, "target node not in graph"), (98, 99, "source node not in graph")],
    )
    def test_nodes_not_in_graph_raise_before_printing(self, lex_graph, capfd, source, target, message):
        with pytest.raises(RuntimeError) as raised:
            lex_graph.k_shortest_paths(source, target, 2, "length")
        assert str(raised.value) == message
        assert capfd.readouterr().out == ""

    @pytest.mark.parametrize("num", [0, 3])
    def test_unreachable_target_raises_even_for_num_zero(self, lex_graph, capfd, num):
        with pytest.raises(RuntimeError) as raised:
            lex_graph.k_shortest_paths(4, 1, num, "length")
        assert str(raised.value) == "Target node is unreachable"
        assert capfd.readouterr().out != ""

    def test_negative_num_is_refused_before_anything(self, lex_graph, capfd):
        with pytest.raises(ValueError, match="num must not be negative"):
            lex_graph.k_shortest_paths(1, 4, -1, "length")
        with pytest.raises(ValueError, match="num must not be negative"):
            lex_graph.k_shortest_paths(99, 4, -(2**31), "length")
        assert capfd.readouterr().out == ""


class TestRowCountLine:
    @staticmethod
    def printed(g, capfd, *args):
        capfd.readouterr()
        g.k_shortest_paths(*args)
        return capfd.readouterr().out

    def test_registered_weight_counts_rows_up_to_the_last_link_start(self, length_chain, capfd):
        # Starts of 'length' links: 1 (index 0) and 2 (index 1); 3 has no row.
        assert self.printed(length_chain, capfd, 1, 3, 1, "length") == "2\n"
        length_chain.remove_edge(2, 3)
        assert self.printed(length_chain, capfd, 1, 2, 1, "length") == "2\n"
        length_chain.add_edge(3, 1, {"length": 1.0})
        assert self.printed(length_chain, capfd, 1, 2, 1, "length") == "3\n"

    def test_unit_fallback_has_one_row_more_than_nodes(self, length_chain, capfd):
        assert self.printed(length_chain, capfd, 1, 3, 1) == "4\n"
        assert self.printed(length_chain, capfd, 1, 3, 1, "missing") == "4\n"

    def test_a_weight_that_stopped_growing(self, capfd):
        g = make_query_graph(
            [(1, 2, {"length": 1.0, "time": 1.0}), (2, 3, {"length": 1.0}), (3, 4, {"length": 1.0, "time": 1.0})]
        )
        assert self.printed(g, capfd, 1, 2, 1, "time") == "1\n"

    def test_printed_on_every_call(self, length_chain, capfd):
        capfd.readouterr()
        for _ in range(3):
            length_chain.k_shortest_paths(1, 3, 2, "length")
        assert capfd.readouterr().out == "2\n2\n2\n"


class TestCentroids:
    def test_first_route_avoids_the_centroid_spur_routes_do_not(self, centroid_square):
        assert centroid_square.k_shortest_paths(1, 3, 5, "length") == [[1, 4, 3], [1, 2, 3]]

    def test_every_route_through_a_centroid(self, length_chain):
        length_chain.set_centroid(2)
        assert length_chain.shortest_path_cost(1, 3, "length") == 3.0
        with pytest.raises(RuntimeError, match="^Target node is unreachable$"):
            length_chain.k_shortest_paths(1, 3, 2, "length")


def test_node_minus_one_is_an_ordinary_node(minus_one_chain):
    minus_one_chain.add_edge(5, 8, {"length": 10.0})
    assert minus_one_chain.k_shortest_paths(5, 8, 3, "length") == [[5, -1, 7, 8], [5, 8]]
    assert minus_one_chain.k_shortest_paths(-1, 8, 3, "length") == [[-1, 7, 8]]


class TestNegativeWeights:
    def test_on_the_first_route(self):
        g = make_query_graph([(1, 2, {"length": -1.0}), (2, 3, {"length": 1.0})])
        with pytest.raises(ValueError, match=r"negative weight -1 of 'length' on link 1 -> 2"):
            g.k_shortest_paths(1, 3, 2, "length")

    def test_met_only_by_a_spur_search(self):
        """The first search stops at 3 before expanding 4; the spur search
        from 1 with 1 -> 2 blocked meets 4 -> 3.

            1 --1.0--> 2 --1.0--> 3
             \\--5.0--> 4 --(-10)--^
        """
        g = make_query_graph(
            [(1, 2, {"length": 1.0}), (2, 3, {"length": 1.0}), (1, 4, {"length": 5.0}), (4, 3, {"length": -10.0})]
        )
        assert g.k_shortest_paths(1, 3, 1, "length") == [[1, 2, 3]]
        with pytest.raises(ValueError, match=r"negative weight -10 of 'length' on link 4 -> 3"):
            g.k_shortest_paths(1, 3, 2, "length")


@pytest.mark.parametrize(
    "args, type_name",
    [
        ((1.0, "x", None), "float"),
        ((1, 4.0, None), "float"),
        ((1, 4, 1.5), "float"),
        ((1, 4, "3"), "str"),
        ((1, 4, None), "NoneType"),
        ((1, 4, 2**31), "int"),
        ((1, 4, 3, None), "NoneType"),
    ],
    ids=["source", "target", "num-float", "num-str", "num-none", "num-range", "weight"],
)
def test_refused_arguments_print_nothing(lex_graph, capfd, args, type_name):
    with pytest.raises(RuntimeError) as raised:
        lex_graph.k_shortest_paths(*args)
    assert str(raised.value) == cast_error_named(type_name)
    assert capfd.readouterr().out == ""


def test_dispatcher_and_keywords(lex_graph):
    with pytest.raises(TypeError):
        lex_graph.k_shortest_paths(1, 4)
    assert lex_graph.k_shortest_paths(num=True, target=4, source=1, weight_name=b"length") == [[1, 2, 3, 4]]


def nx_graph(weights):
    g = nx.DiGraph()
    g.add_weighted_edges_from(((s, e, w) for (s, e), w in weights.items()), weight="length")
    return g


@pytest.mark.parametrize("seed", range(3))
def test_costs_match_networkx_simple_paths(seed):
    ids, edges = random_edges(seed, node_count=40, link_count=130)
    g = make_query_graph(edges)
    weights = link_weights(edges)
    oracle = nx_graph(weights)
    nodes = list(oracle.nodes)
    pairs = [(nodes[i], nodes[-1 - i]) for i in range(12)]
    k = 6
    for source, target in pairs:
        if not nx.has_path(oracle, source, target):
            with pytest.raises(RuntimeError, match="^Target node is unreachable$"):
                g.k_shortest_paths(source, target, k, "length")
            continue
        routes = g.k_shortest_paths(source, target, k, "length")
        expected = [
            nx.path_weight(oracle, path, "length")
            for path in itertools.islice(nx.shortest_simple_paths(oracle, source, target, "length"), k)
        ]
        costs = [route_cost(weights, route) for route in routes]
        assert costs == pytest.approx(expected, rel=1e-12)
        assert len(set(map(tuple, routes))) == len(routes)
        assert all(len(set(route)) == len(route) for route in routes)
        assert all(route[0] == source and route[-1] == target for route in routes)


@settings(max_examples=80, deadline=None)
@given(
    via=st.lists(st.integers(1, 4), max_size=3, unique=True),
    links=st.lists(st.tuples(st.integers(0, 5), st.integers(0, 5), st.integers(1, 4)), max_size=14),
    weight=st.integers(1, 4),
)
def test_enumerates_every_simple_path_once_in_cost_order(via, links, weight):
    # A route 0 -> via... -> 5 always exists; the random links add others.
    chain = [0, *via, 5]
    route = [(s, e, weight) for s, e in zip(chain, chain[1:])]
    edges = [(s, e, {"length": float(w)}) for s, e, w in route + links if s != e]
    weights = link_weights(edges)
    oracle = nx_graph(weights)
    routes = make_query_graph(edges).k_shortest_paths(0, 5, 10_000, "length")
    simple = {tuple(path) for path in nx.all_simple_paths(oracle, 0, 5)}
    assert len(routes) == len(simple)
    assert set(map(tuple, routes)) == simple
    costs = [route_cost(weights, route) for route in routes]
    assert costs == sorted(costs)


@settings(max_examples=150, deadline=None)
@given(
    links=st.lists(st.tuples(st.integers(0, 7), st.integers(0, 7), st.integers(1, 3)), min_size=8, max_size=30),
    num=st.integers(1, 6),
)
def test_fewer_routes_are_a_prefix_of_more(links, num):
    # num only decides when the enumeration stops, never which routes come
    # first. Small integer weights make equal costs, and so ties, common.
    edges = [(s, e, {"length": float(w)}) for s, e, w in [(0, 7, 9), *links] if s != e]
    g = make_query_graph(edges)
    every = g.k_shortest_paths(0, 7, 10_000, "length")
    assert g.k_shortest_paths(0, 7, num, "length") == every[:num]
