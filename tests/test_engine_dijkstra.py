"""Single- and multi-source Dijkstra queries: tie rules, target stops,
inclusive cut_off, early returns, weight selection and fallbacks, centroids,
node -1, negative weights, argument conversion, and SciPy/NetworkX oracles."""

import math
from fractions import Fraction

import networkx as nx
import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import dijkstra as scipy_dijkstra

import routelace
from conftest import cast_error_named, link_weights, make_query_graph, random_edges, route_cost

FORMS = ["cost", "path", "all"]


def query(g, form, start, multi=False, **kwargs):
    """Runs single_source_<form> or multi_source_<form>."""
    name = f"{'multi' if multi else 'single'}_source_{form}"
    return getattr(g, name)(start, **kwargs)


def reported_costs(g, form, start, multi=False, **kwargs):
    """The reported {node: cost} of any form; paths report cost-less keys as None."""
    result = query(g, form, start, multi, **kwargs)
    if form == "cost":
        return result
    if form == "all":
        assert set(result.cost) == set(result.paths)
        return result.cost
    return {node: None for node in result}


@pytest.fixture
def cut_graph():
    """Zero-weight links next to weighted ones, for cut_off bounds.

        5 <--0.0-- 1 --1.0--> 2 --2.0--> 3
                              |
                             0.0
                              v
                              4
    """
    return make_query_graph(
        [
            (1, 2, {"length": 1.0}),
            (2, 3, {"length": 2.0}),
            (2, 4, {"length": 0.0}),
            (1, 5, {"length": 0.0}),
        ]
    )


@pytest.fixture
def stop_graph():
    """A target popped before a cheaper route to 3 is known.

        1 --1.0--> 2 --1.0--> 3
         \\______5.0_______^
    """
    return make_query_graph(
        [(1, 2, {"length": 1.0}), (1, 3, {"length": 5.0}), (2, 3, {"length": 1.0})]
    )


class TestTieRules:
    def test_equal_costs_keep_the_label_of_the_smaller_index(self, tie_diamond):
        # 20 is relaxed first and has the smaller ID, but 30 has the smaller
        # index, so 30 is settled first and labels 4 first.
        assert tie_diamond.single_source_path(1, weight_name="length")[4] == [1, 30, 4]
        both = tie_diamond.single_source_all(1, weight_name="length")
        assert both.paths[4] == [1, 30, 4]
        assert both.cost[4] == 2.0

    def test_cost_dict_keys_follow_index_order(self, cut_graph):
        assert list(cut_graph.single_source_cost(1, weight_name="length")) == [1, 2, 3, 4, 5]


class TestTargetAndCutOff:
    def test_target_stop_reports_unsettled_labels(self, stop_graph):
        # 3 holds 5.0 from the direct link when the search stops at 2.
        assert stop_graph.single_source_cost(1, target=2, weight_name="length") == {1: 0.0, 2: 1.0, 3: 5.0}
        assert stop_graph.single_source_path(1, target=2, weight_name="length")[3] == [1, 3]
        assert stop_graph.single_source_cost(1, weight_name="length")[3] == 2.0

    def test_unreachable_target_does_not_fail(self, stop_graph):
        assert stop_graph.single_source_cost(3, target=1, weight_name="length") == {3: 0.0}

    @pytest.mark.parametrize(
        "cut_off, expected",
        [
            (math.inf, {1: 0.0, 2: 1.0, 3: 3.0, 4: 1.0, 5: 0.0}),
            (3.0, {1: 0.0, 2: 1.0, 3: 3.0, 4: 1.0, 5: 0.0}),
            (2.5, {1: 0.0, 2: 1.0, 4: 1.0, 5: 0.0}),
            (1, {1: 0.0, 2: 1.0, 4: 1.0, 5: 0.0}),
            (0.5, {1: 0.0, 5: 0.0}),
            (0.0, {1: 0.0, 5: 0.0}),
            (-1.0, {}),
            (math.nan, {}),
        ],
        ids=["inf", "at-3", "2.5", "at-1-int", "0.5", "zero", "negative", "nan"],
    )
    @pytest.mark.parametrize("form", FORMS)
    def test_cut_off_is_inclusive(self, cut_graph, form, cut_off, expected):
        # A node at exactly cut_off is reported and expanded: at 1, node 2
        # still passes its zero-weight link to 4.
        got = reported_costs(cut_graph, form, 1, cut_off=cut_off, weight_name="length")
        assert set(got) == set(expected)
        if form != "path":
            assert got == expected

    @pytest.mark.parametrize("cut_off", [-1.0, math.nan])
    def test_bounds_that_report_nothing_keep_the_early_return(self, cut_graph, cut_off):
        kwargs = dict(target=1, cut_off=cut_off, weight_name="length")
        assert dict(cut_graph.single_source_path(1, **kwargs)) == {1: [1]}
        both = cut_graph.single_source_all(1, **kwargs)
        assert (both.cost, dict(both.paths)) == ({1: 0.0}, {1: [1]})
        assert cut_graph.single_source_cost(1, **kwargs) == {}


class TestEarlyReturns:
    def test_target_equal_to_start(self, length_chain):
        assert dict(length_chain.single_source_path(1, target=1)) == {1: [1]}
        assert length_chain.single_source_cost(1, target=1) == {1: 0.0}
        both = length_chain.single_source_all(1, target=1)
        assert (both.cost, dict(both.paths)) == ({1: 0.0}, {1: [1]})

    def test_target_equal_to_an_unknown_start(self, length_chain):
        assert dict(length_chain.single_source_path(99, target=99)) == {99: [99]}
        assert length_chain.single_source_cost(99, target=99) == {}
        both = length_chain.single_source_all(99, target=99)
        assert (both.cost, dict(both.paths)) == ({99: 0.0}, {99: [99]})

    def test_target_among_several_starts(self, cut_graph):
        # Paths return at once; costs expand every start that the heap puts
        # before the target (1 has the smaller index), then stop.
        assert dict(cut_graph.multi_source_path([2, 1], target=1)) == {1: [1]}
        assert cut_graph.multi_source_cost([3, 1], target=3, weight_name="length") == {
            1: 0.0,
            2: 1.0,
            3: 0.0,
            5: 0.0,
        }

    @pytest.mark.parametrize("form", FORMS)
    def test_no_usable_start_gives_empty_results(self, length_chain, form):
        assert len(reported_costs(length_chain, form, [], multi=True)) == 0
        assert len(reported_costs(length_chain, form, [98, 99], multi=True)) == 0


class TestMultiSource:
    def test_nearest_start_wins(self, length_chain):
        assert length_chain.multi_source_cost([1, 2], weight_name="length") == {1: 0.0, 2: 0.0, 3: 2.0}
        assert length_chain.multi_source_path([1, 2], weight_name="length")[3] == [2, 3]

    @pytest.mark.parametrize("starts", [[1, 1], [99, 1], (1,), np.array([1, 1])], ids=repr)
    def test_repeated_unknown_or_other_sequences_change_nothing(self, length_chain, starts):
        single = length_chain.single_source_all(1, weight_name="length")
        multi = length_chain.multi_source_all(starts, weight_name="length")
        assert multi.cost == single.cost
        assert dict(multi.paths) == dict(single.paths)


@pytest.mark.parametrize("method", ["dijkstra", "BFS", ""])
def test_other_methods_give_empty_results(length_chain, method):
    assert length_chain.single_source_cost(1, method=method) == {}
    assert length_chain.multi_source_cost([1], method=method) == {}
    paths = length_chain.single_source_path(1, method=method)
    assert isinstance(paths, routelace.MapIntToListInt) and len(paths) == 0
    both = length_chain.multi_source_all([1], method=method)
    assert isinstance(both, routelace.dis_and_path)
    assert both.cost == {} and len(both.paths) == 0


class TestWeightSelection:
    @pytest.fixture
    def shortcut(self):
        """By length 1 -> 2 -> 3 is cheaper; by hops the direct link is.

            1 --1.0--> 2 --1.0--> 3
             \\______5.0_______^
        """
        return make_query_graph(
            [(1, 2, {"length": 1.0}), (2, 3, {"length": 1.0}), (1, 3, {"length": 5.0})]
        )

    @pytest.mark.parametrize(
        "weight_name, cost_of_3",
        [("length", 2.0), (b"length", 2.0), (bytearray(b"length"), 2.0), ("", 1.0), ("Length", 1.0), ("length ", 1.0)],
        ids=["name", "bytes", "bytearray", "empty-is-unit", "case-sensitive", "no-trimming"],
    )
    @pytest.mark.parametrize("form", ["cost", "all"])
    def test_name_selects_slot_or_unit_fallback(self, shortcut, form, weight_name, cost_of_3):
        assert reported_costs(shortcut, form, 1, weight_name=weight_name)[3] == cost_of_3

    def test_graph_without_weights_counts_links(self):
        g = make_query_graph([(1, 2, {}), (2, 3, {})])
        assert g.single_source_cost(1) == g.single_source_cost(1, weight_name="length") == {1: 0.0, 2: 1.0, 3: 2.0}

    def test_a_weight_named_by_the_empty_text(self):
        g = make_query_graph([(1, 2, {"": 2.5})])
        assert g.single_source_cost(1) == {1: 0.0, 2: 2.5}

    def test_a_weight_that_stopped_growing_is_still_selected(self):
        # 'time' is a weight (the first link had it) but 2 -> 3 lacked it,
        # so the slot holds 1 -> 2 only: no unit fallback for 'time'.
        g = make_query_graph([(1, 2, {"length": 1.0, "time": 4.0}), (2, 3, {"length": 1.0})])
        assert g.single_source_cost(1, weight_name="time") == {1: 0.0, 2: 4.0}

    def test_index_fallback_ignores_attribute_values(self):
        # 'toll' is first seen on the second link, so it never becomes a
        # weight; the index fallback counts links whatever the attribute says.
        g = make_query_graph([(1, 2, {"length": 1.0}), (2, 3, {"length": 1.0, "toll": 0.25})])
        assert g.single_source_cost(1, weight_name="toll") == {1: 0.0, 2: 1.0, 3: 2.0}

    def test_node_beyond_the_slot_rows_is_a_leaf(self, length_chain):
        # 3 has the highest index and no outgoing link: its row is missing.
        assert length_chain.single_source_cost(3, weight_name="length") == {3: 0.0}

    def test_fallback_follows_edits(self):
        g = make_query_graph([(1, 2, {"length": 1.0})])
        assert g.single_source_cost(1) == {1: 0.0, 2: 1.0}
        g.add_edge(2, 3, {"length": 1.0})
        assert g.single_source_cost(1) == {1: 0.0, 2: 1.0, 3: 2.0}
        g.remove_edge(1, 2)
        assert g.single_source_cost(1) == {1: 0.0}
        other = make_query_graph([(1, 9, {})])
        assert other.single_source_cost(1) == {1: 0.0, 9: 1.0}
        assert g.single_source_cost(2) == {2: 0.0, 3: 1.0}


class TestCentroids:
    @pytest.mark.parametrize("weight_name", ["length", ""])
    def test_centroid_is_not_crossed_left_or_entered(self, length_chain, weight_name):
        length_chain.set_centroid(2)
        assert length_chain.single_source_cost(1, weight_name=weight_name) == {1: 0.0}
        assert length_chain.single_source_cost(2, weight_name=weight_name) == {2: 0.0}
        assert dict(length_chain.single_source_path(1, weight_name=weight_name)) == {1: [1]}

    def test_links_stored_after_conversion_are_searched(self, length_chain):
        length_chain.set_centroid(2)
        length_chain.add_edge(2, 4, {"length": 1.0})
        assert length_chain.single_source_cost(2, weight_name="length") == {2: 0.0, 4: 1.0}


class TestNodeMinusOne:
    def test_default_target_names_node_minus_one(self, minus_one_chain):
        # The graph has a node -1, so the default target -1 is that node.
        assert minus_one_chain.single_source_cost(5, weight_name="length") == {5: 0.0, -1: 1.0}
        assert dict(minus_one_chain.single_source_path(-1)) == {-1: [-1]}

    def test_paths_pass_through_node_minus_one(self, minus_one_chain):
        both = minus_one_chain.single_source_all(5, target=8, weight_name="length")
        assert both.paths[8] == [5, -1, 7, 8]
        assert both.cost == {5: 0.0, -1: 1.0, 7: 2.0, 8: 3.0}

    def test_without_node_minus_one_the_default_means_no_target(self, length_chain):
        assert length_chain.single_source_cost(1, weight_name="length") == {1: 0.0, 2: 1.0, 3: 3.0}


@pytest.mark.parametrize("multi", [False, True], ids=["single", "multi"])
@pytest.mark.parametrize("form", FORMS)
def test_negative_weight_raises_value_error(form, multi):
    g = make_query_graph([(1, 2, {"length": 1.0}), (2, 3, {"length": -0.5})])
    start = [1] if multi else 1
    with pytest.raises(ValueError, match=r"negative weight -0\.5 of 'length' on link 2 -> 3"):
        query(g, form, start, multi, weight_name="length")
    # Unit weights never are negative, and a search that stops first never meets it.
    assert len(reported_costs(g, form, start, multi)) == 3
    assert len(reported_costs(g, form, start, multi, target=2, weight_name="length")) == 2


class Hostile:
    """An object whose integer and float conversions raise."""

    def __index__(self):
        raise ZeroDivisionError("no index")

    def __float__(self):
        raise ZeroDivisionError("no float")


class BadSequence:
    def __len__(self):
        return 2

    def __getitem__(self, i):
        raise KeyError("element")


class TestConversion:
    @pytest.mark.parametrize(
        "call, type_name",
        [
            (lambda g: g.single_source_cost(1.0), "float"),
            (lambda g: g.single_source_cost(2**31), "int"),
            (lambda g: g.single_source_cost(None), "NoneType"),
            (lambda g: g.single_source_cost(1, cut_off=None), "NoneType"),
            (lambda g: g.single_source_cost(1, cut_off="1"), "str"),
            (lambda g: g.single_source_cost(1, target=1.5), "float"),
            (lambda g: g.single_source_cost(1, method=1), "int"),
            (lambda g: g.single_source_path(1, weight_name=None), "NoneType"),
            (lambda g: g.single_source_all("a", method=None), "str"),
            (lambda g: g.single_source_cost(1, method=None, target=1.5), "NoneType"),
            (lambda g: g.single_source_cost(1, target=None, cut_off="x"), "NoneType"),
            (lambda g: g.multi_source_cost({1, 2}), "set"),
            (lambda g: g.multi_source_cost([1, "a"]), "list"),
            (lambda g: g.multi_source_path("12"), "str"),
            (lambda g: g.multi_source_all(iter([1])), "list_iterator"),
        ],
        ids=lambda x: x if isinstance(x, str) else "",
    )
    def test_refused_arguments_name_the_first_bad_type(self, length_chain, call, type_name):
        with pytest.raises(RuntimeError) as raised:
            call(length_chain)
        assert str(raised.value) == cast_error_named(type_name)

    @pytest.mark.parametrize(
        "start", [True, Fraction(3, 2), np.int64(1), 1], ids=["bool", "fraction", "numpy", "int"]
    )
    def test_accepted_integers(self, length_chain, start):
        assert length_chain.single_source_cost(start, cut_off=Fraction(1), weight_name="length") == {1: 0.0, 2: 1.0}

    def test_hostile_objects_raise_cleanly(self, length_chain):
        with pytest.raises(RuntimeError, match="Hostile"):
            length_chain.single_source_cost(Hostile())
        with pytest.raises(RuntimeError, match="Hostile"):
            length_chain.single_source_cost(1, cut_off=Hostile())
        with pytest.raises(KeyError):
            length_chain.multi_source_cost(BadSequence())

    def test_missing_argument_is_refused_by_the_dispatcher(self, length_chain):
        with pytest.raises(TypeError):
            length_chain.single_source_cost()
        with pytest.raises(TypeError):
            length_chain.single_source_cost(1, weight="length")


def scipy_costs(ids, weights, sources, unweighted=False):
    """{node ID: cost} from SciPy's Dijkstra over the same links."""
    position = {node: i for i, node in enumerate(ids)}
    rows = [position[s] for s, _ in weights]
    cols = [position[e] for _, e in weights]
    matrix = csr_matrix((list(weights.values()), (rows, cols)), shape=(len(ids), len(ids)))
    dist = scipy_dijkstra(matrix, directed=True, indices=[position[s] for s in sources], min_only=True, unweighted=unweighted)
    return {ids[i]: float(d) for i, d in enumerate(dist) if np.isfinite(d)}


@pytest.mark.parametrize("seed", range(4))
def test_costs_match_scipy_on_random_graphs(seed):
    ids, edges = random_edges(seed, node_count=80, link_count=260)
    g = make_query_graph(edges)
    weights = link_weights(edges)
    sources = list(dict.fromkeys(start for start, _ in weights))[:3]
    for start in sources:
        expected = scipy_costs(ids, weights, [start])
        assert g.single_source_cost(start, weight_name="length") == pytest.approx(expected, rel=1e-12)
        assert g.single_source_cost(start) == scipy_costs(ids, weights, [start], unweighted=True)
        bound = sorted(expected.values())[len(expected) // 2]
        bounded = {node: cost for node, cost in expected.items() if cost <= bound}
        assert g.single_source_cost(start, cut_off=bound, weight_name="length") == pytest.approx(bounded, rel=1e-12)
    expected = scipy_costs(ids, weights, sources)
    both = g.multi_source_all(sources, weight_name="length")
    assert g.multi_source_cost(sources, weight_name="length") == pytest.approx(expected, rel=1e-12)
    assert both.cost == pytest.approx(expected, rel=1e-12)
    for node, path in both.paths.items():
        assert path[0] in sources and path[-1] == node
        assert route_cost(weights, path) == pytest.approx(both.cost[node], rel=1e-12)


small_graphs = st.lists(
    st.tuples(st.integers(0, 6), st.integers(0, 6), st.integers(0, 4)),
    min_size=1,
    max_size=20,
)


@settings(max_examples=60, deadline=None)
@given(links=small_graphs, starts=st.lists(st.integers(0, 7), min_size=1, max_size=3))
def test_multi_source_matches_networkx(links, starts):
    # Zero weights and self-loops included; start 7 is never in the graph.
    edges = [(s, e, {"length": float(w)}) for s, e, w in links]
    g = make_query_graph(edges)
    nxg = nx.DiGraph()
    for (s, e), w in link_weights(edges).items():
        nxg.add_edge(s, e, length=w)
    present = [s for s in starts if s in nxg]
    expected = nx.multi_source_dijkstra_path_length(nxg, set(present), weight="length") if present else {}
    both = g.multi_source_all(starts, weight_name="length")
    assert g.multi_source_cost(starts, weight_name="length") == expected
    assert both.cost == expected
    weights = link_weights(edges)
    for node, path in both.paths.items():
        assert path[0] in present and path[-1] == node
        assert route_cost(weights, path) == expected[node]


@settings(max_examples=40, deadline=None)
@given(
    links=st.lists(st.tuples(st.integers(0, 7), st.integers(0, 7), st.integers(0, 4)), min_size=1, max_size=40),
    query_every=st.integers(1, 4),
)
def test_queries_between_insertions_match_networkx(links, query_every):
    # Queries lay the views out afresh; links stored afterwards must still be
    # found, through both the index view and the ID-keyed views.
    g = routelace.GraphAlgorithmInterface()
    oracle = nx.DiGraph()
    for step, (start, end, weight) in enumerate(links):
        g.add_edge(start, end, {"length": float(weight)})
        if not oracle.has_edge(start, end):
            oracle.add_edge(start, end, length=float(weight))
        if step % query_every:
            continue
        expected = nx.single_source_dijkstra_path_length(oracle, start, weight="length")
        assert g.single_source_cost(start, weight_name="length") == expected
        for target in oracle:
            if target in expected:
                assert g.shortest_path_cost(start, target, "length") == expected[target]
            else:
                with pytest.raises(RuntimeError, match="^not find path$"):
                    g.shortest_path_cost(start, target, "length")
