"""Bulk loading from columns and the column exports: a graph loaded by
add_edges_from_arrays must be indistinguishable from one loaded by add_edges,
refused input must leave the graph as it was, and export and load must
round-trip."""

import math
import pickle
import threading

import numpy as np
import pandas as pd
import pytest

import routelace

from conftest import GRAPH_CLASSES


def random_links(seed, count, node_pool=60, nan_share=0.0):
    """(starts, ends, {name: values}) with repeated pairs, self-loops and,
    optionally, NaN holes in the attributes."""
    rng = np.random.default_rng(seed)
    ids = rng.choice(np.arange(-500, 5000), size=node_pool, replace=False)
    starts = ids[rng.integers(0, node_pool, count)]
    ends = ids[rng.integers(0, node_pool, count)]
    length = rng.integers(1, 20, count).astype(float)
    time = rng.integers(1, 50, count).astype(float)
    if nan_share:
        length[rng.random(count) < nan_share] = np.nan
        time[rng.random(count) < nan_share] = np.nan
    return starts, ends, {"length": length, "time": time}


def as_edge_list(starts, ends, columns):
    """The same links as add_edges takes them, a NaN meaning no attribute."""
    edges = []
    for k, (s, e) in enumerate(zip(starts.tolist(), ends.tolist())):
        attributes = {name: float(v[k]) for name, v in columns.items() if not math.isnan(v[k])}
        edges.append((s, e, attributes))
    return edges


def prepare(graph, prefix):
    """Bring a graph into a state with links, removals and centroids."""
    if prefix == "empty":
        return
    graph.add_edges(as_edge_list(*random_links(1, 80)))
    ids = graph.node_ids().tolist()
    graph.remove_edges([tuple(pair) for pair in graph.edges_frame()[["from", "to"]].to_numpy()[::7].tolist()])
    if prefix == "centroids":
        graph.set_centroids(ids[:3])


def outcome(query, *args):
    """A query's result, or the text of the error it raised."""
    try:
        return query(*args)
    except RuntimeError as error:
        return str(error)


def observed(graph, capfd):
    """Everything the inspection and query methods show of a graph."""
    frame = graph.edges_frame()
    pairs = list(zip(frame["from"].tolist(), frame["to"].tolist()))
    nodes = graph.node_ids().tolist()
    seen = {
        "info": graph.get_graph_info(),
        "nodes": nodes,
        # NaN never equals NaN: holes are compared as None.
        "frame": frame.astype(object).where(frame.notna(), None).to_dict("list"),
        "links": [list(graph.get_link_info(s, e).items()) for s, e in pairs],
        "degrees": [graph.get_node_info(n) for n in nodes],
    }
    for weight in ("length", "time", ""):
        seen[weight] = [list(graph.single_source_cost(n, weight_name=weight).items()) for n in nodes[::5]]
        seen[weight + " paths"] = [
            sorted((k, list(v)) for k, v in graph.single_source_path(n, weight_name=weight).items()) for n in nodes[:4]
        ]
        seen[weight + " p2p"] = [outcome(graph.shortest_path_cost, nodes[0], n, weight) for n in nodes[:8]]
        if len(nodes) < 2:
            continue
        capfd.readouterr()
        seen[weight + " k"] = outcome(graph.k_shortest_paths, nodes[-1], nodes[1], 2, weight)
        # k_shortest_paths prints the row count of the index view it searches.
        seen[weight + " rows"] = capfd.readouterr().out
    return seen


@pytest.mark.parametrize("prefix", ["empty", "edited", "centroids"])
@pytest.mark.parametrize(
    "count,nan_share",
    # 400 links spread their IDs wider than the loader numbers through a
    # table, 2000 links do not: both ways of numbering nodes are compared.
    [(0, 0.0), (1, 0.0), (400, 0.0), (400, 0.1), (2000, 0.1), (3, 0.5)],
    ids=["none", "one", "full", "holes", "compact-ids", "few-into-large"],
)
def test_bulk_load_equals_add_edges(prefix, count, nan_share, capfd):
    columns = random_links(7 + count, count, nan_share=nan_share)
    by_list = routelace.GraphAlgorithmInterface()
    by_arrays = routelace.GraphAlgorithmInterface()
    for graph in (by_list, by_arrays):
        prepare(graph, prefix)
    by_list.add_edges(as_edge_list(*columns))
    by_arrays.add_edges_from_arrays(*columns)
    assert observed(by_arrays, capfd) == observed(by_list, capfd)


def test_first_link_of_a_pair_wins_and_existing_links_stay():
    g = routelace.CGraph()
    g.add_edge(1, 2, {"length": 5.0})
    g.add_edges_from_arrays([1, 3, 3], [2, 4, 4], {"length": [9.0, 1.0, 2.0]})
    assert g.get_link_info(1, 2) == {"length": 5.0}
    assert g.get_link_info(3, 4) == {"length": 1.0}
    assert g.get_graph_info() == {"number_of_node": 4, "number_of_link": 2}


def test_weight_stops_growing_at_the_first_link_without_it():
    g = routelace.GraphAlgorithmInterface()
    g.add_edges_from_arrays([1, 2, 3], [2, 3, 4], {"w": [1.0, np.nan, 1.0]})
    # 'w' is no weight from the second link on: unit fallback counts hops.
    assert g.single_source_cost(1, weight_name="w") == {1: 0.0, 2: 1.0}


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda cls: cls.__name__)
def test_every_class_has_the_loader(graph_class):
    g = graph_class()
    g.add_edges_from_arrays(np.array([5, 6]), np.array([6, 7]), {"length": np.array([1.0, 2.0])})
    assert g.node_ids().tolist() == [5, 6, 7]


@pytest.mark.parametrize(
    "start,end",
    [
        (np.array([1, 2], dtype=np.int8), np.array([2, 3], dtype=np.uint16)),
        (np.array([1, 2], dtype=">i4"), np.array([2, 3], dtype=">i8")),
        (np.array([1, 9, 2, 9]), np.array([2, 9, 3, 9])),  # sliced below: strided
        (np.array([True, False]), np.array([False, True])),
        ([1, 2], (2, 3)),
        (pd.Series([1, 2]), pd.Series([2, 3], dtype="Int64")),
    ],
    ids=["small-widths", "byte-swapped", "strided", "bool", "sequences", "series"],
)
def test_id_columns_in_any_integer_form(start, end):
    if isinstance(start, np.ndarray) and len(start) == 4:
        start, end = start[::2], end[::2]
    g = routelace.CGraph()
    g.add_edges_from_arrays(start, end, {"length": np.array([1.0, 2.0], dtype=np.float32)})
    expected = routelace.CGraph()
    expected.add_edges([(int(s), int(e), {"length": w}) for s, e, w in zip(start, end, [1.0, 2.0])])
    assert g.edges_frame().equals(expected.edges_frame())


@pytest.mark.parametrize(
    "values",
    [
        np.array([3, -(2**62) - 1, 2**53 + 1]),  # beyond 2**53: rounded as the cast rounds
        np.array([1, 5, 2**63 - 1, 2, 3, 4])[::2],
        np.array([3, 4, 5], dtype=">i8"),
        np.array([3, 4, 5], dtype=np.int32),
        np.array([3, 2**64 - 1, 5], dtype=np.uint64),
    ],
    ids=["int64", "strided", "byte-swapped", "int32", "uint64"],
)
def test_integer_attribute_columns_convert_as_numpy_casts(values):
    g = routelace.CGraph()
    g.add_edges_from_arrays(np.array([1, 2, 3]), np.array([2, 3, 1]), {"w": values})
    assert g.edges_frame()["w"].tolist() == values.astype(np.float64).tolist()


def test_extreme_ids_round_trip():
    ids = np.array([-(2**31), 2**31 - 1, -1, 0])
    g = routelace.CGraph()
    g.add_edges_from_arrays(ids, ids[::-1], None)
    assert g.node_ids().tolist() == [-(2**31), 0, 2**31 - 1, -1]
    assert g.node_ids().dtype == np.int64


@pytest.mark.parametrize(
    "start,end,attributes,error,words",
    [
        ([1, 2, 3], [2, 3], {}, ValueError, ["'end'"]),
        ([1, 2], [2, 3], {"length": [1.0]}, ValueError, ["'length'"]),
        (np.array([[1, 2]]), np.array([[2, 3]]), {}, ValueError, ["'start'", "one-dimensional"]),
        (np.array([1.0, 2.0]), [2, 3], {}, TypeError, ["'start'", "float64"]),
        ([1, 2], np.array(["a", "b"]), {}, TypeError, ["'end'"]),
        ([1, 2], np.array([2, None], dtype=object), {}, TypeError, ["'end'", "object"]),
        ([1, 2], [2, 3], {"length": ["x", "y"]}, TypeError, ["'length'"]),
        ([1, 2], [2, 3], {7: [1.0, 2.0]}, TypeError, ["int"]),
        (np.array([1, 2**31]), [2, 3], {}, OverflowError, ["'start'", "2147483648"]),
        ([1, 2], np.array([2, 2**32], dtype=np.uint64), {}, OverflowError, ["'end'"]),
        ([1, 2], np.array([2, -(2**31) - 1]), {}, OverflowError, ["'end'"]),
        # The first column is fine; the refusal comes after its IDs are read.
        ([1, 2], np.array([3, 2**40]), {"length": [1.0, 2.0]}, OverflowError, ["'end'"]),
    ],
    ids=[
        "ends-short",
        "attribute-short",
        "two-dimensional",
        "float-ids",
        "text-ids",
        "object-ids",
        "text-attribute",
        "int-attribute-name",
        "beyond-int32",
        "beyond-uint32",
        "below-int32",
        "late-overflow",
    ],
)
def test_refused_input_names_the_column_and_changes_nothing(start, end, attributes, error, words, capfd):
    g = routelace.GraphAlgorithmInterface()
    g.add_edges([(1, 2, {"length": 1.0}), (8, 9, {"length": 2.0})])
    before = observed(g, capfd)
    with pytest.raises(error) as raised:
        g.add_edges_from_arrays(start, end, attributes)
    for word in words:
        assert word in str(raised.value)
    assert observed(g, capfd) == before


class Hostile:
    """Raises from whichever protocol numpy asks for first."""

    def __len__(self):
        raise ZeroDivisionError("len")

    def __getitem__(self, index):
        raise ZeroDivisionError("getitem")

    def __iter__(self):
        raise ZeroDivisionError("iter")


@pytest.mark.parametrize(
    "args",
    [(Hostile(), [1], {}), ([1], [2], {"length": Hostile()}), ([1], [2], Hostile()), ([1], [2], 5)],
    ids=["start", "attribute", "attributes", "not-a-mapping"],
)
def test_hostile_columns_raise_cleanly(args):
    g = routelace.CGraph()
    with pytest.raises(Exception) as raised:
        g.add_edges_from_arrays(*args)
    assert not isinstance(raised.value, SystemError)
    assert g.get_graph_info() == {"number_of_node": 0, "number_of_link": 0}


def test_frame_takes_every_other_numeric_column():
    frame = pd.DataFrame(
        {"u": [1, 2], "name": ["a", "b"], "v": [2, 3], "length": [1.5, 2.5], "lanes": np.array([1, 2], dtype=np.int8)}
    )
    g = routelace.CGraph()
    g.add_edges_from_frame(frame, start="u", end="v")
    assert g.get_link_info(1, 2) == {"length": 1.5, "lanes": 1.0}
    only = routelace.CGraph()
    only.add_edges_from_frame(frame, "u", "v", attributes=["lanes"])
    assert only.get_link_info(2, 3) == {"lanes": 2.0}
    one = routelace.CGraph()
    one.add_edges_from_frame(frame, "u", "v", attributes="length")
    assert one.get_link_info(2, 3) == {"length": 2.5}
    with pytest.raises(KeyError):
        routelace.CGraph().add_edges_from_frame(frame)


def test_edges_frame_columns_and_holes():
    g = routelace.CGraph()
    g.add_edge(3, 4, {"time": 2.0})
    g.add_edge(1, 2, {"length": 1.0, "time": 5.0})
    g.add_edge(2, 3)
    frame = g.edges_frame()
    assert list(frame.columns) == ["from", "to", "time", "length"]
    assert frame.dtypes.tolist() == [np.int64, np.int64, np.float64, np.float64]
    assert frame[["from", "to"]].to_numpy().tolist() == [[3, 4], [1, 2], [2, 3]]
    assert frame["length"].isna().tolist() == [True, False, True]
    assert routelace.CGraph().edges_frame().columns.tolist() == ["from", "to"]


def test_storage_order_after_removal_reuses_the_place():
    g = routelace.CGraph()
    g.add_edges([(1, 2), (2, 3), (3, 4)])
    g.remove_edge(2, 3)
    g.add_edge(7, 8)
    assert g.edges_frame()[["from", "to"]].to_numpy().tolist() == [[1, 2], [7, 8], [3, 4]]
    assert g.node_ids().tolist() == [1, 2, 3, 4, 7, 8]


def test_export_and_load_round_trip(capfd):
    original = routelace.GraphAlgorithmInterface()
    original.add_edges(as_edge_list(*random_links(3, 300, nan_share=0.2)))
    copy = routelace.GraphAlgorithmInterface()
    copy.add_edges_from_frame(original.edges_frame())
    assert observed(copy, capfd) == observed(original, capfd)


def _pairs(g, every):
    frame = g.edges_frame()
    return [tuple(pair) for pair in frame[["from", "to"]].to_numpy()[::every].tolist()]


def _load_more(g, seed, nan_share, by_arrays):
    columns = random_links(seed, 150, nan_share=nan_share)
    if by_arrays:
        g.add_edges_from_arrays(*columns)
    else:
        g.add_edges(as_edge_list(*columns))


# Edits after a bulk load, applied alike to a graph loaded by add_edges and
# one loaded by add_edges_from_arrays (whose weight views, link lookup and
# incoming link rows wait for their first reader): name -> edit(graph,
# by_arrays). "pickle" replaces both graphs by their pickle round trips.
EDITS = {
    "add": lambda g, _: g.add_edges(
        [(9001, 9002, {"length": 1.0, "time": 2.0}), (9002, 9001, {"time": 1.0, "length": 4.0})]
    ),
    # 'time' stops growing; the next link, from a loaded node, carries it
    # without entering its views.
    "add-lacking-then-carrying": lambda g, _: g.add_edges(
        [(9001, 9002, {"length": 1.0}), (int(g.node_ids()[0]), 9001, {"length": 2.0, "time": 3.0})]
    ),
    # Between the loaded IDs: the loader's ID table, when it kept one, takes it.
    "add-inside-range": lambda g, _: g.add_edges(
        [(int(g.node_ids()[0]), int(g.node_ids().min()) + 1, {"length": 2.0, "time": 1.0})]
    ),
    "add-duplicate": lambda g, _: g.add_edges([(s, e, {"length": 99.0}) for s, e in _pairs(g, 5)]),
    # The last nodes' links go: a view keeps the rows it had.
    "remove-last-rows": lambda g, _: g.remove_edges(
        [(s, e) for s, e in _pairs(g, 1) if s in g.node_ids().tolist()[-8:]]
    ),
    # The new links reuse the removed links' places and enter loaded nodes.
    "remove-then-add": lambda g, _: (
        g.remove_edges(_pairs(g, 3)),
        g.add_edges([(9001, int(n), {"length": 1.0, "time": 2.0}) for n in g.node_ids()[::9]]),
    ),
    "centroids": lambda g, _: g.set_centroids(g.node_ids().tolist()[:4]),
    "load-again": lambda g, by_arrays: _load_more(g, 12, 0.0, by_arrays),
    "load-again-with-holes": lambda g, by_arrays: _load_more(g, 13, 0.2, by_arrays),
}


@pytest.mark.parametrize(
    "edits",
    [
        ["add"],
        ["add-inside-range", "add"],
        ["add-lacking-then-carrying"],
        ["add-duplicate"],
        ["remove-last-rows"],
        ["remove-then-add"],
        ["centroids"],
        ["load-again", "remove-then-add"],
        ["load-again-with-holes"],
        ["remove-last-rows", "load-again"],
        ["pickle"],
        ["remove-then-add", "pickle", "add-lacking-then-carrying"],
    ],
    ids="+".join,
)
@pytest.mark.parametrize("ids", ["spread", "compact"])
def test_edits_after_bulk_load_equal_edits_after_add_edges(edits, ids, capfd):
    columns = random_links(11, 400)
    if ids == "compact":
        # Even IDs from -30 on: the loader keeps its ID table as the index.
        ranks = np.unique(np.concatenate(columns[:2]), return_inverse=True)[1] * 2 - 30
        columns = (ranks[:400], ranks[400:], columns[2])
    by_list = routelace.GraphAlgorithmInterface()
    by_list.add_edges(as_edge_list(*columns))
    by_arrays = routelace.GraphAlgorithmInterface()
    by_arrays.add_edges_from_arrays(*columns)
    for edit in edits:
        if edit == "pickle":
            by_list, by_arrays = (pickle.loads(pickle.dumps(g)) for g in (by_list, by_arrays))
        else:
            EDITS[edit](by_list, False)
            EDITS[edit](by_arrays, True)
    # The pickled state holds every link and view membership, before any
    # query has laid a view out.
    assert by_arrays.__reduce_ex__(4)[2] == by_list.__reduce_ex__(4)[2]
    assert observed(by_arrays, capfd) == observed(by_list, capfd)


def test_concurrent_first_queries_after_bulk_load():
    """Several Python threads, some with native workers, ask a freshly loaded
    graph for different weights' views and for single links at once."""
    columns = random_links(21, 3000, node_pool=400)
    reference = routelace.GraphAlgorithmInterface()
    reference.add_edges(as_edge_list(*columns))
    nodes = reference.node_ids().tolist()[:6]
    pairs = _pairs(reference, 37)
    queries = [
        lambda g: g.single_source_cost_array(nodes[0], weight_name="length").tolist(),
        lambda g: g.single_source_cost_array(nodes[1], weight_name="time").tolist(),
        lambda g: g.multi_single_source_cost_array(nodes, weight_name="time", num_thread=3).tolist(),
        lambda g: g.multi_single_source_cost(nodes, weight_name="length", num_thread=3),
        lambda g: [outcome(g.shortest_path_all, nodes[0], n, "time") for n in nodes],
        lambda g: [outcome(g.shortest_path_cost, nodes[2], n, "length") for n in nodes],
        lambda g: [g.get_link_info(s, e) for s, e in pairs],
    ]
    expected = [query(reference) for query in queries] * 2
    for _ in range(4):
        graph = routelace.GraphAlgorithmInterface()
        graph.add_edges_from_arrays(*columns)
        barrier = threading.Barrier(len(expected))
        results = [None] * len(expected)

        def run(i):
            barrier.wait()
            results[i] = queries[i % len(queries)](graph)

        threads = [threading.Thread(target=run, args=(i,)) for i in range(len(expected))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert results == expected


@pytest.mark.parametrize("name", ["from", "to"])
def test_gh16_edges_frame_no_longer_loses_the_ids_to_an_attribute_named_like_them(name):
    g = routelace.CGraph()
    g.add_edge(1, 2, {name: 5.0, "w": 1.0})
    g.add_edge(2, 3, {"w": 2.0})
    with pytest.raises(ValueError, match=f"the attribute '{name}' has the label of an ID column"):
        g.edges_frame()
    frame = g.edges_frame(start="tail", end="head")
    assert list(frame.columns) == ["tail", "head", name, "w"]
    assert frame["tail"].tolist() == [1, 2] and frame["head"].tolist() == [2, 3]
    h = routelace.CGraph()
    h.add_edges_from_frame(frame, start="tail", end="head")
    assert h.get_link_info(1, 2) == {name: 5.0, "w": 1.0} and h.get_link_info(2, 3) == {"w": 2.0}
    with pytest.raises(ValueError, match="two different labels"):
        g.edges_frame(start="x", end="x")


@pytest.mark.parametrize("name", [b"\xff", b"w\xc3", b"\xed\xa0\x80"], ids=["byte", "cut", "surrogate"])
def test_gh16_bulk_loaders_refuse_attribute_names_that_are_not_utf8(name):
    # add_edge refused them; the loaders stored them, and then pickling,
    # get_link_info and edges_frame failed on the graph.
    g = routelace.CGraph()
    with pytest.raises(ValueError, match="is not valid UTF-8"):
        g.add_edges_from_arrays([1], [2], {name: [1.0]})
    frame = pd.DataFrame({"from": [1], "to": [2], name: [1.0]})
    with pytest.raises(ValueError, match="is not valid UTF-8"):
        g.add_edges_from_frame(frame)
    assert g.get_graph_info() == {"number_of_node": 0, "number_of_link": 0}
    g.add_edges_from_arrays([1], [2], {"w".encode(): [1.0]})
    assert g.get_link_info(1, 2) == {"w": 1.0}
    pickle.loads(pickle.dumps(g))


@pytest.mark.parametrize("columns", [
    ([], [], {"w": []}),
    (np.array([]), np.array([]), None),
    (pd.Series([], dtype=object), pd.Series([], dtype=object), {"w": pd.Series([], dtype=object)}),
], ids=["lists", "float-arrays", "object-series"])
def test_gh16_empty_columns_load_nothing_instead_of_raising_a_dtype_error(columns):
    # [] is a float64 array to numpy, and was refused as "must hold integers".
    g = routelace.CGraph()
    g.add_edge(1, 2, {"w": 1.0})
    g.add_edges_from_arrays(*columns)
    g.add_edges_from_frame(pd.DataFrame({"from": columns[0], "to": columns[1]}))
    assert g.get_graph_info() == {"number_of_node": 2, "number_of_link": 1}
    with pytest.raises(TypeError, match="must hold integers"):
        g.add_edges_from_arrays([1.5], [2], None)


def test_gh16_explicit_nan_attribute_survives_edges_frame_and_back():
    # add_edge stores NaN as a value, but edges_frame wrote it as the NaN
    # that means "absent", and add_edges_from_frame then dropped it.
    g = routelace.CGraph()
    g.add_edge(1, 2, {"w": float("nan"), "v": 1.0})
    g.add_edge(2, 3, {"v": 2.0})
    frame = g.edges_frame()
    assert frame.dtypes.tolist() == [np.int64, np.int64, pd.Float64Dtype(), np.float64]
    assert frame["w"].isna().tolist() == [False, True]
    loaded_frame, loaded_arrays, loaded_named = routelace.CGraph(), routelace.CGraph(), routelace.CGraph()
    loaded_frame.add_edges_from_frame(frame)
    loaded_arrays.add_edges_from_arrays(frame["from"], frame["to"], {"w": frame["w"].array, "v": frame["v"]})
    loaded_named.add_edges_from_frame(frame, attributes=["w"])
    for loaded in (loaded_frame, loaded_arrays, pickle.loads(pickle.dumps(loaded_frame))):
        first = loaded.get_link_info(1, 2)
        assert math.isnan(first.pop("w")) and first == {"v": 1.0}
        assert loaded.get_link_info(2, 3) == {"v": 2.0}
        assert loaded.edges_frame().dtypes.equals(frame.dtypes)
    assert math.isnan(loaded_named.get_link_info(1, 2)["w"]) and loaded_named.get_link_info(2, 3) == {}


@pytest.mark.parametrize("column", [
    pd.array([1.5, None], dtype="Float64"),
    pd.array([2, None], dtype="Int64"),
    pd.array([True, None], dtype="boolean"),
], ids=["Float64", "Int64", "boolean"])
def test_nullable_columns_read_na_as_absent(column):
    g = routelace.CGraph()
    g.add_edges_from_frame(pd.DataFrame({"from": [1, 2], "to": [2, 3], "w": column}))
    assert g.get_link_info(1, 2) == {"w": float(column[0])} and g.get_link_info(2, 3) == {}
    assert g.edges_frame()["w"].dtype == np.float64
