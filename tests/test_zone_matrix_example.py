"""examples/zone_matrix.py: its routes agree with its matrix (its run is in
test_example_runs.py)."""

import runpy
from pathlib import Path
from types import SimpleNamespace

EXAMPLE = Path(__file__).resolve().parents[1] / "examples" / "zone_matrix.py"


def load_example():
    return SimpleNamespace(**runpy.run_path(str(EXAMPLE)))


def test_route_times_equal_the_matrix_cells():
    example = load_example()
    g, zones = example.build_network()
    times = g.cost_matrix(zones, zones, weight_name="time")
    pairs = [(o, d) for o in zones for d in zones if o != d]
    routes = g.path_dict_pairwise([o for o, _ in pairs], [d for _, d in pairs], weight_name="time")
    minutes = {}
    for a, b, t in example.STREETS:
        minutes[(a, b)] = minutes[(b, a)] = t
    for zone, junctions in example.CONNECTORS.items():
        for junction in junctions:
            minutes[(zone, junction)] = minutes[(junction, zone)] = example.CONNECTOR_TIME
    assert len(routes) == len(pairs)
    for (o, d), route in routes.items():
        assert not set(route[1:-1]) & set(zones)
        total = sum(minutes[step] for step in zip(route, route[1:]))
        assert total == times[zones.index(o), zones.index(d)]
