"""Building a routelace.Network: IDs of every kind come back as given, bad
rows are refused by row and link, unknown names by KeyError, and the
pickled form comes back whole or not at all."""

import copy
import pickle

import numpy as np
import pandas as pd
import pytest

import routelace
from network_cases import BIG, random_network


def small_frame():
    """Three links with 64-bit IDs, a parallel pair, and a nodes frame.

        A ==(l1: 1.0, l2: 2.0)==> B --(l3: 4.0)--> C      (A = 2^33, ...)
    """
    a, b, c = BIG, BIG + 1, BIG + 2
    links = pd.DataFrame({
        "from": [a, a, b], "to": [b, b, c], "id": ["l1", "l2", "l3"],
        "length": [1.0, 2.0, 4.0], "time": [10, 20, 40], "name": ["x", "y", "z"],
    })
    nodes = pd.DataFrame({"id": [c, b, a, BIG + 9], "x": [0.0, 1.0, 2.0, 3.0], "y": [5.0, 6.0, 7.0, 8.0], "zone": [True, False, False, False]})
    return links, nodes


def test_from_frame_keeps_ids_columns_and_coordinates():
    links, nodes = small_frame()
    net = routelace.Network.from_frame(links, nodes, link_id="id", zones="zone")
    assert net.weights == ["length", "time"]  # numeric columns only
    assert net.node_ids.tolist() == [BIG + 2, BIG + 1, BIG, BIG + 9]  # the nodes frame's order, isolated node kept
    assert net.link_ids.tolist() == ["l1", "l2", "l3"]
    assert net.zones.tolist() == [BIG + 2]
    assert net.x.tolist() == [0.0, 1.0, 2.0, 3.0] and net.has_coordinates
    assert net.source.tolist() == [BIG, BIG, BIG + 1] and net.target.tolist() == [BIG + 1, BIG + 1, BIG + 2]
    frame = net.link_frame()
    assert frame.index.tolist() == ["l1", "l2", "l3"] and frame["time"].tolist() == [10.0, 20.0, 40.0]
    assert net.column("length").tolist() == [1.0, 2.0, 4.0]
    route = net.route(BIG, BIG + 2, "length")
    assert (route.cost, route.nodes.tolist(), route.links.tolist()) == (5.0, [BIG, BIG + 1, BIG + 2], ["l1", "l3"])


def test_without_nodes_the_links_give_the_nodes_in_first_appearance():
    net = routelace.Network.from_arrays(["b", "a"], ["c", "b"], weights={"w": [1, 2]})
    assert net.node_ids.tolist() == ["b", "c", "a"]
    assert net.link_ids.tolist() == [0, 1] and not net.has_coordinates and net.x is None


@pytest.mark.parametrize(
    "change, error, match",
    [
        (dict(weights={"w": [1.0, np.nan, 1.0]}), ValueError, r"weight 'w' of row 1 \(link 'q'\) is NaN"),
        (dict(weights={"w": [1.0, 1.0, -2.0]}), ValueError, r"weight 'w' of row 2 \(link 'r'\) is negative"),
        (dict(weights={"w": [1.0, 1.0]}), ValueError, "one value per link"),
        (dict(weights={"w": ["a", "b", "c"]}), ValueError, "not numeric"),
        (dict(source=[1, None, 2]), ValueError, "source of row 1 is missing"),
        (dict(target=[2, 3.5, 1]), ValueError, "target of row 1 is 3.5"),
        (dict(source=[1, 2]), ValueError, "source has 2 rows but target has 3"),
        (dict(link_id=["p", "q", "p"]), ValueError, "link ID 'p' of row 2 appears twice"),
        (dict(node_ids=[1, 2]), ValueError, "target 3 of row 1 is not among the node IDs"),
        (dict(node_ids=[1, 2, 3, 2]), ValueError, "node ID 2 of row 3 appears twice"),
        (dict(zones=[7]), KeyError, "zone 7 is not a node"),
        (dict(source=[1, 2**64 - 1, 3]), ValueError, "does not fit a 64-bit"),
        (dict(source=[1, True, 3]), ValueError, "not an int or str ID"),
        (dict(node_ids=[1, 2, 3], x=[0.0, 1.0, np.inf], y=[0.0, 0.0, 0.0]), ValueError, "not a finite coordinate"),
        (dict(x=[0.0, 1.0, 2.0], y=[0.0, 0.0, 0.0]), ValueError, "x and y need node_ids"),
        (dict(geometry=(np.zeros((3, 2)), [0, 1, 2])), ValueError, "link_count \\+ 1"),
    ],
    ids=["nan weight", "negative weight", "short weight", "text weight", "missing endpoint", "fractional id",
         "column lengths", "duplicate link", "endpoint not a node", "duplicate node", "unknown zone", "id too big",
         "bool id", "infinite x", "x without node order", "geometry offsets"],
)
def test_bad_input_is_refused_by_name(change, error, match):
    columns = dict(source=[1, 2, 3], target=[2, 3, 1], link_id=["p", "q", "r"], weights={"w": [1.0, 1.0, 1.0]})
    columns.update(change)
    source, target = columns.pop("source"), columns.pop("target")
    with pytest.raises(error, match=match):
        routelace.Network.from_arrays(source, target, **columns)


def test_from_frame_names_missing_columns():
    links, nodes = small_frame()
    with pytest.raises(KeyError, match="no column 'src'"):
        routelace.Network.from_frame(links, source="src")
    with pytest.raises(KeyError, match="no column 'speed'"):
        routelace.Network.from_frame(links, weights=["speed"])
    with pytest.raises(KeyError, match="no nodes frame"):
        routelace.Network.from_frame(links, zones="zone")
    with pytest.raises(TypeError, match="DataFrame"):
        routelace.Network.from_frame({"from": [1]})


def test_nothing_is_written_to_stdout_or_stderr(capfd):
    net = random_network(0)
    for bad in (lambda: net.route(net.node_ids[0], -1, "length"), lambda: net.skim([0], [0], "lenght")):
        with pytest.raises(KeyError):
            bad()
    net.skim(net.node_ids[:5], net.node_ids[:5], "length", num_thread=2)
    net.k_routes(net.node_ids[0], net.node_ids[1], 3, "length")
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("ids", ["int", "str"])
@pytest.mark.parametrize("protocol", [2, 5])
def test_pickle_round_trip_answers_the_same(ids, protocol):
    net = random_network(3, ids=ids)
    back = pickle.loads(pickle.dumps(net, protocol=protocol))
    for name in ("node_ids", "link_ids", "zones", "x", "y", "source", "target"):
        np.testing.assert_array_equal(getattr(back, name), getattr(net, name))
    assert back.weights == net.weights
    nodes = net.node_ids
    np.testing.assert_array_equal(back.skim(nodes, nodes, "length").cost, net.skim(nodes, nodes, "length").cost)
    assert copy.deepcopy(net) is net


def test_pickle_keeps_tuple_link_ids():
    # The (u, v, key) link IDs of a multigraph, numpy parts included.
    ids = np.empty(2, dtype=object)
    ids[0], ids[1] = (1, 2, np.int64(0)), ("a", 1, 0)
    net = routelace.Network.from_arrays([1, "a"], [2, 1], link_id=ids, weights={"w": [1.0, 2.0]})
    back = pickle.loads(pickle.dumps(net))
    assert back.link_ids.tolist() == [(1, 2, 0), ("a", 1, 0)]
    assert back.route("a", 2, "w").links.tolist() == [("a", 1, 0), (1, 2, 0)]


def test_pickle_keeps_geometry():
    coordinates = np.arange(10, dtype=float).reshape(5, 2)
    net = routelace.Network.from_arrays([1, 2], [2, 1], weights={"w": [1, 1]}, geometry=(coordinates, [0, 2, 5]))
    back = pickle.loads(pickle.dumps(net))
    np.testing.assert_array_equal(back.geometry[0], coordinates)
    assert back.geometry[1].tolist() == [0, 2, 5]


def damaged_states():
    net = routelace.Network.from_arrays([1, 2], [2, 1], link_id=["a", "b"], weights={"w": [1.0, 2.0]})
    good = net.__getstate__()

    def with_change(path, value):
        state = copy.deepcopy(good)
        target = state
        for key in path[:-1]:
            target = target[key]
        if value is KeyError:
            del target[path[-1]]
        else:
            target[path[-1]] = value
        return state

    return [
        ("version", with_change(["format_version"], 2)),
        ("core version", with_change(["core", "format_version"], 9)),
        ("tail out of range", with_change(["core", "tail"], np.array([5, 0], "<i4").tobytes())),
        ("tail short", with_change(["core", "tail"], b"\x00\x00\x00")),
        ("head missing", with_change(["core", "head"], KeyError)),
        ("extra entry", with_change(["core", "junk"], b"")),
        ("negative weight", with_change(["core", "weight_0"], np.array([1.0, -1.0], "<f8").tobytes())),
        ("weight name unterminated", with_change(["core", "weight_names"], b"w")),
        ("node count", with_change(["core", "node_count"], np.array([-1], "<i8").tobytes())),
        ("node ids short", with_change(["node_ids", "data"], np.array([1], "<i8").tobytes())),
        ("node ids repeat", with_change(["node_ids", "data"], np.array([1, 1], "<i8").tobytes())),
        ("link offsets", with_change(["link_ids", "offsets"], np.array([0, 5, 1], "<i8").tobytes())),
        ("not a dict", [1, 2]),
        ("core not bytes", with_change(["core", "tail"], "text")),
    ]


@pytest.mark.parametrize("name, state", damaged_states(), ids=[name for name, _ in damaged_states()])
def test_damaged_pickles_are_refused(name, state):
    fresh = routelace.Network.__new__(routelace.Network)
    with pytest.raises((ValueError, TypeError)):
        fresh.__setstate__(state)


@pytest.mark.parametrize("ids", ["int", "str"])
@pytest.mark.parametrize("protocol", [2, 5])
def test_hierarchy_engine_pickles_with_its_network(ids, protocol):
    net = random_network(4, ids=ids)
    engine = net.hierarchy("length")
    back = pickle.loads(pickle.dumps(engine, protocol=protocol))
    assert back.weight == "length" and back.network.weights == net.weights
    nodes = net.node_ids
    np.testing.assert_array_equal(back.skim(nodes, nodes).cost, net.skim(nodes, nodes, "length").cost)
    pairs_o, pairs_d = np.repeat(nodes[:8], 8), np.tile(nodes[8:16], 8)
    assert back.routes(pairs_o, pairs_d) == engine.routes(pairs_o, pairs_d)
    # One network pickled with its engine stays one network.
    network_back, engine_back = pickle.loads(pickle.dumps((net, engine), protocol=protocol))
    assert engine_back.network is network_back


def damaged_engine_states():
    net = random_network(4)
    good = net.hierarchy("length").__getstate__()
    other = random_network(5).hierarchy("length").__getstate__()

    def with_change(key, value, inner=None):
        state = dict(good, hierarchy=dict(good["hierarchy"]))
        target = state if inner is None else state["hierarchy"]
        if value is KeyError:
            del target[key]
        else:
            target[key] = value
        return state

    up_weight = np.frombuffer(good["hierarchy"]["up_weight"], "<f8").copy()
    plain = np.flatnonzero(np.frombuffer(good["hierarchy"]["up_middle"], "<i4") < 0)
    up_weight[plain[0]] += 0.5
    return [
        ("version", with_change("format_version", 2)),
        ("extra key", with_change("junk", 1)),
        ("not a network", with_change("network", "net")),
        ("unknown weight", with_change("weight", "speed")),
        ("hierarchy version", with_change("format_version", 3, inner=True)),
        ("hierarchy entry missing", with_change("position", KeyError, inner=True)),
        ("hierarchy entry not bytes", with_change("position", [1], inner=True)),
        ("hierarchy of another network", dict(good, hierarchy=other["hierarchy"])),
        ("a link at another weight", with_change("up_weight", up_weight.tobytes(), inner=True)),
        ("hierarchy for another weight", with_change("weight", "time")),
    ]


@pytest.mark.parametrize("name, state", damaged_engine_states(), ids=[name for name, _ in damaged_engine_states()])
def test_damaged_engine_pickles_are_refused(name, state):
    fresh = routelace.HierarchyEngine.__new__(routelace.HierarchyEngine)
    with pytest.raises((ValueError, TypeError, KeyError)):
        fresh.__setstate__(state)


@pytest.mark.parametrize(
    "call",
    [
        lambda core: core.state(),
        lambda core: core.tree(0),
        lambda core: core.nearest(np.array([0], np.int32)),
        lambda core: core.route(0, 0),
        lambda core: routelace._core.NetworkHierarchyCore.from_state(
            routelace._core.NetworkCore.__new__(routelace._core.NetworkCore), "w", {}
        ),
    ],
    ids=["state", "tree", "nearest", "route", "from_state of a bare network"],
)
def test_bare_hierarchy_engine_cores_refuse_every_call(call):
    with pytest.raises(TypeError, match="not initialised"):
        call(routelace._core.NetworkHierarchyCore.__new__(routelace._core.NetworkHierarchyCore))


def test_hostile_objects_raise_instead_of_crashing():
    class Hostile:
        def __len__(self):
            raise RuntimeError("len")

        def __iter__(self):
            raise RuntimeError("iter")

        def __array__(self, *args, **kwargs):
            raise RuntimeError("array")

    net = routelace.Network.from_arrays([1, 2], [2, 1], weights={"w": [1.0, 2.0]})
    for call in (
        lambda: routelace.Network.from_arrays(Hostile(), [1]),
        lambda: routelace.Network.from_arrays([1], [2], weights={"w": Hostile()}),
        lambda: net.skim(Hostile(), [1], "w"),
        lambda: net.costs([1], [2], "w", num_thread=Hostile()),
        lambda: routelace._core.NetworkCore(2, [0, 5], [1, 0], {}),
        lambda: routelace._core.NetworkCore(2, [0], [1], {"w": [np.nan]}),
        lambda: routelace._core.NetworkCore.__new__(routelace._core.NetworkCore).skim([0], [0], "w"),
        lambda: net._core.skim([0], [7], "w"),
        lambda: net._core.tree(-1, "w"),
        lambda: net._core.k_routes(0, 1, 2, "x"),
    ):
        with pytest.raises((TypeError, ValueError, KeyError, RuntimeError)):
            call()
    with pytest.raises(TypeError, match="from_frame"):
        routelace.Network()
    assert net.route(1, 2, "w").cost == 1.0


# Node IDs are looked up in a table by ID where they are dense and in a hash
# map where they are spread; both must number nodes alike and refuse alike.
ID_LAYOUTS = {
    "dense from 0": lambda k: k,
    "dense above 2^33": lambda k: BIG + k,
    "dense near the int64 minimum": lambda k: -(2**63) + k,
    "dense with gaps": lambda k: 3 * k // 2,
    "spread": lambda k: k * 1_000_003 - 2**40,
    "spread to both int64 ends": lambda k: (2**63 - 1) - k if k % 2 else -(2**63) + k,
}


@pytest.mark.parametrize("layout", list(ID_LAYOUTS))
@pytest.mark.parametrize("with_node_ids", [False, True])
def test_dense_and_spread_ids_number_nodes_alike(layout, with_node_ids):
    rng = np.random.default_rng(5)
    count = 300
    key = ID_LAYOUTS[layout]
    ids = np.array([key(k) for k in range(count)], dtype=np.int64)
    tails, heads = rng.integers(0, count, 1200), rng.integers(0, count, 1200)
    weights = {"w": rng.uniform(0.0, 5.0, 1200)}
    order = rng.permutation(count)
    node_ids = ids[order] if with_node_ids else None
    net = routelace.Network.from_arrays(ids[tails], ids[heads], weights=weights, node_ids=node_ids)
    # The oracle: the same network in string IDs, which no table serves.
    text = routelace.Network.from_arrays(ids[tails].astype(str), ids[heads].astype(str), weights=weights,
                                         node_ids=None if node_ids is None else node_ids.astype(str))
    assert net.node_ids.astype(str).tolist() == text.node_ids.tolist()
    assert net.source.tolist() == ids[tails].tolist() and net.target.tolist() == ids[heads].tolist()
    origin = int(ids[tails[0]])
    assert np.array_equal(net.tree(origin, "w").cost, text.tree(str(origin), "w").cost)


@pytest.mark.parametrize("layout", ["dense above 2^33", "spread"])
def test_dense_and_spread_ids_refuse_alike(layout):
    a, b, c, d = (ID_LAYOUTS[layout](k) for k in range(4))
    with pytest.raises(ValueError, match=f"target {d} of row 1 is not among the node IDs"):
        routelace.Network.from_arrays([a, b], [b, d], node_ids=[a, b, c])
    with pytest.raises(ValueError, match=f"node ID {b} of row 3 appears twice"):
        routelace.Network.from_arrays([a, b], [b, c], node_ids=[a, b, c, b])
    # An endpoint outside the span of the node IDs, below and above it.
    for outside in (a - 10**6, d + 10**6):
        with pytest.raises(ValueError, match=f"source {outside} of row 0 is not among the node IDs"):
            routelace.Network.from_arrays([outside], [b], node_ids=[a, b, c])
