"""Objects that fight back: huge ints, conversions that raise, sequences that
lie about themselves, and containers changed while they are being read. None
of it may crash the interpreter; each call ends in the documented message or
a plain Python exception."""

import pytest

import routelace
from conftest import cast_error

INVALID_EDGE = "Error: Invalid edge format.\n"
NOT_INT = "Error: Node IDs must be of type 'int'.\n"


class Boom(Exception):
    pass


class RaisingIndex:
    def __index__(self):
        raise Boom("index")


class RaisingIndexTypeError:
    """__index__ raises TypeError and int() fails too."""

    def __index__(self):
        raise TypeError("no index")

    def __int__(self):
        raise Boom("int")


class BadIndexResult:
    def __index__(self):
        return "seven"


class IndexSeven:
    def __index__(self):
        return 7


class RaisingFloat:
    def __float__(self):
        raise Boom("float")


class RaisingLen:
    def __len__(self):
        raise Boom("len")

    def __getitem__(self, i):
        return 1


class RaisingGetitem:
    def __len__(self):
        return 2

    def __getitem__(self, i):
        raise Boom("getitem")


class RaisingIter:
    def __iter__(self):
        raise Boom("iter")


class LyingLen:
    """Claims more items than it has."""

    def __len__(self):
        return 5

    def __getitem__(self, i):
        if i >= 2:
            raise IndexError(i)
        return i + 1


REFUSED_IDS = [
    2**31,
    -(2**31) - 1,
    2**64,
    2**1000,
    -(2**1000),
    RaisingIndex(),
    RaisingIndexTypeError(),
    BadIndexResult(),
    float("nan"),
    object(),
]
REFUSED_IDS_IDS = ["2^31", "below", "2^64", "2^1000", "-2^1000", "index-raises", "index-and-int-raise", "index-str", "nan", "object"]


@pytest.mark.parametrize("bad", REFUSED_IDS, ids=REFUSED_IDS_IDS)
def test_refused_node_ids(chain, capfd, bad):
    with pytest.raises(RuntimeError) as raised:
        chain.add_edge(bad, 2)
    assert str(raised.value) == cast_error(bad)

    assert chain.get_node_info(bad) == {"error": "Invalid node ID type: " + cast_error(bad)}
    assert chain.get_link_info(1, bad) == {"error": "Invalid node ID type: " + cast_error(bad)}

    chain.add_edges([(4, 5), (bad, 2), (6, 7)])
    assert capfd.readouterr().out == INVALID_EDGE

    with pytest.raises(TypeError, match="incompatible function arguments"):
        chain.set_centroid(bad)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        chain.set_centroids([1, bad])
    assert chain.get_graph_info() == {"number_of_node": 5, "number_of_link": 3}
    assert chain.get_node_info(1) == {"out_degree": 1}


@pytest.mark.parametrize("bad", [2**31, 2**64, 2**1000, -(2**1000)], ids=["2^31", "2^64", "2^1000", "-2^1000"])
def test_huge_ints_in_removal(chain, capfd, bad):
    with pytest.raises(RuntimeError) as raised:
        chain.remove_edge(1, bad)
    assert str(raised.value) == cast_error(bad)
    chain.remove_edges([(1, 2), (2, bad), (2, 3)])
    assert capfd.readouterr().out == INVALID_EDGE
    assert chain.get_graph_info()["number_of_link"] == 1


@pytest.mark.parametrize("bad", [RaisingIndex(), IndexSeven(), 2.0], ids=["index-raises", "index-object", "float"])
def test_removal_takes_only_python_ints(chain, capfd, bad):
    chain.remove_edge(bad, 2)
    chain.remove_edges([(1, 2), (bad, 3)])
    assert capfd.readouterr().out == NOT_INT + NOT_INT
    assert chain.get_graph_info()["number_of_link"] == 1


def test_index_objects_are_node_ids(chain):
    chain.add_edge(IndexSeven(), 1, {"length": IndexSeven()})
    assert chain.get_link_info(7, 1) == {"length": 7.0}
    assert chain.get_node_info(IndexSeven()) == {"out_degree": 1}


@pytest.mark.parametrize(
    "bad_value", [RaisingFloat(), "1.0", None, 10**400, object()], ids=["float-raises", "str", "none", "too-big", "object"]
)
def test_refused_attribute_values(capfd, bad_value):
    graph = routelace.CGraph()
    attributes = {"length": 1.0, "time": bad_value}
    with pytest.raises(RuntimeError) as raised:
        graph.add_edge(1, 2, attributes)
    assert str(raised.value) == cast_error(attributes)
    graph.add_edges([(3, 4, {"a": 1}), (1, 2, attributes)])
    assert capfd.readouterr().out == INVALID_EDGE
    assert graph.get_graph_info() == {"number_of_node": 2, "number_of_link": 1}


@pytest.mark.parametrize(
    "element, error",
    [(RaisingLen(), Boom), (RaisingGetitem(), Boom), (RaisingIter(), Boom), (LyingLen(), None)],
    ids=["len", "getitem", "iter", "lying-len"],
)
def test_hostile_edge_elements(capfd, element, error):
    # tuple() reads the element by iteration; its failure propagates, while a
    # sequence that merely lies about its length yields what it really has.
    graph = routelace.CGraph()
    if error:
        with pytest.raises(error):
            graph.add_edges([(1, 2), element, (3, 4)])
        with pytest.raises(error):
            graph.remove_edges([(1, 2), element])
        assert graph.get_graph_info()["number_of_link"] == 0
    else:
        graph.add_edges([element])
        assert graph.get_link_info(1, 2) == {}
        graph.remove_edges([element])
        assert graph.get_graph_info()["number_of_link"] == 0
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize(
    "nodes, error",
    [(RaisingLen(), Boom), (RaisingGetitem(), Boom), (LyingLen(), IndexError), ("12", TypeError), (b"\x01", TypeError)],
    ids=["len", "getitem", "lying-len", "str", "bytes"],
)
def test_hostile_centroid_lists(chain, capsys, nodes, error):
    with pytest.raises(error):
        chain.set_centroids(nodes)
    assert chain.get_node_info(1) == {"out_degree": 1}
    assert capsys.readouterr().out == ""


def test_edge_list_cleared_while_read():
    graph = routelace.CGraph()
    edges = []

    class Clearing:
        def __index__(self):
            edges.clear()
            return 2

    edges.extend([(1, Clearing(), {"w": 1}), (3, 4), (5, 6)])
    graph.add_edges(edges)
    assert edges == []
    assert graph.get_graph_info() == {"number_of_node": 2, "number_of_link": 1}
    assert graph.get_link_info(1, 2) == {"w": 1.0}


def test_edge_list_extended_while_read():
    graph = routelace.CGraph()
    edges = []

    class Growing:
        def __init__(self, value):
            self.value = value

        def __index__(self):
            if self.value < 5:
                edges.append((self.value + 1, Growing(self.value + 1)))
            return self.value

    edges.append((0, Growing(0)))
    graph.add_edges(edges)
    assert graph.get_graph_info() == {"number_of_node": 6, "number_of_link": 6}
    assert all(graph.get_link_info(n, n) == {} for n in range(6))


def test_removal_list_mutated_while_read():
    graph = routelace.CGraph()
    graph.add_edges([(n, n + 1) for n in range(6)])
    edges = []

    class Shrinking:
        def __iter__(self):
            del edges[1:]
            edges.append([5, 6])
            return iter((0, 1))

    edges.extend([Shrinking(), (1, 2), (2, 3), (3, 4)])
    graph.remove_edges(edges)
    assert graph.get_graph_info()["number_of_link"] == 4
    assert graph.get_link_info(1, 2) == {}
    assert graph.get_link_info(5, 6) == {"error": "No edge between 5 and 6"}


def test_attribute_dict_mutated_while_converted():
    graph = routelace.CGraph()
    attributes = {}

    class Clearing:
        def __float__(self):
            attributes.clear()
            return 1.5

    class Adding:
        def __float__(self):
            attributes.setdefault("late", 9.0)
            return 2.5

    attributes.update({"a": Clearing(), "b": 3.0})
    graph.add_edge(1, 2, attributes)
    assert graph.get_link_info(1, 2) == {"a": 1.5}

    attributes.update({"x": Adding()})
    graph.add_edges([(2, 3, attributes)])
    assert graph.get_link_info(2, 3)["x"] == 2.5
    assert set(graph.get_link_info(2, 3)) <= {"x", "late"}


def test_gh_cost_setter_key_empties_dict_segfault():
    # Converting a key ran __index__, which emptied the dict and freed the
    # value still to be converted.
    record = routelace.dis_and_path()
    for _ in range(20):
        cost = {}

        class Key:
            def __hash__(self):
                return 7

            def __index__(self):
                cost.clear()
                return 3

        cost[Key()] = IndexSeven()
        record.cost = cost
    assert record.cost == {3: 7.0}


@pytest.mark.parametrize(
    "bad", [RaisingIndex(), 2**64, BadIndexResult()], ids=["index-raises", "huge", "index-str"]
)
def test_hostile_values_in_bound_containers(bad):
    numbers = routelace.ListInt([1])
    costs = routelace.MapIntToDouble()
    paths = routelace.MapIntToListInt()
    with pytest.raises(TypeError):
        numbers.append(bad)
    with pytest.raises(TypeError):
        paths[1] = [1, bad]
    with pytest.raises(TypeError):
        costs[bad] = 1.0
    with pytest.raises(TypeError):
        costs[1] = RaisingFloat()
    with pytest.raises(RuntimeError) as raised:
        routelace.ListInt([1, bad])
    assert str(raised.value) == cast_error(bad)
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        routelace.ListListInt(RaisingIter())

    def failing_rows():
        yield [1, 2]
        raise Boom("row")

    with pytest.raises(Boom):
        routelace.ListListInt(failing_rows())
    assert list(numbers) == [1] and len(costs) == 0 and len(paths) == 0


@pytest.mark.parametrize(
    "name", [b"\xff\xfe", b"w\xc3", b"\xed\xa0\x80"], ids=["ff-fe", "cut-short", "surrogate"]
)
def test_gh_attribute_name_not_utf8_unreadable(capfd, name):
    # Such a name used to be stored; every get_link_info on its link then
    # raised UnicodeDecodeError.
    graph = routelace.CGraph()
    attributes = {"w": 1.0, name: 2.0}
    with pytest.raises(RuntimeError) as raised:
        graph.add_edge(1, 2, attributes)
    assert str(raised.value) == cast_error(attributes)
    graph.add_edges([(3, 4, {"w": 1.0}), (1, 2, attributes), (5, 6)])
    assert capfd.readouterr().out == INVALID_EDGE
    assert graph.get_graph_info() == {"number_of_node": 2, "number_of_link": 1}
    assert graph.get_link_info(3, 4) == {"w": 1.0}


def test_utf8_bytes_names_read_back_as_str():
    graph = routelace.GraphAlgorithmInterface()
    graph.add_edge(1, 2, {"ü".encode(): 3.0, b"w": 2.0})
    assert graph.get_link_info(1, 2) == {"ü": 3.0, "w": 2.0}
    assert graph.single_source_cost(1, weight_name="ü".encode()) == {1: 0.0, 2: 3.0}
    # A weight name only selects; one that is not UTF-8 matches nothing.
    assert graph.single_source_cost(1, weight_name=b"\xff") == {1: 0.0, 2: 1.0}


def test_gh_hierarchy_weight_name_not_utf8_unreadable():
    # Found by the whole-API fuzzing: the hierarchy kept such a name, and its
    # weight_name, repr and pickling raised UnicodeDecodeError from then on.
    graph = routelace.GraphAlgorithmInterface()
    graph.add_edge(1, 2, {"w": 1.0})
    with pytest.raises(RuntimeError) as raised:
        graph.contraction_hierarchy(b"\xff")
    assert str(raised.value) == cast_error(b"\xff")
    assert graph.contraction_hierarchy("\u00fc".encode()).weight_name == "\u00fc"


class HugeLen:
    """A sequence claiming more items than any vector can hold."""

    def __len__(self):
        return 2**62

    def __getitem__(self, i):
        return 1


class OutOfMemoryItem:
    def __len__(self):
        return 2

    def __getitem__(self, i):
        raise MemoryError


def far_too_long_ids():
    """A read-only view of 2^40 node IDs: any copy of it cannot be allocated."""
    import numpy as np

    return np.broadcast_to(np.int32(1), (2**40,))


def small_hierarchies():
    g = routelace.GraphAlgorithmInterface()
    g.add_edges([(1, 2, {"w": 1.0}), (2, 3, {"w": 2.0})])
    net = routelace.Network.from_arrays([1, 2], [2, 3], weights={"w": [1.0, 2.0]})
    return g, g.contraction_hierarchy("w"), net.customizable_hierarchy(), net.customizable_hierarchy().customize("w")


@pytest.mark.parametrize("nodes", [HugeLen(), OutOfMemoryItem()], ids=["huge-len", "item-raises"])
def test_gh16_failed_allocation_in_node_list_conversion_is_memory_error(nodes):
    # A huge __len__ gave ValueError "vector::reserve"; a numpy copy that
    # could not be allocated gave "error_already_set called while Python
    # error indicator not set" (hierarchy, customizable hierarchy) or a
    # TypeError that named the wrong fault (viterbi).
    graph, hierarchy, topology, customized = small_hierarchies()
    calls = [
        lambda: graph.set_centroids(nodes),
        lambda: graph.multi_single_source_cost(nodes, weight_name="w"),
        lambda: graph.cost_matrix(nodes, [1], weight_name="w"),
        lambda: routelace.ListInt(nodes),
        lambda: hierarchy.cost_matrix(nodes, [1]),
    ]
    for call in calls:
        with pytest.raises(MemoryError):
            call()
    views = [
        lambda view: hierarchy.cost_matrix(view, [1]),
        lambda view: customized.cost_matrix(view, [1]),
        lambda view: topology.customize(view.astype(float, copy=False)),
        lambda view: routelace.GraphLanecast.viterbi(view, [1], [0.0]),
    ]
    for call in views:
        with pytest.raises(MemoryError):
            call(far_too_long_ids())
    assert graph.get_graph_info() == {"number_of_node": 3, "number_of_link": 2}
