"""The cost dicts are filled through CPython's private dict functions where
the version gate allows them, and through the public API otherwise: both paths
must give the same dicts (entries, key types, order), whatever the node IDs
hash to."""

import sys

import pytest

import routelace
from routelace import _core

#   -1 --1--> 0 --2--> 2**31-1 --1--> -2**31        7 (alone)
#     \_________5_______^
LINKS = [(-1, 0, 1.0), (0, 2**31 - 1, 2.0), (-1, 2**31 - 1, 5.0), (2**31 - 1, -(2**31), 1.0), (7, 7, 1.0)]


@pytest.fixture
def graph():
    g = routelace.GraphAlgorithmInterface()
    g.add_edges([(a, b, {"w": w}) for a, b, w in LINKS])
    return g


QUERIES = {
    "single_source_cost": lambda g: [g.single_source_cost(-1, weight_name="w")],
    "single_source_cost-cut_off": lambda g: [g.single_source_cost(-1, weight_name="w", cut_off=3.0)],
    "multi_single_source_cost-1": lambda g: g.multi_single_source_cost([-1, 0, 7, 99], weight_name="w"),
    "multi_single_source_cost-3": lambda g: g.multi_single_source_cost([-1, 0, 7, 99], weight_name="w", num_thread=3),
    "multi_multi_source_cost-2": lambda g: g.multi_multi_source_cost([[-1, 7], [2**31 - 1]], weight_name="w", num_thread=2),
}


def as_items(dicts):
    return [[(type(k), k, type(v), v) for k, v in d.items()] for d in dicts]


def test_the_private_functions_are_gated_on_this_version():
    assert _core._private_dict_api_available == (sys.version_info[:2] == (3, 13))


@pytest.mark.parametrize("query", QUERIES.values(), ids=QUERIES.keys())
def test_the_public_fallback_gives_the_same_dicts(graph, query):
    default = as_items(query(graph))
    previous = _core._use_public_dict_api(True)
    try:
        assert _core._use_public_dict_api(True) is True
        fallback = as_items(query(graph))
    finally:
        _core._use_public_dict_api(previous)
    assert fallback == default
    assert default and all(isinstance(entries, list) for entries in default)
    # The keys hash as Python computes it, so lookups find them.
    for d in query(graph):
        assert all(d[key] == value for key, value in d.items())
