"""routelace.io: DIMACS files and network folders, written here in small
versions, read into the network they describe, and refused line by line when
damaged. The shared data sets, where present, load the same either way."""

import gzip
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import routelace
from routelace import io as rio

DATA = Path(__file__).resolve().parents[2] / "shared" / "data"

# Five nodes; node 5 has no links. Arc 1 -> 2 appears twice.
#
#     1 --3--> 2 --4--> 3
#     ^ <--3-- |        |
#     |        +--7-->  |   (2 -> 1 once more, cost 7)
#     +-----2-----------+   (3 -> 1)        4 --1--> 1        5
GR = """c a small test graph
c
p sp 5 6
a 1 2 3
a 2 1 3
a 2 3 4
a 3 1 2
a 2 1 7
a 4 1 1
"""
GR_TIME = GR.replace("a 1 2 3", "a 1 2 30").replace("a 2 3 4", "a 2 3 40")
CO = """c coordinates in micro-degrees
p aux sp co 5
v 2 2000000 -1000000
v 1 1000000 -500000
v 3 3000000 -1500000
v 5 5000000 -2500000
v 4 4000000 -2000000
"""
ARCS = [(1, 2, 3), (2, 1, 3), (2, 3, 4), (3, 1, 2), (2, 1, 7), (4, 1, 1)]


def write(path, text, packed=False):
    path.write_bytes(gzip.compress(text.encode()) if packed else text.encode())
    return path


def arcs_of(network):
    return list(zip(network.source.tolist(), network.target.tolist(), network.column(network.weights[0]).tolist()))


@pytest.mark.parametrize("packed", [False, True], ids=["plain", "gzip"])
def test_dimacs_reads_every_arc_in_file_order(tmp_path, packed):
    gr = write(tmp_path / ("g.gr.gz" if packed else "g.gr"), GR, packed)
    co = write(tmp_path / "g.co", CO, packed)  # gzip found by its magic bytes, whatever the name
    network = rio.read_dimacs(gr, co)
    assert isinstance(network, routelace.Network)
    assert network.node_ids.tolist() == [1, 2, 3, 4, 5]
    assert network.weights == ["length"]
    assert arcs_of(network) == [(u, v, float(w)) for u, v, w in ARCS]
    np.testing.assert_array_equal(network.x, [1.0, 2.0, 3.0, 4.0, 5.0])
    np.testing.assert_array_equal(network.y, [-0.5, -1.0, -1.5, -2.0, -2.5])


def test_dimacs_weights_from_several_files_and_64_bit_ids(tmp_path):
    files = {"length": write(tmp_path / "d.gr", GR), "time": write(tmp_path / "t.gr", GR_TIME)}
    offset = 2**33
    network = rio.read_dimacs(files, node_offset=offset)
    assert network.node_ids.dtype == np.int64
    assert network.node_ids.tolist() == [offset + i for i in range(1, 6)]
    assert network.weights == ["length", "time"]
    assert network.column("time").tolist() == [30, 3, 40, 2, 7, 1]
    assert network.source[0] == offset + 1 and network.x is None


@pytest.mark.parametrize(
    "gr, message",
    [
        (GR.replace("p sp 5 6", "p sp 5 7"), "the problem line declares 7 arcs, the file has 6"),
        (GR.replace("a 4 1 1", "a 4 6 1"), "line 9: node 6 is not in 1..5"),
        (GR.replace("a 4 1 1", "a 0 1 1"), "line 9: node 0 is not in 1..5"),
        (GR.replace("a 3 1 2", "a 3 1 two"), "line 7: malformed line 'a 3 1 two'"),
        (GR.replace("a 3 1 2", "a 3 1"), "line 7: malformed line 'a 3 1'"),
        (GR.replace("a 3 1 2", "a 3 1.5 2"), "line 7: node 1.5 is not in 1..5"),
        (GR.replace("c\n", "x 1 2\n"), "line 2: unexpected line 'x 1 2'"),
        (GR + "p sp 5 6\n", "line 10: unexpected line 'p sp 5 6'"),
        (GR.replace("p sp 5 6\n", ""), "no problem line"),
        (GR.replace("p sp 5 6", "p max 5 6"), "problem line 'p max 5 6' is not 'p sp # #'"),
        (GR.replace("p sp 5 6", "p sp five 6"), "has a count that is no integer"),
    ],
    ids=["arc-count", "node-above", "node-zero", "weight-word", "short-line", "fractional-node",
         "unknown-line", "two-problem-lines", "no-problem-line", "not-sp", "count-word"],
)
def test_damaged_dimacs_arcs_are_refused_by_line(tmp_path, gr, message):
    with pytest.raises(ValueError, match=message):
        rio.read_dimacs(write(tmp_path / "g.gr", gr))


@pytest.mark.parametrize(
    "co, message",
    [
        (CO.replace("co 5", "co 4"), "coordinates of 4 nodes for a graph of 5"),
        (CO.replace("v 5 ", "v 4 "), "node 4 has 2 coordinate lines, not one"),
        (CO.replace("v 5 5000000", "v 7 5000000"), "line 6: node 7 is not in 1..5"),
        (CO.replace("p aux sp co 5", "p sp 5 6"), "is not 'p aux sp co #'"),
    ],
    ids=["count", "repeated-node", "unknown-node", "arc-header"],
)
def test_damaged_coordinates_are_refused(tmp_path, co, message):
    gr = write(tmp_path / "g.gr", GR)
    with pytest.raises(ValueError, match=message):
        rio.read_dimacs(gr, write(tmp_path / "g.co", co))


def test_dimacs_arc_files_must_list_the_same_arcs(tmp_path):
    other = GR.replace("a 2 3 4", "a 3 2 4")
    files = {"length": write(tmp_path / "d.gr", GR), "time": write(tmp_path / "t.gr", other)}
    with pytest.raises(ValueError, match="t.gr: its arcs differ from those of"):
        rio.read_dimacs(files)
    with pytest.raises(ValueError, match="at least one arc file"):
        rio.read_dimacs({})


def write_folder(folder, links, nodes=None):
    folder.mkdir()
    links.to_csv(folder / "links.csv.gz", index=False)
    if nodes is not None:
        nodes.to_csv(folder / "nodes.csv.gz", index=False)
    return folder


OSM_LINKS = pd.DataFrame({"from": [1, 2, 2, 3], "to": [2, 1, 3, 2], "length": [10.5, 10.5, 4.0, 4.0],
                          "time": [1.0, 1.0, 0.5, 0.5]})
OSM_NODES = pd.DataFrame({"id": [3, 1, 2, 4], "lon": [1.3, 1.1, 1.2, 1.4], "lat": [42.3, 42.1, 42.2, 42.4],
                          "osm_id": [2_294_031_710, 9_000_000_001, 25_000_000_000, 7]})


def test_folder_reads_links_nodes_and_weights(tmp_path):
    network = rio.read_network_folder(write_folder(tmp_path / "osm", OSM_LINKS, OSM_NODES))
    assert network.node_ids.tolist() == [3, 1, 2, 4]
    assert network.weights == ["length", "time"]
    assert network.source.tolist() == [1, 2, 2, 3] and network.target.tolist() == [2, 1, 3, 2]
    np.testing.assert_array_equal(network.x, OSM_NODES["lon"])
    np.testing.assert_array_equal(network.y, OSM_NODES["lat"])
    assert network.column("length").tolist() == [10.5, 10.5, 4.0, 4.0]


def test_folder_names_nodes_by_their_osm_ids(tmp_path):
    network = rio.read_network_folder(write_folder(tmp_path / "osm", OSM_LINKS, OSM_NODES), node_id="osm_id")
    assert network.node_ids.dtype == np.int64
    assert network.node_ids.tolist() == OSM_NODES["osm_id"].tolist()
    by_osm = dict(zip(OSM_NODES["id"], OSM_NODES["osm_id"]))
    assert network.source.tolist() == [by_osm[i] for i in OSM_LINKS["from"]]
    assert network.target.tolist() == [by_osm[i] for i in OSM_LINKS["to"]]


def test_folder_without_nodes_takes_the_nodes_of_the_links(tmp_path):
    network = rio.read_network_folder(write_folder(tmp_path / "plain", OSM_LINKS[["from", "to", "length"]]))
    assert sorted(network.node_ids.tolist()) == [1, 2, 3]
    assert network.weights == ["length"] and network.x is None


@pytest.mark.parametrize(
    "links, nodes, options, error, message",
    [
        (OSM_LINKS.rename(columns={"to": "head"}), None, {}, KeyError, "has no column 'to'"),
        (OSM_LINKS, OSM_NODES.drop(columns="lat"), {}, KeyError, "has no column 'lat'"),
        (OSM_LINKS, OSM_NODES, {"node_id": "way_id"}, KeyError, "has no column 'way_id'"),
        (OSM_LINKS, None, {"node_id": "osm_id"}, FileNotFoundError, "is needed to name nodes by 'osm_id'"),
        (OSM_LINKS.assign(to=[2, 1, 3, 9]), OSM_NODES, {"node_id": "osm_id"}, ValueError,
         "row 3: node 9 is not in the nodes file"),
        (OSM_LINKS.assign(length=[1.0, -1.0, 1.0, 1.0]), OSM_NODES, {}, ValueError, "row 1"),
    ],
    ids=["no-to", "no-lat", "no-id-column", "osm-ids-without-nodes", "unknown-end", "negative-weight"],
)
def test_bad_folders_are_refused(tmp_path, links, nodes, options, error, message):
    with pytest.raises(error, match=message):
        rio.read_network_folder(write_folder(tmp_path / "bad", links, nodes), **options)


def test_folder_without_links_is_refused(tmp_path):
    with pytest.raises(FileNotFoundError):
        rio.read_network_folder(tmp_path)


@pytest.mark.skipif(not (DATA / "dimacs-rome99").is_dir(), reason="shared data not present")
def test_rome_reads_the_same_from_the_original_file_and_the_folder():
    original = rio.read_dimacs(DATA / "dimacs-rome99" / "original" / "rome99.gr")
    folder = rio.read_network_folder(DATA / "dimacs-rome99")
    assert (original.node_count, original.link_count) == (3353, 8870)
    assert arcs_of(original) == arcs_of(folder)


# Counts from the data folder's README.
SHARED_COUNTS = {
    "dimacs-rome99": (3_353, 8_870),
    "osm-andorra": (16_480, 31_585),
    "osm-gh-issue13": (131, 282),
    "osm-gh-issue70": (124, 272),
    "dimacs-ny": (264_346, 733_846),
    "dimacs-bay": (321_270, 800_172),
}


@pytest.mark.parametrize("name", SHARED_COUNTS)
def test_every_shared_network_folder_loads(name):
    if not (DATA / name).is_dir():
        pytest.skip("shared data not present")
    network = rio.read_network_folder(DATA / name)
    assert (network.node_count, network.link_count) == SHARED_COUNTS[name]
    assert network.has_coordinates == (DATA / name / "nodes.csv.gz").is_file()


@pytest.mark.skipif(not (DATA / "kubicka-sample").is_dir(), reason="shared data not present")
def test_every_kubicka_track_network_loads_with_its_duplicates_and_loops():
    index = pd.read_csv(DATA / "kubicka-sample" / "index.csv", dtype={"track": str})
    for track, nodes, links in zip(index["track"], index["nodes"], index["links"]):
        network = rio.read_network_folder(DATA / "kubicka-sample" / track)
        # Row k stays link k, as the ground-truth routes name links by row.
        assert (network.node_count, network.link_count) == (nodes, links), track
        assert network.link_ids.tolist() == list(range(links))


@pytest.mark.skipif(not (DATA / "osm-andorra").is_dir(), reason="shared data not present")
def test_andorra_loads_with_its_osm_ids():
    network = rio.read_network_folder(DATA / "osm-andorra", node_id="osm_id")
    assert (network.node_count, network.link_count) == (16480, 31585)
    assert network.node_ids.max() == 2_294_031_710


@pytest.mark.skipif(not (DATA / "dimacs-rome99").is_dir(), reason="shared data not present")
def test_rome_published_distances():
    network = rio.read_dimacs(DATA / "dimacs-rome99" / "original" / "rome99.gr")
    assert network.route(1, 3353, "length").cost == 30305
    assert network.route(3353, 1, "length").cost == 31145


@pytest.mark.slow
@pytest.mark.skipif(not (DATA / "dimacs-ny" / "original").is_dir(), reason="shared data not present")
def test_new_york_with_64_bit_ids_against_scipy():
    from scipy.sparse import csr_matrix
    from scipy.sparse.csgraph import dijkstra

    original = DATA / "dimacs-ny" / "original"
    offset = 2**33
    network = rio.read_dimacs(
        {"length": original / "USA-road-d.NY.gr.gz", "time": original / "USA-road-t.NY.gr.gz"},
        original / "USA-road-d.NY.co.gz", node_offset=offset,
    )
    folder = rio.read_network_folder(DATA / "dimacs-ny")
    assert (network.node_count, network.link_count) == (264_346, 733_846)
    np.testing.assert_array_equal(network.source - offset, folder.source)
    np.testing.assert_array_equal(network.column("time"), folder.column("time"))
    np.testing.assert_allclose(network.x, folder.x, rtol=0, atol=1e-12)
    # The README's distances (the cheapest of repeated arcs and the first
    # agree by length), and SciPy by time on the cheapest of each repeated arc.
    for (origin, destination), metres in {(1, 264346): 495_306, (1, 100000): 955_712, (200000, 50000): 444_596}.items():
        assert network.route(origin + offset, destination + offset, "length").cost == metres
    arcs = pd.DataFrame({"tail": folder.source - 1, "head": folder.target - 1, "time": folder.column("time")})
    cheapest = arcs.groupby(["tail", "head"], as_index=False)["time"].min()
    matrix = csr_matrix((cheapest["time"], (cheapest["tail"], cheapest["head"])), shape=(264_346, 264_346))
    expected = dijkstra(matrix, indices=0)
    np.testing.assert_array_equal(network.tree(1 + offset, "time").cost, expected)


@pytest.mark.parametrize(
    "text, plain",
    [
        (GR, True),
        (GR.replace("a 2 3 4\n", "c a comment among the arcs\na 2 3 4.5\n"), True),
        (GR.replace("a 2 3 4", "a 2 3 4 "), False),  # a trailing blank: line by line
        (GR.replace("\n", "\r\n"), True),
        (CO, True),
    ],
    ids=["plain", "comment-between", "trailing-blank", "crlf", "coordinates"],
)
def test_reading_at_once_agrees_with_reading_line_by_line(tmp_path, text, plain):
    from routelace import _dimacs

    path = write(tmp_path / "file", text, packed=True)
    fields = _dimacs._POINT_FIELDS if text.startswith("c coordinates") else _dimacs._ARC_FIELDS
    at_once = _dimacs._records_at_once(path, fields)
    by_line = _dimacs._records_by_line(path, fields)
    assert (at_once is not None) == plain
    if plain:
        assert at_once[0] == by_line[0]
        pd.testing.assert_frame_equal(at_once[1], by_line[1], check_dtype=False)
    if fields is _dimacs._ARC_FIELDS:
        assert len(rio.read_dimacs(path).link_ids) == 6
