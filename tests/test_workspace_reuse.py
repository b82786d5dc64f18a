"""Searches reuse the workspaces a graph keeps between calls. Whatever ran
before (a larger search, a failed one, another kind of query, an edit that
added nodes), every answer must equal the one a fresh graph gives."""

import contextlib
import os
import random

import numpy as np
import pytest

import routelace
from conftest import random_edges

INF = float("inf")


def plain(value):
    if isinstance(value, routelace.dis_and_path):
        return [plain(value.cost), plain(value.paths)]
    if isinstance(value, np.ndarray):
        return value.tolist()
    if hasattr(value, "items"):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return value


@contextlib.contextmanager
def native_stdout_silenced():
    """Editing methods and k_shortest_paths write lines on native stdout."""
    saved = os.dup(1)
    with open(os.devnull, "w") as devnull:
        os.dup2(devnull.fileno(), 1)
    try:
        yield
    finally:
        os.dup2(saved, 1)
        os.close(saved)


def answer(g, query):
    """The query's result, or the type and text of the error it raised."""
    try:
        with native_stdout_silenced():
            return plain(query(g))
    except Exception as error:  # compared, not hidden: both graphs must agree
        return (type(error).__name__, str(error))


def random_query(rng, ids):
    a, b, c = rng.sample(ids, 3)
    cut = rng.choice([INF, 0.5, 3.0, 8.0, 15.0])
    threads = rng.choice([1, 2])
    return rng.choice([
        lambda g: g.single_source_cost(a, cut_off=cut, weight_name="length"),
        lambda g: g.single_source_path(a, target=b, cut_off=cut, weight_name="length"),
        lambda g: g.multi_source_all([a, b], cut_off=cut, weight_name="length"),
        lambda g: g.multi_single_source_cost([a, b, c], cut_off=cut, weight_name="length", num_thread=threads),
        lambda g: g.multi_multi_source_path([[a], [b, c]], cut_off=cut, weight_name="length", num_thread=threads),
        lambda g: g.cost_matrix([a, b], [b, c], cut_off=cut, weight_name="length", num_thread=threads),
        lambda g: g.path_dict([a, c], [b], cut_off=cut, weight_name="length", num_thread=threads),
        lambda g: g.path_dict_pairwise([a, b], [c, a], weight_name="length", num_thread=threads),
        lambda g: g.shortest_path_all(a, b, "length"),
        lambda g: g.k_shortest_paths(a, b, 3, "length"),
        lambda g: g.has_path(a, b, False, cut, "length"),
        # Hop counts: the unit-weight and fallback views.
        lambda g: g.single_source_all(b, cut_off=cut),
        lambda g: g.shortest_path_cost(c, a),
    ])


def random_edit(rng, ids, fresh_id):
    a, b = rng.sample(ids, 2)
    return rng.choice([
        # New nodes: the graph grows under workspaces sized for it before.
        lambda g: g.add_edge(a, fresh_id, {"length": 1.5}),
        lambda g: g.add_edge(fresh_id, b, {"length": 0.5}),
        lambda g: g.remove_edge(a, b),
        lambda g: g.set_centroid(a),
    ])


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_answers_after_any_history_equal_a_fresh_graphs(seed):
    rng = random.Random(seed)
    ids, edges = random_edges(seed, 40, 160)
    history = [lambda g: g.add_edges(edges)]

    def fresh():
        g = routelace.GraphLanecast()
        with native_stdout_silenced():
            for step in history:
                step(g)
        return g

    g = fresh()
    next_id = 5000
    for _ in range(120):
        if rng.random() < 0.1:
            edit = random_edit(rng, ids, next_id)
            ids.append(next_id)
            next_id += 1
            with native_stdout_silenced():
                edit(g)
            history.append(edit)
            continue
        query = random_query(rng, ids)
        assert answer(g, query) == answer(fresh(), query)


def test_search_after_a_failed_one_starts_clean():
    """A search stopped by a negative weight leaves the workspace it used in
    a state the next search can start from.

        1 --1--> 2 --(-1)--> 3        10 --1--> 4 --1--> 5
        |                                        ^
        +--5--> 4                     10 ----10-------> 5
    """
    g = routelace.GraphAlgorithmInterface()
    g.add_edges([(1, 2, {"length": 1.0}), (2, 3, {"length": -1.0}), (1, 4, {"length": 5.0}),
                 (10, 4, {"length": 1.0}), (4, 5, {"length": 1.0}), (10, 5, {"length": 10.0})])
    with pytest.raises(ValueError):
        g.cost_matrix([1], [3, 4], weight_name="length")
    # Had node 4 stayed marked as a target, settling it would end this row
    # search before 5 has its final cost.
    assert g.cost_matrix([10], [5], weight_name="length").tolist() == [[2.0]]
    with pytest.raises(ValueError):
        g.single_source_path(1, weight_name="length")
    assert g.single_source_cost(10, weight_name="length") == {10: 0.0, 4: 1.0, 5: 2.0}
