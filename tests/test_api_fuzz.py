"""Whole-API fuzzing: random edits, hostile values among them, mixed with
every family of queries, the caches and lanecast_calc, on one GraphLanecast.

The checks need no second implementation of anything:
- a query never changes get_graph_info, and a refused edit changes nothing;
- a batch answers the same for every num_thread, and each entry equals the
  single query it batches;
- cost_matrix agrees with single_source_cost and shortest_path_cost where all
  three count hops over the same links (a weight name that no link carries);
- every path returned exists link by link and costs what is reported.

The budget comes from the Hypothesis profile (conftest): small in everyday
runs, larger under the sanitizers."""

import contextlib
import copy
import math
import pickle

import numpy as np
import pandas as pd
from hypothesis import note
from hypothesis import strategies as st
from hypothesis.stateful import RuleBasedStateMachine, initialize, rule

import routelace

# -1 is the queries' "no target"; a node -1 would stop every search there.
POOL = [n for n in range(-3, 9) if n != -1]
# A weight name no link carries: every query family then counts hops over
# the same links, so their answers must agree.
NEVER = "never-stored"
INF = math.inf


class Boom(Exception):
    pass


class IndexOf:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value

    def __repr__(self):
        return f"IndexOf({self.value})"


def plain_node(node):
    """The integer a node argument stands for (an IndexOf names its value)."""
    return node.value if isinstance(node, IndexOf) else node


class RaisingIndex:
    def __index__(self):
        raise Boom("index")

    def __repr__(self):
        return "RaisingIndex()"


class RaisingFloat:
    def __float__(self):
        raise Boom("float")

    def __repr__(self):
        return "RaisingFloat()"


class RaisingLen:
    def __len__(self):
        raise Boom("len")

    def __getitem__(self, i):
        return 1

    def __repr__(self):
        return "RaisingLen()"


class RaisingGetitem:
    def __len__(self):
        return 2

    def __getitem__(self, i):
        raise Boom("getitem")

    def __repr__(self):
        return "RaisingGetitem()"


# What a hostile caller may get back: the documented exceptions and the ones
# its own objects raise. Anything else, or a crash, is a finding.
REFUSED = (RuntimeError, TypeError, IndexError, ValueError, OverflowError, AttributeError, Boom)

clean_node = st.sampled_from(POOL)
hostile_node = st.sampled_from(
    [2**31, -(2**31) - 1, 2**64, 2.0, math.nan, None, "1", True, RaisingIndex(), IndexOf(3), IndexOf(2**40)]
)
node = st.one_of(clean_node, clean_node, clean_node, hostile_node)
clean_weight = st.integers(0, 9).map(float)
hostile_weight = st.sampled_from(
    [-2.0, math.nan, INF, -INF, 1e308, True, 0, "x", None, RaisingFloat(), 10**400, IndexOf(3)]
)
weight = st.one_of(clean_weight, clean_weight, clean_weight, hostile_weight)
name = st.sampled_from(["w", "w", "w", "t", "", b"w", "\u00fc", b"\xff\xfe", 7, None])
attributes = st.dictionaries(name, weight, max_size=3)
edge_element = st.one_of(
    st.tuples(clean_node, clean_node, st.fixed_dictionaries({"w": clean_weight})),
    st.tuples(node, node, attributes),
    st.tuples(node, node),
    st.tuples(node, node, attributes).map(list),
    st.tuples(node, node, attributes, st.just("extra")),
    st.tuples(node),
    st.sampled_from([5, RaisingLen(), RaisingGetitem(), "12"]),
)
weight_name = st.sampled_from(["w", "w", "", "t", NEVER, b"w"])
hostile_weight_name = st.sampled_from([None, 5, b"\xff", RaisingIndex()])
cut_off = st.one_of(st.just(INF), st.integers(0, 20).map(float))
hostile_cut_off = st.sampled_from([math.nan, -INF, -1.0, None, "1", RaisingFloat(), 10**400])
threads = st.sampled_from([2, 3, 4, 8])
hostile_threads = st.sampled_from([0, -1, -(2**31), 2**31 - 1, 2**31, 1.5, None, RaisingIndex()])
node_list = st.lists(clean_node, max_size=5)
hostile_node_list = st.one_of(
    st.lists(node, max_size=4),
    st.sampled_from([RaisingLen(), RaisingGetitem(), {1, 2}, "12", b"\x01", None, iter([1, 2]), 5]),
)


def same(a, b):
    """Equal, NaN equal to NaN, bound containers compared by content."""
    if isinstance(a, routelace.MapIntToListInt):
        a = {k: list(v) for k, v in a.items()}
    if isinstance(b, routelace.MapIntToListInt):
        b = {k: list(v) for k, v in b.items()}
    if isinstance(a, routelace.dis_and_path):
        return isinstance(b, routelace.dis_and_path) and same(a.cost, b.cost) and same(a.paths, b.paths)
    if isinstance(a, np.ndarray):
        return a.shape == b.shape and np.array_equal(a, b, equal_nan=True)
    if isinstance(a, dict):
        return isinstance(b, dict) and a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, (list, tuple)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    return a == b


def outcome(call):
    """('ok', result) or ('raised', exception type and text), for comparing
    two runs that must behave alike."""
    try:
        return ("ok", call())
    except REFUSED as error:
        return ("raised", (type(error), str(error)))


def same_outcome(a, b):
    return a[0] == b[0] and same(a[1], b[1])


def as_weight(value):
    """A value as the graph would store it, or 0.0 for one it refuses."""
    try:
        return float(value)
    except Exception:  # hostile values raise anything; the graph refuses them
        return 0.0


class WholeApi(RuleBasedStateMachine):
    @initialize(edges=st.lists(st.tuples(clean_node, clean_node, clean_weight), max_size=12))
    def build(self, edges):
        self.graph = routelace.GraphLanecast()
        self.graph.add_edges([(s, e, {"w": w}) for s, e, w in edges])
        # Every node ever named as a centroid: its links leave the plain link
        # store, so checks that read links through get_link_info skip them.
        self.centroids = set()
        # Set once a stored "w" is negative or not finite: from then on a
        # bidirectional search may report a cost its path does not sum to.
        self.dirty_weights = False

    # -- checks shared by the rules --------------------------------------

    def info(self):
        return self.graph.get_graph_info()

    @contextlib.contextmanager
    def query(self):
        """Runs a rule's queries: none may change the graph. Searches refuse
        a weight with negative or NaN values; that ends the rule's checks."""
        before = self.info()
        try:
            yield self.graph
        except ValueError:
            if not self.dirty_weights:
                raise
        assert self.info() == before, "a query changed the graph"

    def link_weight(self, start, end, weight):
        """The link's weight under a registered weight or the ID-keyed
        fallback (the attribute if carried, else 1.0), or None when
        get_link_info cannot see the link."""
        info = self.graph.get_link_info(start, end)
        if "error" in info:
            return None
        return info.get(weight.decode() if isinstance(weight, bytes) else weight, 1.0)

    def check_path(self, path, start=None, end=None, cost=None, weight=NEVER):
        """The path is a chain of stored links from start to end, and its cost
        is the sum of its weights, left to right as a search sums them, or its
        hop count (the index-based searches count hops for a name that is not
        a registered weight)."""
        assert path, "empty path reported"
        if start is not None:
            assert path[0] == start, (path, start)
        if end is not None:
            assert path[-1] == end, (path, end)
        if self.centroids.intersection(path):
            return
        total = 0.0
        for a, b in zip(path, path[1:]):
            w = self.link_weight(a, b, weight)
            assert w is not None, f"path {path} uses a missing link {a} -> {b}"
            total += w
        if cost is None:
            return
        assert same(cost, total) or cost == len(path) - 1, (path, cost, total)

    def check_costs_and_paths(self, costs, paths, cut, weight):
        assert set(costs) == set(paths)
        for end, cost in costs.items():
            assert math.isnan(cost) or cost <= cut, (end, cost, cut)
            self.check_path(list(paths[end]), end=end, cost=cost, weight=weight)

    def note_weights(self, start, end, attrs=None):
        info = self.graph.get_link_info(start, end)
        if "error" in info:
            # A link that touches a centroid is not in the plain link store:
            # judge by the attributes it was given.
            info = attrs if isinstance(attrs, dict) else {}
        if any(not (v >= 0.0 and math.isfinite(v)) for v in map(as_weight, info.values())):
            self.dirty_weights = True

    # -- edits -------------------------------------------------------------

    @rule(start=node, end=node, attrs=attributes)
    def add_edge(self, start, end, attrs):
        before = self.info()
        try:
            self.graph.add_edge(start, end, attrs)
        except REFUSED:
            assert self.info() == before, "a refused add_edge changed the graph"
            return
        after = self.info()
        assert after["number_of_link"] - before["number_of_link"] in (0, 1)
        start, end = plain_node(start), plain_node(end)
        if isinstance(start, int) and isinstance(end, int):
            self.note_weights(start, end, attrs)

    @rule(elements=st.lists(edge_element, max_size=6))
    def add_edges(self, elements):
        try:
            self.graph.add_edges(elements)
        except REFUSED:
            pass
        for element in elements:
            if isinstance(element, (tuple, list)) and len(element) >= 2:
                start, end = plain_node(element[0]), plain_node(element[1])
                if isinstance(start, int) and isinstance(end, int):
                    self.note_weights(start, end, element[2] if len(element) > 2 else None)

    @rule(start=node, end=node)
    def remove_edge(self, start, end):
        before = self.info()
        try:
            self.graph.remove_edge(start, end)
        except REFUSED:
            assert self.info() == before
        assert self.info()["number_of_node"] == before["number_of_node"]

    @rule(elements=st.lists(st.one_of(st.tuples(node, node), st.tuples(node), st.just(5)), max_size=5))
    def remove_edges(self, elements):
        before = self.info()
        try:
            self.graph.remove_edges(elements)
        except REFUSED:
            pass
        assert self.info()["number_of_node"] == before["number_of_node"]

    @rule(nodes=st.one_of(st.lists(clean_node, max_size=2), st.lists(node, max_size=2)))
    def set_centroids(self, nodes):
        self.centroids.update(n for n in nodes if isinstance(n, int))
        self.centroids.update(n.value for n in nodes if isinstance(n, IndexOf))
        try:
            self.graph.set_centroids(nodes)
        except REFUSED:
            pass

    # -- queries -------------------------------------------------------------

    @rule(start=clean_node, weight=weight_name, cut=cut_off)
    def single_source(self, start, weight, cut):
        with self.query() as g:
            costs = g.single_source_cost(start, cut_off=cut, weight_name=weight)
            paths = g.single_source_path(start, cut_off=cut, weight_name=weight)
            record = g.single_source_all(start, cut_off=cut, weight_name=weight)
            assert same(record.cost, costs) and same(record.paths, paths)
            self.check_costs_and_paths(costs, paths, cut, weight)

    @rule(starts=node_list, weight=weight_name, cut=cut_off, stop=st.one_of(st.just(-1), clean_node))
    def multi_source(self, starts, weight, cut, stop):
        with self.query() as g:
            costs = g.multi_source_cost(starts, target=stop, cut_off=cut, weight_name=weight)
            record = g.multi_source_all(starts, target=stop, cut_off=cut, weight_name=weight)
            if stop not in starts:  # else the path kernels return at once, the cost kernel searches
                assert same(record.cost, costs)
            assert same(g.multi_source_path(starts, target=stop, cut_off=cut, weight_name=weight), record.paths)
            for end, path in record.paths.items():
                assert path[0] in starts
            if stop == -1:
                self.check_costs_and_paths(costs, record.paths, cut, weight)

    @rule(starts=node_list, weight=weight_name, cut=cut_off, k=threads)
    def batches(self, starts, weight, cut, k):
        with self.query() as g:
            for family in ("cost", "path", "all"):
                batched = getattr(g, f"multi_single_source_{family}")
                one = batched(starts, cut_off=cut, weight_name=weight, num_thread=1)
                assert same(batched(starts, cut_off=cut, weight_name=weight, num_thread=k), one)
                single = getattr(g, f"single_source_{family}")
                assert all(same(single(s, cut_off=cut, weight_name=weight), r) for s, r in zip(starts, one))
            groups = [starts[:i] for i in range(len(starts) + 1)]
            for family in ("cost", "path", "all"):
                batched = getattr(g, f"multi_multi_source_{family}")
                one = batched(groups, cut_off=cut, weight_name=weight, num_thread=1)
                assert same(batched(groups, cut_off=cut, weight_name=weight, num_thread=k), one)
                multi = getattr(g, f"multi_source_{family}")
                assert all(same(multi(group, cut_off=cut, weight_name=weight), r) for group, r in zip(groups, one))

    @rule(starts=node_list, ends=node_list, cut=cut_off, k=threads, weight=weight_name)
    def cost_matrix(self, starts, ends, cut, k, weight):
        with self.query() as g:
            assert same(g.cost_matrix(starts, ends, cut_off=cut, weight_name=weight, num_thread=k),
                        g.cost_matrix(starts, ends, cut_off=cut, weight_name=weight, num_thread=1))
            matrix = g.cost_matrix(starts, ends, cut_off=cut, weight_name=NEVER, num_thread=k)
            assert matrix.shape == (len(starts), len(ends))
            for i, s in enumerate(starts):
                hops = g.single_source_cost(s, cut_off=cut, weight_name=NEVER)
                for j, e in enumerate(ends):
                    if s in self.centroids or e in self.centroids:
                        continue
                    cell = matrix[i, j]
                    if s == e:
                        expected = 0.0
                    elif "error" in g.get_node_info(e):
                        expected = -1.0
                    else:
                        expected = hops.get(e, INF if cut == INF else -1.0)
                    assert cell == expected, (s, e, cell, expected)
                    if s != e and cut == INF:
                        try:
                            assert g.shortest_path_cost(s, e, weight_name=NEVER) == cell
                        except RuntimeError as error:
                            if str(error) == "not find path":
                                assert cell == INF

    @rule(starts=node_list, ends=node_list, cut=cut_off, k=threads, weight=weight_name)
    def path_dicts(self, starts, ends, cut, k, weight):
        with self.query() as g:
            paths = g.path_dict(starts, ends, cut_off=cut, weight_name=weight, num_thread=1)
            assert same(g.path_dict(starts, ends, cut_off=cut, weight_name=weight, num_thread=k), paths)
            assert set(paths) == {(s, e) for s in starts for e in ends}
            for (s, e), path in paths.items():
                if path:
                    self.check_path(path, start=s, end=e)
            ends = ends + starts  # an end for every start
            pairs = g.path_dict_pairwise(starts, ends, weight_name=weight, num_thread=1)
            assert same(g.path_dict_pairwise(starts, ends, weight_name=weight, num_thread=k), pairs)
            for (s, e), path in pairs.items():
                if path:
                    self.check_path(path, start=s, end=e)

    @rule(source=clean_node, to=clean_node, weight=weight_name, num=st.integers(0, 4))
    def point_to_point(self, source, to, weight, num):
        target = to
        with self.query() as g:
            both = outcome(lambda: g.shortest_path_all(source, target, weight_name=weight))
            assert same_outcome(outcome(lambda: g.shortest_path_cost(source, target, weight_name=weight)),
                                (both[0], both[1][0] if both[0] == "ok" else both[1]))
            assert same_outcome(outcome(lambda: g.shortest_path_path(source, target, weight_name=weight)),
                                (both[0], both[1][1] if both[0] == "ok" else both[1]))
            if both[0] == "ok":
                cost, path = both[1]
                self.check_path(path, start=source, end=target, cost=None if self.dirty_weights else cost,
                                weight=weight)
            routes = outcome(lambda: g.k_shortest_paths(source, target, num, weight_name=weight))
            if routes[0] == "ok":
                assert len(routes[1]) <= num
                assert len({tuple(r) for r in routes[1]}) == len(routes[1]), "a route listed twice"
                for route in routes[1]:
                    self.check_path(route, start=source, end=target)
                    assert len(set(route)) == len(route), f"route {route} has a loop"

    @rule(origins=node_list, cut=cut_off, k=threads, weight=weight_name,
          pairs=st.lists(st.tuples(clean_node, clean_node), max_size=6))
    def caches(self, origins, cut, k, weight, pairs):
        with self.query() as g:
            if not g.calc_global_cache(origins, cut_off=cut, thread_num=k, weight_name=weight):
                assert self.dirty_weights, "calc_global_cache failed on clean weights"
                return
            answers = [g.has_path(o, d) for o, d in pairs]
            assert g.calc_global_cache(origins, cut_off=cut, thread_num=1, weight_name=weight) is True
            assert same([g.has_path(o, d) for o, d in pairs], answers)
            for (o, d), (found, path, cost) in zip(pairs, answers):
                if not found:
                    assert (path, cost) == ([], -1.0)
                elif o in origins:  # entries of other origins keep the graph they were computed on
                    self.check_path(path, start=o, end=d)
            for o, d in pairs:
                found, path, cost = g.has_path(o, d, use_cache=False, weight_name=weight)
                if found:
                    self.check_path(path, start=o, end=d, cost=None if self.dirty_weights else cost, weight=weight)
            assert g.del_temp_cache() is True

    def stored_links(self):
        return [(s, e) for s in POOL for e in POOL
                if s != e and s not in self.centroids and e not in self.centroids
                and "error" not in self.graph.get_link_info(s, e)]

    @rule(data=st.data(), k=threads, use_global=st.booleans(), weight=weight_name, cut=cut_off,
          keep_temp=st.booleans())
    def lanecast(self, data, k, use_global, weight, cut, keep_temp):
        with self.query() as g:
            links = self.stored_links()
            if not links:
                return
            rows = data.draw(st.lists(st.tuples(st.integers(1, 4), st.sampled_from(links),
                                                st.integers(0, 10).map(float)), max_size=8))
            table = pd.DataFrame({
                "seq": np.array([r[0] for r in rows], dtype=np.int64),
                "single_link_id": np.array([links.index(r[1]) for r in rows], dtype=np.int64),
                "from_node": np.array([r[1][0] for r in rows], dtype=np.int32),
                "to_node": np.array([r[1][1] for r in rows], dtype=np.int64),
                "length": np.full(len(rows), 10.0),
                "prj_dis": np.zeros(len(rows)),
                "route_dis": np.array([r[2] for r in rows], dtype=np.float64),
            })
            gps = {1: 3.0, 2: 5.0, 3: 1.5}
            if use_global:
                if not g.calc_global_cache(sorted({r[1][0] for r in rows}), cut_off=cut, thread_num=k,
                                           weight_name=weight):
                    assert self.dirty_weights, "calc_global_cache failed on clean weights"
                    return
            first = outcome(lambda: g.lanecast_calc(table, gps, use_global, 99.0, num_thread=k, cut_off=cut,
                                                    weight_name=weight))
            if not keep_temp:
                g.del_temp_cache()
            second = outcome(lambda: g.lanecast_calc(table, gps, use_global, 99.0, num_thread=1, cut_off=cut,
                                                     weight_name=weight))
            assert first[0] == second[0], (first, second)
            if first[0] == "ok":
                pd.testing.assert_frame_equal(first[1], second[1])
                assert list(first[1].columns) == ["f", "t", "fl", "tl", "gap", "rt"]
            else:
                assert first[1] == second[1]
            g.del_temp_cache()

    # -- pickling and the contraction hierarchy -------------------------------

    def observables(self, graph):
        """What a copy must keep: counts, every link with its attributes in
        order, one-to-all costs, and what the caches answer."""
        return (
            graph.get_graph_info(),
            [list(graph.get_link_info(s, e).items()) for s in POOL for e in POOL],
            [graph.single_source_cost(s, weight_name="w") if not self.dirty_weights else None for s in POOL],
            [graph.has_path(o, d) for o in POOL[:4] for d in POOL],
        )

    @rule(protocol=st.integers(0, pickle.HIGHEST_PROTOCOL), deep=st.booleans())
    def pickle_round_trip(self, protocol, deep):
        # The copy replaces the graph, so that later rules work on it.
        restored = copy.deepcopy(self.graph) if deep else pickle.loads(pickle.dumps(self.graph, protocol))
        assert type(restored) is type(self.graph)
        assert same(self.observables(restored), self.observables(self.graph))
        self.graph = restored

    @rule(weight=st.one_of(weight_name, st.just(b"\xff")), k=threads, starts=node_list, ends=node_list,
          cut=cut_off, protocol=st.integers(0, pickle.HIGHEST_PROTOCOL))
    def hierarchy(self, weight, k, starts, ends, cut, protocol):
        with self.query() as g:
            try:
                hierarchy = g.contraction_hierarchy(weight, k)
            except RuntimeError:
                assert isinstance(weight, bytes)  # a name that is not UTF-8 is refused
                return
            assert hierarchy.is_current
            assert hierarchy.weight_name == (weight.decode() if isinstance(weight, bytes) else weight)
            matrix = g.cost_matrix(starts, ends, cut_off=cut, weight_name=weight)
            assert same(hierarchy.cost_matrix(starts, ends, cut, k), matrix)
            assert same(hierarchy.cost_matrix(starts, ends, cut, 1), matrix)
            paired = ends + starts
            assert same(list(hierarchy.pair_costs(starts, paired[: len(starts)], k)),
                        [g.cost_matrix([s], [e], weight_name=weight)[0, 0] for s, e in zip(starts, paired)])
            for s, e in zip(starts, paired):
                if {s, e} & self.centroids or any("error" in g.get_node_info(n) for n in (s, e)):
                    continue
                cost, path = hierarchy.shortest_path(s, e)
                assert same(cost, hierarchy.shortest_path_cost(s, e))
                if path:
                    self.check_path(path, start=s, end=e, cost=None if self.dirty_weights else cost,
                                    weight=weight)
            restored = pickle.loads(pickle.dumps(hierarchy, protocol))
            assert same(restored.cost_matrix(starts, ends, cut, k), matrix)
            assert restored.weight_name == hierarchy.weight_name

    # -- hostile arguments to every query -------------------------------------

    @rule(data=st.data())
    def hostile_query(self, data):
        with self.query() as g:
            some_node = data.draw(node, label="node")
            nodes = data.draw(hostile_node_list, label="nodes")
            cut = data.draw(st.one_of(cut_off, hostile_cut_off), label="cut_off")
            weight = data.draw(st.one_of(weight_name, hostile_weight_name), label="weight_name")
            k = data.draw(st.one_of(threads, hostile_threads), label="num_thread")
            method = data.draw(st.sampled_from(["Dijkstra", "dijkstra", b"Dijkstra", None]), label="method")
            calls = {
                "single_source_cost": lambda: g.single_source_cost(some_node, method, cut_off=cut, weight_name=weight),
                "multi_source_all": lambda: g.multi_source_all(nodes, method, cut_off=cut, weight_name=weight),
                "multi_single_source_path": lambda: g.multi_single_source_path(nodes, method, -1, cut, weight, k),
                "multi_multi_source_cost": lambda: g.multi_multi_source_cost([nodes], method, -1, cut, weight, k),
                "cost_matrix": lambda: g.cost_matrix(nodes, nodes, method, cut, weight, k),
                "path_dict": lambda: g.path_dict(nodes, nodes, method, cut, weight, k),
                "path_dict_pairwise": lambda: g.path_dict_pairwise(nodes, nodes, method, weight, k),
                "k_shortest_paths": lambda: g.k_shortest_paths(some_node, some_node, k, weight),
                "shortest_path_all": lambda: g.shortest_path_all(some_node, 0, weight),
                "calc_global_cache": lambda: g.calc_global_cache(nodes, cut, k, weight),
                "has_path": lambda: g.has_path(some_node, some_node, method, cut, weight),
                "lanecast_calc": lambda: g.lanecast_calc(
                    pd.DataFrame({c: [1] for c in ("seq", "single_link_id", "from_node", "to_node")}), {}, True, 1.0, k,
                    cut, weight),
            }
            chosen = data.draw(st.sampled_from(sorted(calls)), label="method name")
            note(f"{chosen}")
            outcome(calls[chosen])
            g.del_temp_cache()


TestWholeApi = WholeApi.TestCase
