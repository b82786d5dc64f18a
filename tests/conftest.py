"""Shared fixtures: small named graphs with hand-derived answers, and the
four graph classes (graph methods are inherited, so most tests run on all)."""

import pytest

import routelace

GRAPH_CLASSES = [
    routelace.CGraph,
    routelace.GraphAlgorithms,
    routelace.GraphAlgorithmInterface,
    routelace.GraphLanecast,
]


@pytest.fixture(params=GRAPH_CLASSES, ids=lambda cls: cls.__name__)
def graph_class(request):
    return request.param


@pytest.fixture
def chain(graph_class):
    """1 -> 2 -> 3 with length 1.0 and 2.0.

        1 --1.0--> 2 --2.0--> 3
    """
    g = graph_class()
    g.add_edge(1, 2, {"length": 1.0})
    g.add_edge(2, 3, {"length": 2.0})
    return g


def make_query_graph(edges):
    """A GraphAlgorithmInterface built from (start, end, attributes) triples."""
    g = routelace.GraphAlgorithmInterface()
    g.add_edges([tuple(edge) for edge in edges])
    return g


def cast_error(value):
    """The text of a refused argument conversion, naming value's type."""
    return (
        f"Unable to cast Python instance of type {type(value)} to C++ type '?' "
        "(#define PYBIND11_DETAILED_ERROR_MESSAGES or compile in debug mode for details)"
    )
