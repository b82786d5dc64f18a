"""The fixture ladder, rung by rung: the cost matrix, the one-to-all costs
(alone and batched on threads) and the point-to-point cost must agree on every
rung, and so must the hierarchy built from it. Pairs with a centroid follow
their own rules (tested in test_cost_matrix.py) and are left out here; so is
the point-to-point cost on a graph with centroids, which routes through them
(test_point_to_point.py)."""

import math

import pytest

from conftest import LADDER

CENTROIDS = {"zone_middle": {5}}


def sample_nodes(graph, rung, most=20):
    nodes = [n for n in graph.node_ids().tolist() if n not in CENTROIDS.get(rung, set())]
    return nodes[:: max(1, len(nodes) // most)]


@pytest.mark.parametrize("rung", LADDER)
def test_the_cost_methods_agree_on_every_rung(request, rung):
    graph = request.getfixturevalue(rung)
    nodes = sample_nodes(graph, rung)
    matrix = graph.cost_matrix(nodes, nodes, weight_name="length", num_thread=2)
    assert matrix.shape == (len(nodes), len(nodes))
    rows = graph.multi_single_source_cost(nodes, weight_name="length", num_thread=2)
    hierarchy = graph.contraction_hierarchy("length") if nodes else None
    for i, start in enumerate(nodes):
        one_to_all = graph.single_source_cost(start, weight_name="length")
        assert rows[i] == one_to_all
        for j, end in enumerate(nodes):
            expected = one_to_all.get(end, math.inf)
            assert matrix[i, j] == expected
            assert hierarchy.shortest_path_cost(start, end) == pytest.approx(expected, rel=1e-12)
            if rung in CENTROIDS:
                continue
            if expected < math.inf:
                assert graph.shortest_path_cost(start, end, "length") == pytest.approx(expected, rel=1e-12)
            else:
                with pytest.raises(RuntimeError, match="not find path"):
                    graph.shortest_path_cost(start, end, "length")
