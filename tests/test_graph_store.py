"""The graph store through its editing and inspection methods: insertion,
removal, centroids and the three inspection dicts, with the exact messages of
each reporting family, checked against a plain-Python model of the store."""

import collections
import contextlib
import io

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import routelace
from conftest import cast_error

INVALID_EDGE = "Error: Invalid edge format.\n"
NOT_INT = "Error: Node IDs must be of type 'int'.\n"
NOT_PAIR = "Error: Each edge must be a tuple of (start, end).\n"


def info(graph):
    data = graph.get_graph_info()
    return data["number_of_node"], data["number_of_link"]


# --- insertion ----------------------------------------------------------------


def test_empty_graph(graph_class):
    graph = graph_class()
    assert graph.get_graph_info() == {"number_of_node": 0, "number_of_link": 0}
    assert list(graph.get_graph_info()) == ["number_of_node", "number_of_link"]
    assert graph.get_node_info(0) == {"error": "Node 0 does not exist"}


def test_add_edge_without_attributes(graph_class):
    graph = graph_class()
    graph.add_edge(1, 2)
    assert info(graph) == (2, 1)
    assert graph.get_link_info(1, 2) == {}
    assert graph.get_node_info(1) == {"out_degree": 1}
    assert graph.get_node_info(2) == {"out_degree": 0}  # end-only node is registered


def test_first_attribute_set_stays(chain):
    chain.add_edge(1, 2, {"length": 7, "time": 1})
    assert chain.get_link_info(1, 2) == {"length": 1.0}
    assert info(chain) == (3, 2)
    chain.add_edge(2, 1, {"length": 5})  # the reverse direction is a link of its own
    assert chain.get_link_info(2, 1) == {"length": 5.0}
    assert info(chain) == (3, 3)


@pytest.mark.parametrize(
    "attributes, stored",
    [
        ({"length": 3}, {"length": 3.0}),
        ({"length": True}, {"length": 1.0}),
        ({b"length": 2.5}, {"length": 2.5}),
        ({"a": 1, b"a": 2}, {"a": 1.0}),
        ({"": 4}, {"": 4.0}),
        ({"länge": -0.5, "time": float("inf")}, {"länge": -0.5, "time": float("inf")}),
    ],
    ids=["int", "bool", "bytes-key", "same-text-first-wins", "empty-name", "unicode-inf"],
)
def test_attribute_conversion(attributes, stored):
    graph = routelace.CGraph()
    graph.add_edge(1, 2, attributes)
    result = graph.get_link_info(1, 2)
    assert result == stored
    assert all(type(value) is float for value in result.values())


@pytest.mark.parametrize(
    "start, end, attributes, refused",
    [
        (1.0, 2, {}, 1.0),
        (1, "2", {}, "2"),
        (None, 2, {}, None),
        (2**31, 2, {}, 2**31),
        (1, -(2**31) - 1, {}, -(2**31) - 1),
        (1, 2, {"length": "5"}, {"length": "5"}),
        (1, 2, {"length": None}, {"length": None}),
        (1, 2, {5: 1.0}, {5: 1.0}),
        ("a", 2.0, {"x": "y"}, "a"),
    ],
    ids=["float", "str", "none", "above-range", "below-range", "str-value", "none-value", "int-key", "first-wins"],
)
def test_add_edge_refused(graph_class, start, end, attributes, refused):
    graph = graph_class()
    with pytest.raises(RuntimeError) as raised:
        graph.add_edge(start, end, attributes)
    assert str(raised.value) == cast_error(refused)
    assert info(graph) == (0, 0)


def test_add_edge_bool_and_extreme_ids():
    graph = routelace.CGraph()
    graph.add_edge(True, 2)
    graph.add_edge(-(2**31), 2**31 - 1, {"length": 1})
    assert graph.get_link_info(1, 2) == {}
    assert graph.get_link_info(-(2**31), 2**31 - 1) == {"length": 1.0}
    assert graph.get_node_info(-1) == {"error": "Node -1 does not exist"}
    assert info(graph) == (4, 2)


def test_add_edges_mixed_elements(capfd):
    Edge = collections.namedtuple("Edge", "start end attributes")
    graph = routelace.CGraph()
    graph.add_edges([(1, 2, {"w": 1}), [2, 3, {"w": 2}], (3, 4), Edge(4, 5, {"w": 3}), (5, 6, {"w": 1}, "extra")])
    assert info(graph) == (6, 5)
    assert [graph.get_link_info(s, s + 1) for s in range(1, 6)] == [{"w": 1.0}, {"w": 2.0}, {}, {"w": 3.0}, {}]
    graph.add_edges([])
    assert info(graph) == (6, 5)
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize(
    "bad",
    [(2, "x"), (2.0, 3), (2, 3, {"w": "heavy"}), (2, 3, [("w", 1)]), (2, 2**40)],
    ids=["str-node", "float-node", "str-value", "attrs-not-dict", "huge-node"],
)
def test_add_edges_stops_at_invalid_element(capfd, bad):
    graph = routelace.CGraph()
    assert graph.add_edges([(1, 2), bad, (3, 4)]) is None
    assert capfd.readouterr().out == INVALID_EDGE
    assert info(graph) == (2, 1)
    assert graph.get_link_info(1, 2) == {}


@pytest.mark.parametrize(
    "bad, error",
    [((5,), IndexError), ((), IndexError), (7, TypeError), (None, TypeError)],
    ids=["one-item", "empty-tuple", "int-element", "none-element"],
)
def test_add_edges_propagates_python_errors(capfd, bad, error):
    graph = routelace.CGraph()
    with pytest.raises(error):
        graph.add_edges([(1, 2), bad, (3, 4)])
    assert info(graph) == (2, 1)
    assert capfd.readouterr().out == ""


def test_editing_lines_bypass_sys_stdout(capfd):
    graph = routelace.CGraph()
    redirected = io.StringIO()
    with contextlib.redirect_stdout(redirected):
        graph.add_edges([(1, "x")])
        graph.remove_edge(1.5, 2)
        graph.remove_edges([(1, 2, 3)])
    assert redirected.getvalue() == ""
    assert capfd.readouterr().out == INVALID_EDGE + NOT_INT + NOT_PAIR


# --- removal ------------------------------------------------------------------


def test_remove_edge_keeps_nodes(graph_class):
    graph = graph_class()
    graph.add_edge(1, 2, {"length": 1})
    graph.remove_edge(1, 2)
    assert info(graph) == (2, 0)
    assert graph.get_link_info(1, 2) == {"error": "No edge between 1 and 2"}
    assert graph.get_node_info(1) == {"out_degree": 0}
    graph.remove_edge(1, 2)
    assert info(graph) == (2, 0)
    graph.add_edge(1, 2, {"length": 9})
    assert graph.get_link_info(1, 2) == {"length": 9.0}
    assert info(graph) == (2, 1)


def test_remove_edge_direction_and_unknown_nodes(chain, capfd):
    chain.remove_edge(2, 1)
    chain.remove_edge(1, 999)
    chain.remove_edge(998, 999)
    assert info(chain) == (3, 2)
    chain.add_edge(5, 999)
    assert info(chain) == (5, 3)
    chain.remove_edge(True, 2)
    assert chain.get_link_info(1, 2) == {"error": "No edge between 1 and 2"}
    assert info(chain) == (5, 2)
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize(
    "start, end", [(1.0, 2), (1, "2"), (None, 2), (1, 2.5)], ids=["float", "str", "none", "float-end"]
)
def test_remove_edge_needs_int(chain, capfd, start, end):
    assert chain.remove_edge(start, end) is None
    assert capfd.readouterr().out == NOT_INT
    assert info(chain) == (3, 2)


@pytest.mark.parametrize("start, end", [(1, 2**31), (-(2**31) - 1, 2), (2**100, 2)])
def test_remove_edge_out_of_range_raises(chain, capfd, start, end):
    with pytest.raises(RuntimeError) as raised:
        chain.remove_edge(start, end)
    assert str(raised.value) == cast_error(1)
    assert info(chain) == (3, 2)
    assert capfd.readouterr().out == ""


def test_remove_edges_accepts_lists_and_tuples(chain):
    chain.remove_edges([[1, 2], (2, 3)])
    assert info(chain) == (3, 0)


@pytest.mark.parametrize(
    "bad, message",
    [
        ((2, 3, 4), NOT_PAIR),
        ((2,), NOT_PAIR),
        ((), NOT_PAIR),
        ((2, "a"), NOT_INT),
        ((2.0, 3), NOT_INT),
        ((2, 2**40), INVALID_EDGE),
        ((-(2**31) - 1, 3), INVALID_EDGE),
    ],
    ids=["three-items", "one-item", "empty", "str", "float", "huge", "below-range"],
)
def test_remove_edges_stops_at_invalid_element(capfd, bad, message):
    graph = routelace.CGraph()
    graph.add_edges([(1, 2), (2, 3), (3, 4)])
    assert graph.remove_edges([(1, 2), bad, (3, 4)]) is None
    assert capfd.readouterr().out == message
    assert graph.get_link_info(1, 2) == {"error": "No edge between 1 and 2"}
    assert graph.get_link_info(3, 4) == {}
    assert info(graph) == (4, 2)


def test_remove_edges_propagates_tuple_errors(chain):
    with pytest.raises(TypeError):
        chain.remove_edges([(1, 2), 5, (2, 3)])
    assert info(chain) == (3, 1)
    assert chain.get_link_info(2, 3) == {"length": 2.0}


def test_attributes_of_names_that_stopped_being_weights_are_kept():
    # 'w' stops being a weight at the second link and 'v' never becomes one;
    # neither changes what the link itself carries.
    graph = routelace.CGraph()
    graph.add_edges([(1, 2, {"w": 1}), (2, 3), (3, 4, {"w": 3, "v": 4})])
    assert graph.get_link_info(3, 4) == {"w": 3.0, "v": 4.0}
    graph.remove_edge(2, 3)
    graph.add_edge(4, 5, {"w": 5})
    assert graph.get_link_info(4, 5) == {"w": 5.0}
    assert info(graph) == (5, 3)


# --- centroids ----------------------------------------------------------------


def test_centroid_moves_its_links_out_of_the_ordinary_set(chain, capsys):
    chain.set_centroid(2)
    assert capsys.readouterr().out == ""
    assert chain.get_link_info(1, 2) == {"error": "No edge between 1 and 2"}
    assert chain.get_link_info(2, 3) == {"error": "No edge between 2 and 3"}
    assert chain.get_node_info(1) == {"out_degree": 0}
    assert chain.get_node_info(2) == {"out_degree": 0}
    assert info(chain) == (3, 2)

    chain.set_centroid(2)
    chain.set_centroid(99)
    assert capsys.readouterr().out == "Warning: Node 2 is already a centroid\nError: Node 99 does not exist\n"
    assert info(chain) == (3, 2)


def test_links_stored_at_a_centroid_stay_out_of_the_ordinary_set(chain):
    chain.set_centroid(2)
    chain.add_edges([(2, 4, {"length": 1}), (5, 2), (3, 6)])
    assert chain.get_link_info(2, 4) == {"error": "No edge between 2 and 4"}
    assert chain.get_link_info(5, 2) == {"error": "No edge between 5 and 2"}
    assert chain.get_link_info(3, 6) == {}
    assert chain.get_node_info(5) == {"out_degree": 0}
    assert info(chain) == (6, 5)
    chain.remove_edges([(2, 4), (5, 2), (1, 2)])  # removal reaches the centroid stores
    assert info(chain) == (6, 2)
    chain.add_edge(2, 4, {"length": 8})
    assert info(chain) == (6, 3)


def test_set_centroids_goes_on_after_a_message(capsys):
    graph = routelace.CGraph()
    graph.add_edges([(1, 2), (3, 1), (2, 3)])
    graph.set_centroids([1, 99, 3, 1])
    assert capsys.readouterr().out == "Error: Node 99 does not exist\nWarning: Node 1 is already a centroid\n"
    assert [graph.get_node_info(n)["out_degree"] for n in (1, 2, 3)] == [0, 0, 0]
    graph.set_centroids(())
    assert capsys.readouterr().out == ""


def test_centroid_messages_go_through_python_print(capfd):
    graph = routelace.CGraph()
    redirected = io.StringIO()
    with contextlib.redirect_stdout(redirected):
        graph.set_centroid(-7)
    assert redirected.getvalue() == "Error: Node -7 does not exist\n"
    assert capfd.readouterr().out == ""


def test_set_centroid_converts_its_arguments(chain, capsys):
    chain.set_centroid(True)
    assert chain.get_link_info(1, 2) == {"error": "No edge between 1 and 2"}
    for bad in (1.5, "2", 2**31, None):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            chain.set_centroid(bad)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        chain.set_centroids([2, "3"])  # refused as a whole: node 2 stays ordinary
    with pytest.raises(TypeError, match="incompatible function arguments"):
        chain.set_centroids({2})
    assert chain.get_node_info(2) == {"out_degree": 1}
    assert capsys.readouterr().out == ""


def test_centroid_next_to_an_earlier_centroid():
    # 1 -> 2 -> 3 and 3 -> 2; node 1 is a centroid before node 2 is.
    graph = routelace.CGraph()
    graph.add_edges([(1, 2, {"w": 1}), (2, 3, {"w": 1}), (3, 2, {"w": 1})])
    graph.set_centroid(1)
    graph.set_centroid(2)
    assert graph.get_node_info(3) == {"out_degree": 0}
    graph.remove_edge(1, 2)
    graph.remove_edge(3, 2)
    assert info(graph) == (3, 1)


def test_centroid_without_outgoing_links():
    graph = routelace.CGraph()
    graph.add_edges([(1, 2), (1, 3)])
    graph.set_centroid(2)
    assert graph.get_node_info(1) == {"out_degree": 1}
    assert graph.get_link_info(1, 3) == {}


# --- inspection ---------------------------------------------------------------


@pytest.mark.parametrize(
    "node, expected",
    [
        (2, {"out_degree": 1}),
        (3, {"out_degree": 0}),
        (True, {"out_degree": 1}),
        (7, {"error": "Node 7 does not exist"}),
        (-7, {"error": "Node -7 does not exist"}),
        (2.0, {"error": "Invalid node ID type: " + cast_error(2.0)}),
        ("2", {"error": "Invalid node ID type: " + cast_error("2")}),
        (None, {"error": "Invalid node ID type: " + cast_error(None)}),
        (2**31, {"error": "Invalid node ID type: " + cast_error(2**31)}),
    ],
    ids=["middle", "end-only", "bool", "missing", "negative", "float", "str", "none", "huge"],
)
def test_get_node_info(chain, node, expected):
    assert chain.get_node_info(node) == expected


@pytest.mark.parametrize(
    "start, end, expected",
    [
        (1, 2, {"length": 1.0}),
        (True, 2, {"length": 1.0}),
        (1, 3, {"error": "No edge between 1 and 3"}),
        (2, 1, {"error": "No edge between 2 and 1"}),
        (1, 99, {"error": "Node 99 does not exist"}),
        (98, 99, {"error": "Node 98 does not exist"}),
        (-98, 1, {"error": "Node -98 does not exist"}),
        ("a", 2.0, {"error": "Invalid node ID type: " + cast_error("a")}),
        (1, None, {"error": "Invalid node ID type: " + cast_error(None)}),
        (99, 2.5, {"error": "Invalid node ID type: " + cast_error(2.5)}),
    ],
    ids=["link", "bool", "no-link", "reverse", "end-missing", "both-missing", "negative", "start-refused-first", "end-none", "refusal-before-lookup"],
)
def test_get_link_info(chain, start, end, expected):
    assert chain.get_link_info(start, end) == expected


def test_inspection_changes_nothing(chain):
    for node in (50, -1, 1, 3):
        chain.get_node_info(node)
        chain.get_link_info(node, 50)
        chain.get_link_info(3, node)
    assert info(chain) == (3, 2)
    assert chain.get_node_info(50) == {"error": "Node 50 does not exist"}
    assert chain.get_node_info(3) == {"out_degree": 0}


def test_inspection_returns_new_dicts(chain):
    first = chain.get_link_info(1, 2)
    first["length"] = 100.0
    assert chain.get_link_info(1, 2) == {"length": 1.0}
    assert chain.get_graph_info() is not chain.get_graph_info()


# --- the store against a plain-Python model -------------------------------------


class StoreModel:
    """What the inspection methods must report, kept with plain containers."""

    def __init__(self):
        self.nodes = set()
        self.centroids = set()
        self.links = {}  # (start, end) -> [attributes, ordinary]
        self.printed = []

    def add(self, start, end, attributes):
        self.nodes.update((start, end))
        if (start, end) not in self.links:
            ordinary = start not in self.centroids and end not in self.centroids
            self.links[(start, end)] = [dict(attributes), ordinary]

    def remove(self, start, end):
        self.links.pop((start, end), None)

    def centroid(self, node):
        if node not in self.nodes:
            self.printed.append(f"Error: Node {node} does not exist\n")
        elif node in self.centroids:
            self.printed.append(f"Warning: Node {node} is already a centroid\n")
        else:
            self.centroids.add(node)
            for (start, end), entry in self.links.items():
                if node in (start, end):
                    entry[1] = False

    def link_info(self, start, end):
        for node in (start, end):
            if node not in self.nodes:
                return {"error": f"Node {node} does not exist"}
        entry = self.links.get((start, end))
        if entry is None or not entry[1]:
            return {"error": f"No edge between {start} and {end}"}
        return {name: float(value) for name, value in entry[0].items()}

    def node_info(self, node):
        if node not in self.nodes:
            return {"error": f"Node {node} does not exist"}
        return {"out_degree": sum(1 for (s, _), e in self.links.items() if s == node and e[1])}


NODE = st.integers(-3, 5)
ATTRIBUTES = st.sampled_from([{}, {"length": 1.5}, {"length": 2, "time": 3}, {"time": 0.25}])
OPERATION = st.one_of(
    st.tuples(st.just("add"), NODE, NODE, ATTRIBUTES),
    st.tuples(st.just("add_many"), st.lists(st.tuples(NODE, NODE, ATTRIBUTES), max_size=4)),
    st.tuples(st.just("remove"), NODE, NODE),
    st.tuples(st.just("remove_many"), st.lists(st.tuples(NODE, NODE), max_size=3)),
    st.tuples(st.just("centroid"), NODE),
)


@settings(max_examples=150, deadline=None)
@given(operations=st.lists(OPERATION, max_size=25))
def test_store_matches_model(operations):
    graph = routelace.GraphAlgorithmInterface()
    model = StoreModel()
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        for operation in operations:
            apply(graph, model, operation)

    assert graph.get_graph_info() == {"number_of_node": len(model.nodes), "number_of_link": len(model.links)}
    for start in range(-3, 6):
        assert graph.get_node_info(start) == model.node_info(start)
        for end in range(-3, 6):
            assert graph.get_link_info(start, end) == model.link_info(start, end)
    assert printed.getvalue() == "".join(model.printed)


def apply(graph, model, operation):
    kind, *args = operation
    if kind == "add":
        graph.add_edge(*args)
        model.add(*args)
    elif kind == "add_many":
        graph.add_edges(args[0])
        for edge in args[0]:
            model.add(*edge)
    elif kind == "remove":
        graph.remove_edge(*args)
        model.remove(*args)
    elif kind == "remove_many":
        graph.remove_edges(args[0])
        for edge in args[0]:
            model.remove(*edge)
    else:
        graph.set_centroid(*args)
        model.centroid(*args)
