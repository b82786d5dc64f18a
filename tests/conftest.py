"""Shared fixtures: small named graphs with hand-derived answers, and the
four graph classes (graph methods are inherited, so most tests run on all).

The ladder of query graphs, smallest first: empty_graph, one_link,
disconnected, zone_middle (a centroid in the middle), tie_diamond (equal-cost
routes) and real_network (a road network of the shared data, skipped where
the data is absent). LADDER names them for tests that run on every rung.
The shared data sets are read through examples/network.py, the one loader
that the examples and benchmarks use too."""

import os
import random
import sys
from pathlib import Path

import pytest
from hypothesis import HealthCheck, settings

import routelace

# Budgets for Hypothesis tests that do not set their own (the whole-API
# fuzzing): seconds in everyday runs, more under the sanitizers, where every
# call is slower and worth more. ROUTELACE_HYPOTHESIS_PROFILE selects one.
_FUZZ = dict(deadline=None, suppress_health_check=[HealthCheck.too_slow, HealthCheck.filter_too_much])
settings.register_profile("everyday", max_examples=10, stateful_step_count=25, **_FUZZ)
settings.register_profile("sanitize", max_examples=150, stateful_step_count=50, **_FUZZ)
settings.load_profile(os.environ.get("ROUTELACE_HYPOTHESIS_PROFILE", "everyday"))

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


CAST_ERROR = (
    "Unable to cast Python instance of type {} to C++ type '?' "
    "(#define PYBIND11_DETAILED_ERROR_MESSAGES or compile in debug mode for details)"
)


def cast_error_named(type_name):
    """The exact RuntimeError text of a refused argument conversion."""
    return CAST_ERROR.format(f"<class '{type_name}'>")


@pytest.fixture
def length_chain():
    """1 -> 2 -> 3 as a query graph, lengths 1.0 and 2.0.

        1 --1.0--> 2 --2.0--> 3
    """
    return make_query_graph([(1, 2, {"length": 1.0}), (2, 3, {"length": 2.0})])


@pytest.fixture
def empty_graph():
    """A query graph with no nodes at all."""
    return routelace.GraphAlgorithmInterface()


@pytest.fixture
def one_link():
    """1 --2.0--> 2"""
    return make_query_graph([(1, 2, {"length": 2.0})])


@pytest.fixture
def disconnected():
    """Two parts with no route between them, and a node whose only link
    leads to itself.

        1 --1.0--> 2      3 --4.0--> 4      5 --1.0--> 5
    """
    return make_query_graph([(1, 2, {"length": 1.0}), (3, 4, {"length": 4.0}), (5, 5, {"length": 1.0})])


@pytest.fixture
def zone_middle():
    """A centroid in the middle: 5 is a centroid, so routes do not pass it.

        1 --1.0--> 5 --2.0--> 3 --1.0--> 4
    """
    g = make_query_graph([(1, 5, {"length": 1.0}), (5, 3, {"length": 2.0}), (3, 4, {"length": 1.0})])
    g.set_centroid(5)
    return g


@pytest.fixture
def tie_diamond():
    """Two routes 1 -> 4 of equal cost 2.0. Node 30 gets a smaller index than
    node 20 (its link is stored first), while 20 is relaxed first from 1 and
    has the smaller ID.

                30
          1.0 /    \\ 1.0
             1      4
          1.0 \\    / 1.0
                20

    Index-based searches settle 30 first (smaller index); the bidirectional
    kernel pops 20 first (smaller ID).
    """
    return make_query_graph(
        [
            (30, 4, {"length": 1.0}),
            (1, 20, {"length": 1.0}),
            (1, 30, {"length": 1.0}),
            (20, 4, {"length": 1.0}),
        ]
    )


@pytest.fixture
def minus_one_chain():
    """Node -1 as an ordinary node in the middle of a chain.

        5 --1.0--> -1 --1.0--> 7 --1.0--> 8
    """
    return make_query_graph(
        [(5, -1, {"length": 1.0}), (-1, 7, {"length": 1.0}), (7, 8, {"length": 1.0})]
    )


def shared_links(name, columns=("from", "to", "length")):
    """The links of a shared data set, or a skip where the data is absent."""
    links = network_loader().load_links(name, list(columns))
    if links is None:
        pytest.skip(f"shared data set {name} not present")
    return links


def network_loader():
    """examples/network.py, the loader of the shared data sets."""
    examples = str(Path(__file__).resolve().parents[1] / "examples")
    if examples not in sys.path:
        sys.path.insert(0, examples)
    import network

    return network


@pytest.fixture(scope="session")
def real_network():
    """Rome's road network (DIMACS, 3,353 nodes, lengths in metres) as a
    query graph."""
    links = shared_links("dimacs-rome99")
    g = routelace.GraphAlgorithmInterface()
    g.add_edges_from_arrays(links["from"].to_numpy(), links["to"].to_numpy(), {"length": links["length"].to_numpy()})
    return g


LADDER = ["empty_graph", "one_link", "disconnected", "zone_middle", "tie_diamond", "real_network"]


def link_weights(edges):
    """{(start, end): weight} keeping the first link of a repeated pair, as the
    graph store does."""
    weights = {}
    for start, end, attributes in edges:
        weights.setdefault((start, end), attributes["length"])
    return weights


def random_edges(seed, node_count, link_count, low=0.1, high=10.0):
    """Random directed links with 'length' weights; repeated pairs and node IDs
    spread over negative and positive values (never -1, which the queries
    read as "no target" by default)."""
    rng = random.Random(seed)
    ids = rng.sample([i for i in range(-40, 3000) if i != -1], node_count)
    edges = []
    for _ in range(link_count):
        start, end = rng.sample(ids, 2)
        edges.append((start, end, {"length": round(rng.uniform(low, high), 3)}))
    return ids, edges


def route_cost(weights, route):
    """Summed weight of a route, or None when a link is missing."""
    total = 0.0
    for start, end in zip(route, route[1:]):
        if (start, end) not in weights:
            return None
        total += weights[(start, end)]
    return total


def pytest_collection_modifyitems(config, items):
    """In a parallel run (pytest-xdist), the slow tests go first, each
    followed by a quick one: with chunks of one test, every worker then
    starts on a different slow test, instead of one worker meeting them all
    at the end. A serial run keeps the files' order."""
    if not hasattr(config, "workerinput"):
        return
    slow = [item for item in items if item.get_closest_marker("slow")]
    quick = [item for item in items if not item.get_closest_marker("slow")]
    head = [item for pair in zip(slow, quick) for item in pair]
    items[:] = head + slow[len(quick) :] + quick[len(slow) :]
