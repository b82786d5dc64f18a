"""The example helpers in examples/network.py: the generated road network is
deterministic and usable for routing, and the loaders feed the graph store."""

import sys
from pathlib import Path

import numpy as np
import pytest
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import connected_components

import routelace

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "examples"))
import network  # noqa: E402


def strong_components(links, nodes):
    position = {node_id: i for i, node_id in enumerate(nodes["id"].tolist())}
    tails = [position[n] for n in links["from"].tolist()]
    heads = [position[n] for n in links["to"].tolist()]
    matrix = csr_matrix((np.ones(len(tails)), (tails, heads)), shape=(len(position), len(position)))
    return connected_components(matrix, directed=True, connection="strong")[0]


@pytest.mark.parametrize("rows, cols, seed", [(2, 2, 0), (12, 17, 3), (23, 31, 11), (40, 40, 5)])
def test_generated_network_is_routable(rows, cols, seed):
    links, nodes = network.generate_road_network(rows, cols, seed)
    assert list(links.columns) == ["from", "to", "length", "time"]
    assert list(nodes.columns) == ["id", "lon", "lat"]
    assert strong_components(links, nodes) == 1
    assert not links.duplicated(["from", "to"]).any()
    assert (links["from"] != links["to"]).all()
    assert set(links["from"]) | set(links["to"]) == set(nodes["id"])
    # Neighbouring grid nodes are 60 to 160 m apart; time follows length.
    assert links["length"].between(50, 200).all()
    assert (links["time"] > links["length"] / 14).all()


def test_generated_network_is_deterministic():
    first = network.generate_road_network(40, 40, seed=5)
    again = network.generate_road_network(40, 40, seed=5)
    other = network.generate_road_network(40, 40, seed=6)
    for frame, same in zip(first, again):
        assert frame.equals(same)
    assert not first[0].equals(other[0])
    links = first[0]
    # Some streets are one-way and some blocks are gone.
    pairs = set(zip(links["from"], links["to"]))
    assert any((t, f) not in pairs for f, t in pairs)
    assert len(first[1]) < 40 * 40


def test_build_graph_loads_every_link(graph_class):
    links, nodes = network.generate_road_network(8, 9, seed=2)
    graph = network.build_graph(links, graph_class)
    assert isinstance(graph, graph_class)
    assert graph.get_graph_info() == {"number_of_node": len(nodes), "number_of_link": len(links)}
    row = links.iloc[len(links) // 2]
    assert graph.get_link_info(int(row["from"]), int(row["to"])) == {"length": row["length"], "time": row["time"]}


def test_load_network_missing_is_none():
    assert network.load_network("no-such-network") is None


@pytest.mark.skipif(not (network.DATA_DIR / "osm-gh-issue70").is_dir(), reason="shared data not present")
def test_load_network_reads_shared_data():
    links, nodes = network.load_network("osm-gh-issue70")
    assert {"from", "to", "length"} <= set(links.columns)
    assert {"id", "lon", "lat"} <= set(nodes.columns)
    graph = network.build_graph(links[["from", "to", "length"]], routelace.CGraph)
    assert graph.get_graph_info()["number_of_link"] == len(links.drop_duplicates(["from", "to"]))


def test_readme_quick_start_prints_what_it_claims(capsys):
    import re
    from pathlib import Path

    readme = (Path(__file__).resolve().parents[1] / "README.md").read_text()
    code = re.search(r"## The graph classes\n\n```python\n(.*?)```", readme, re.S).group(1)
    claimed = [line.split("# ", 1)[1] for line in code.splitlines() if line.startswith("print(")]
    exec(compile(code, "README.md", "exec"), {})
    assert capsys.readouterr().out.splitlines() == claimed
