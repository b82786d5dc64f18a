"""GraphLanecast's result caches and reachability test: calc_global_cache,
del_temp_cache and has_path, including the lines they write on standard
error instead of raising."""

import random

import networkx as nx
import pandas as pd
import pytest

import routelace

NOT_FOUND = (False, [], -1.0)
CAST_ERROR = (
    "Unable to cast Python instance of type {} to C++ type '?' "
    "(#define PYBIND11_DETAILED_ERROR_MESSAGES or compile in debug mode for details)"
)


@pytest.fixture
def shortcut():
    """A direct link that is dearer than the detour, and a node behind it.

        5 --len 10--> 6 --len 4--> 8
        |             ^
        +--len 1--> 7 +--len 1
    """
    g = routelace.GraphLanecast()
    g.add_edges([(5, 6, {"len": 10.0}), (5, 7, {"len": 1.0}), (7, 6, {"len": 1.0}), (6, 8, {"len": 4.0})])
    return g


def cached(g, o, d):
    """Reads the cache: with the empty weight name no link passes the direct test."""
    return g.has_path(o, d, True)


def one_candidate_per_point(*tails):
    """A candidate table whose points sit on links leaving the given tails."""
    n = len(tails)
    return pd.DataFrame({
        "seq": list(range(n)), "single_link_id": list(range(n)), "from_node": list(tails),
        "to_node": [-99] * n, "length": [1.0] * n, "prj_dis": [0.0] * n, "route_dis": [0.0] * n,
    })


class TestCalcGlobalCache:
    def test_direct_successor_overrides_cheaper_route(self, shortcut):
        assert shortcut.calc_global_cache([5], weight_name="len") is True
        assert cached(shortcut, 5, 6) == (True, [5, 6], 10.0)
        assert cached(shortcut, 5, 7) == (True, [5, 7], 1.0)
        # Only direct successors are overridden: 8 keeps the searched route.
        assert cached(shortcut, 5, 8) == (True, [5, 7, 6, 8], 6.0)
        assert cached(shortcut, 5, 5) == (True, [5], 0.0)

    def test_default_weight_name_overrides_with_zero_and_counts_hops(self, shortcut):
        assert shortcut.calc_global_cache([5]) is True
        assert cached(shortcut, 5, 6) == (True, [5, 6], 0.0)
        assert cached(shortcut, 5, 7) == (True, [5, 7], 0.0)
        assert cached(shortcut, 5, 8) == (True, [5, 6, 8], 2.0)

    def test_cut_off_bounds_the_search_but_not_the_override(self, shortcut):
        shortcut.calc_global_cache([5], cut_off=1.5, weight_name="len")
        assert cached(shortcut, 5, 6) == (True, [5, 6], 10.0)
        assert cached(shortcut, 5, 8) == NOT_FOUND

    def test_origin_computed_again_replaces_its_entry_only(self, shortcut):
        shortcut.calc_global_cache([5, 7], weight_name="len")
        shortcut.calc_global_cache([5], cut_off=1.5, weight_name="len")
        assert cached(shortcut, 5, 8) == NOT_FOUND
        assert cached(shortcut, 7, 8) == (True, [7, 6, 8], 5.0)

    def test_empty_origin_list_keeps_the_cache(self, shortcut):
        shortcut.calc_global_cache([5], weight_name="len")
        assert shortcut.calc_global_cache([]) is True
        assert cached(shortcut, 5, 8) == (True, [5, 7, 6, 8], 6.0)

    def test_origin_minus_one_is_an_ordinary_node(self):
        g = routelace.GraphLanecast()
        g.add_edges([(-1, 2, {"len": 3.0}), (2, 4, {"len": 1.0})])
        g.calc_global_cache([-1], weight_name="len")
        assert cached(g, -1, 4) == (True, [-1, 2, 4], 4.0)

    def test_entries_keep_the_graph_they_were_computed_on(self, shortcut):
        shortcut.calc_global_cache([5], weight_name="len")
        shortcut.remove_edge(6, 8)
        assert cached(shortcut, 5, 8) == (True, [5, 7, 6, 8], 6.0)

    @pytest.mark.parametrize("thread_num", [1, 3, 0, -1])
    def test_matches_networkx_with_override(self, thread_num):
        rng = random.Random(7)
        nxg = nx.gnm_random_graph(40, 160, seed=7, directed=True)
        g = routelace.GraphLanecast()
        for u, v in nxg.edges:
            nxg[u][v]["len"] = rng.uniform(1.0, 9.0)
            g.add_edge(u, v, {"len": nxg[u][v]["len"]})
        origins = rng.sample(sorted(nxg.nodes), 12)
        assert g.calc_global_cache(origins, thread_num=thread_num, weight_name="len") is True
        for o in origins:
            expected = nx.single_source_dijkstra_path_length(nxg, o, weight="len")
            for h in nxg.successors(o):
                expected[h] = nxg[o][h]["len"]
            for d in nxg.nodes:
                found, path, cost = cached(g, o, d)
                assert found == (d in expected)
                if found:
                    assert cost == pytest.approx(expected[d])
                    assert path[0] == o and path[-1] == d


def strongly_connected_graph(seed):
    """60 nodes on a ring plus random chords, with integer weights (ties), some
    zero weights and one self-loop; the ring makes every node reachable."""
    rng = random.Random(seed)
    links = {(i, (i + 1) % 60): float(rng.randint(0, 4)) for i in range(60)}
    while len(links) < 200:
        links.setdefault((rng.randrange(60), rng.randrange(60)), float(rng.randint(0, 4)))
    links[(0, 0)] = 3.0
    g = routelace.GraphLanecast()
    g.add_edges([(u, v, {"len": w}) for (u, v), w in links.items()])
    return g, links


def cache_answers(g, origins, nodes):
    return {(o, d): cached(g, o, d) for o in origins for d in nodes}


class TestCompactEntries:
    """The caches keep search trees and assemble paths on demand; every answer
    must equal the search result the cache was filled from."""

    ORIGINS = [0, 7, 23, 59]

    @pytest.mark.parametrize("cut_off", [float("inf"), 4.0], ids=["whole-graph", "bounded"])
    @pytest.mark.parametrize("weight_name", ["len", ""], ids=["len", "hops"])
    @pytest.mark.parametrize("cache", ["global", "temporary"])
    def test_answers_equal_the_searches(self, cut_off, weight_name, cache):
        g, links = strongly_connected_graph(5)
        searches = g.multi_single_source_all(self.ORIGINS, "Dijkstra", -1, cut_off, weight_name, 2)
        if cache == "global":
            assert g.calc_global_cache(self.ORIGINS, cut_off=cut_off, thread_num=2, weight_name=weight_name)
        else:
            g.lanecast_calc(one_candidate_per_point(*self.ORIGINS), {}, False, 99.0, num_thread=2,
                            cut_off=cut_off, weight_name=weight_name)
        for o, search in zip(self.ORIGINS, searches):
            expected = {d: (True, list(search.paths[d]), search.cost[d]) for d in search.cost}
            if cache == "global":
                for (u, v), w in links.items():
                    if u == o:
                        expected[v] = (True, [o, v], w if weight_name else 0.0)
            for d in [*range(60), 1000]:
                assert cached(g, o, d) == expected.get(d, NOT_FOUND), (o, d)

    @pytest.mark.parametrize("cut_off", [float("inf"), 4.0], ids=["whole-graph", "bounded"])
    def test_answers_survive_later_edits(self, cut_off):
        g, links = strongly_connected_graph(6)
        g.calc_global_cache(self.ORIGINS[:2], cut_off=cut_off, weight_name="len")
        g.lanecast_calc(one_candidate_per_point(*self.ORIGINS[2:]), {}, False, 99.0, cut_off=cut_off,
                        weight_name="len")
        table = pd.DataFrame({
            "seq": [0, 0, 1, 1, 2], "single_link_id": [0, 1, 2, 3, 4], "from_node": [0, 7, 7, 0, 23],
            "to_node": [1, 8, 8, 1, 24], "length": [1.0] * 5, "prj_dis": [0.0] * 5,
            "route_dis": [0.5, 0.0, 1.0, 0.25, 0.0],
        })
        before = cache_answers(g, self.ORIGINS, range(60))
        frame = g.lanecast_calc(table, {0: 3.0, 1: 2.0}, True, 99.0)
        # New nodes get indices beyond every entry; removed links and a
        # centroid change the graph under the entries.
        g.add_edges([(0, 500, {"len": 0.5}), (500, 501, {"len": 0.5}), (501, 30, {"len": 0.0})])
        for u, v in list(links)[::3]:
            g.remove_edge(u, v)
        g.set_centroid(24)
        assert cache_answers(g, self.ORIGINS, range(60)) == before
        assert all(cached(g, o, d) == NOT_FOUND for o in self.ORIGINS for d in (500, 501))
        pd.testing.assert_frame_equal(g.lanecast_calc(table, {0: 3.0, 1: 2.0}, True, 99.0), frame)


class TestHasPath:
    def test_direct_link_with_the_weight_comes_first(self, shortcut):
        assert shortcut.has_path(5, 6, weight_name="len") == (True, [5, 6], 10.0)
        assert shortcut.has_path(5, 6, False, cut_off=0.5, weight_name="len") == (True, [5, 6], 10.0)

    def test_without_cache_runs_a_search(self, shortcut):
        assert shortcut.has_path(5, 8, False, weight_name="len") == (True, [5, 7, 6, 8], 6.0)
        assert shortcut.has_path(8, 5, False, weight_name="len") == NOT_FOUND
        assert shortcut.has_path(5, 5, False) == (True, [5], 0.0)
        assert shortcut.has_path(42, 42, False) == (True, [42], 0.0)
        assert shortcut.has_path(42, 5, False) == NOT_FOUND

    def test_nothing_cached_means_not_found_without_search(self, shortcut):
        assert shortcut.has_path(5, 8, weight_name="len") == NOT_FOUND

    def test_global_entry_hides_the_temporary_one(self, shortcut):
        shortcut.lanecast_calc(one_candidate_per_point(5, 6), {}, False, 99.0, weight_name="len")
        assert cached(shortcut, 5, 8) == (True, [5, 7, 6, 8], 6.0)
        shortcut.calc_global_cache([5], cut_off=1.5, weight_name="len")
        assert cached(shortcut, 5, 8) == NOT_FOUND

    def test_del_temp_cache_empties_the_temporary_cache(self, shortcut):
        assert shortcut.del_temp_cache() is True
        shortcut.lanecast_calc(one_candidate_per_point(5, 6), {}, False, 99.0, weight_name="len")
        assert cached(shortcut, 6, 8) == (True, [6, 8], 4.0)
        assert shortcut.del_temp_cache() is True
        assert cached(shortcut, 6, 8) == NOT_FOUND

    def test_centroid_link_is_not_direct_but_the_search_uses_it(self):
        g = routelace.GraphLanecast()
        g.add_edges([(1, 2, {"len": 5.0}), (2, 3, {"len": 1.0})])
        g.set_centroid(2)
        assert g.has_path(1, 2, weight_name="len") == NOT_FOUND
        assert g.has_path(1, 2, False, weight_name="len") == (True, [1, 2], 5.0)
        assert g.has_path(1, 3, False, weight_name="len") == (True, [1, 2, 3], 6.0)

    def test_uncached_costs_match_networkx(self):
        rng = random.Random(3)
        nxg = nx.gnm_random_graph(30, 90, seed=3, directed=True)
        g = routelace.GraphLanecast()
        for u, v in nxg.edges:
            nxg[u][v]["len"] = rng.uniform(1.0, 9.0)
            g.add_edge(u, v, {"len": nxg[u][v]["len"]})
        for o in nxg.nodes:
            expected = nx.single_source_dijkstra_path_length(nxg, o, weight="len")
            for d in nxg.nodes:
                found, path, cost = g.has_path(o, d, False, weight_name="len")
                if nxg.has_edge(o, d):
                    assert (found, path, cost) == (True, [o, d], nxg[o][d]["len"])
                elif d in expected:
                    assert found and cost == pytest.approx(expected[d])
                    assert sum(nxg[a][b]["len"] for a, b in zip(path, path[1:])) == pytest.approx(cost)
                else:
                    assert (found, path, cost) == NOT_FOUND


class Unbool:
    def __bool__(self):
        raise ValueError("no truth here")


class BadIndex:
    def __index__(self):
        raise ZeroDivisionError("bad index")


class BadSequence:
    def __len__(self):
        return 2

    def __getitem__(self, i):
        raise ZeroDivisionError("bad item")


class TestReportedErrors:
    @pytest.mark.parametrize("args, kwargs, type_text", [
        (("x", 1), {}, "<class 'str'>"),
        ((2**40, 1), {}, "<class 'int'>"),
        ((1, None), {}, "<class 'NoneType'>"),
        ((1, BadIndex()), {}, "<class 'test_lanecast_caches.BadIndex'>"),
        ((5, 6), {"use_cache": Unbool()}, "<class 'test_lanecast_caches.Unbool'>"),
        ((5, 6), {"cut_off": "far"}, "<class 'str'>"),
        ((5, 6), {"weight_name": None}, "<class 'NoneType'>"),
        ((5, 6), {"weight_name": "\ud800"}, "<class 'str'>"),
    ], ids=["str-origin", "huge-origin", "none-destination", "raising-index", "raising-bool",
            "str-cut-off", "none-weight", "surrogate-weight"])
    def test_has_path_never_raises(self, shortcut, capfd, args, kwargs, type_text):
        assert shortcut.has_path(*args, **kwargs) == NOT_FOUND
        assert capfd.readouterr().err == "Standard exception caught: " + CAST_ERROR.format(type_text) + "\n"

    def test_has_path_search_failure_is_reported(self, capfd):
        g = routelace.GraphLanecast()
        g.add_edges([(7, 8, {"len": -1.0}), (8, 9, {"len": -1.0})])
        assert g.has_path(7, 9, False, weight_name="len") == NOT_FOUND
        assert capfd.readouterr().err.startswith("Standard exception caught: ")

    @pytest.mark.parametrize("kwargs, type_text", [
        ({"o_list": "abc"}, "<class 'str'>"),
        ({"o_list": [5, 1.5]}, "<class 'list'>"),
        ({"o_list": [5], "cut_off": None}, "<class 'NoneType'>"),
        ({"o_list": [5], "thread_num": 2**31}, "<class 'int'>"),
    ], ids=["str-list", "float-element", "none-cut-off", "huge-thread-num"])
    def test_calc_global_cache_conversion_failure_is_reported(self, shortcut, capfd, kwargs, type_text):
        assert shortcut.calc_global_cache(**kwargs) is False
        assert capfd.readouterr().err == "Standard exception occurred: " + CAST_ERROR.format(type_text) + "\n"
        assert cached(shortcut, 5, 6) == NOT_FOUND

    def test_calc_global_cache_python_error_is_reported(self, shortcut, capfd):
        assert shortcut.calc_global_cache(BadSequence()) is False
        # pybind11's message of the Python error: type and text, then the traceback.
        err = capfd.readouterr().err
        assert err.splitlines()[0] == "Python exception occurred: ZeroDivisionError: bad item"

    def test_calc_global_cache_weight_name_is_not_trapped(self, shortcut, capfd):
        with pytest.raises(RuntimeError, match=r"<class 'NoneType'>"):
            shortcut.calc_global_cache([5], weight_name=None)
        assert capfd.readouterr().err == ""

    def test_calc_global_cache_search_failure_is_reported(self, capfd):
        g = routelace.GraphLanecast()
        g.add_edges([(7, 8, {"len": -1.0}), (8, 9, {"len": -1.0})])
        assert g.calc_global_cache([7], weight_name="len") is False
        assert capfd.readouterr().err.startswith("Standard exception occurred: ")

    def test_success_writes_nothing(self, shortcut, capfd):
        shortcut.calc_global_cache([5, 6], thread_num=2, weight_name="len")
        shortcut.has_path(5, 8)
        shortcut.del_temp_cache()
        assert capfd.readouterr() == ("", "")

