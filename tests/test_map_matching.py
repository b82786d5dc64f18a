"""The map-matching example: geometry, candidate search, Viterbi, and whole
matches on simulated drives and on the real traces of the data folder."""

import importlib.util
import sys
from pathlib import Path

import numpy as np
import pandas as pd
import pytest
import shapely

from conftest import network_loader

EXAMPLES = Path(__file__).resolve().parents[1] / "examples"


def load_example(name):
    module_spec = importlib.util.spec_from_file_location(name, EXAMPLES / f"{name}.py")
    module = importlib.util.module_from_spec(module_spec)
    sys.modules[name] = module  # dataclasses look their module up here
    module_spec.loader.exec_module(module)
    return module


mm = load_example("map_matching")
# The data folder as the shared loader finds it, not as mm.DATA: a Dask test
# uploading the example re-imports it from a scratch folder, and mm.DATA with it.
DATA = network_loader().DATA_DIR


@pytest.fixture(scope="module")
def grid():
    links, nodes = mm.generate_road_network(seed=3)
    return links, nodes, mm.Matcher(links, nodes)


def is_chain(links):
    return all(a[1] == b[0] for a, b in zip(links, links[1:]))


# ---------------------------------------------------------------------------
# Geometry and candidates


def test_projection_agrees_with_shapely():
    rng = np.random.default_rng(11)
    points = rng.uniform(-100, 100, (200, 2))
    starts = rng.uniform(-100, 100, (200, 2))
    ends = rng.uniform(-100, 100, (200, 2))
    distance, fraction = mm.project_onto_segments(points, starts, ends)

    lines = shapely.linestrings(np.stack([starts, ends], axis=1))
    geoms = shapely.points(points)
    np.testing.assert_allclose(distance, shapely.distance(geoms, lines), atol=1e-9)
    np.testing.assert_allclose(
        fraction, shapely.line_locate_point(lines, geoms, normalized=True), atol=1e-9
    )


def test_projection_onto_zero_length_segment_is_its_start():
    distance, fraction = mm.project_onto_segments(
        np.array([[3.0, 4.0]]), np.array([[0.0, 0.0]]), np.array([[0.0, 0.0]])
    )
    assert distance.tolist() == [5.0]
    assert fraction.tolist() == [0.0]


def test_local_plane_round_trip_and_scale():
    plane = mm.LocalPlane(19.7, 45.2)
    lon, lat = np.array([19.7, 19.71, 19.69]), np.array([45.2, 45.21, 45.19])
    back = plane.to_lonlat(plane.to_xy(lon, lat))
    np.testing.assert_allclose(back, [lon, lat], atol=1e-12)
    # 0.01 degree of latitude is 1111.95 m on the link-length sphere.
    assert plane.to_xy([19.7], [45.21])[0, 1] == pytest.approx(1111.95, abs=0.01)


def test_candidates_are_exactly_the_links_within_radius(grid):
    links, nodes, _ = grid
    # A repeated (from, to) row and a self-loop: neither may become a candidate.
    extra = pd.DataFrame({"from": [links["from"][0], 5], "to": [links["to"][0], 5], "length": [1.0, 0.0]})
    links = pd.concat([links, extra], ignore_index=True)
    matcher = mm.Matcher(links, nodes)

    rng = np.random.default_rng(5)
    xy = rng.uniform(0, 1300, (40, 2))
    lon, lat = matcher.plane.to_lonlat(xy)
    trace = pd.DataFrame({"seq": np.arange(40), "lon": lon, "lat": lat})
    cands = matcher.candidates(trace, radius=40.0)

    node_xy = dict(zip(nodes["id"], matcher.plane.to_xy(nodes["lon"], nodes["lat"])))
    segments = shapely.linestrings(
        [[node_xy[u], node_xy[v]] for u, v in zip(links["from"][:-2], links["to"][:-2])]
    )
    within = shapely.distance(shapely.points(xy)[:, None], segments[None, :]) <= 40.0
    expected = {(p, link) for p, link in zip(*np.nonzero(within))}
    assert set(zip(cands["seq"], cands["single_link_id"])) == expected

    assert (cands["from_node"] == links["from"].to_numpy()[cands["single_link_id"]]).all()
    assert cands["route_dis"].between(0.0, cands["length"] + 1e-9).all()
    # The two directions of a street put a point at complementary distances.
    both = cands.merge(cands, left_on=["seq", "from_node", "to_node"], right_on=["seq", "to_node", "from_node"])
    np.testing.assert_allclose(both["route_dis_x"] + both["route_dis_y"], both["length_x"], rtol=1e-9)
    assert (cands.groupby("seq")["prj_dis"].apply(lambda d: d.is_monotonic_increasing)).all()


@pytest.mark.parametrize(
    ("low", "high", "hub_links"),
    [(0, 300, 0), (-(2**31), 2**31 - 1, 0), (0, 300, 40)],
    ids=["compact-ids", "spread-ids", "high-degree-node"],
)
def test_link_index_finds_exactly_the_links(low, high, hub_links):
    rng = np.random.default_rng(9)
    node_ids = rng.choice(np.arange(low, high, max((high - low) // 300, 1)), 120, replace=False)
    pairs = {(int(u), int(v)) for u, v in rng.choice(node_ids, (400, 2)) if u != v}
    pairs |= {(int(node_ids[0]), int(v)) for v in node_ids[1 : hub_links + 1]}
    pairs = sorted(pairs)
    ids = rng.permutation(len(pairs)) + 7
    index = mm.LinkIndex(np.array([u for u, _ in pairs]), np.array([v for _, v in pairs]), ids)
    expected = dict(zip(pairs, ids.tolist()))

    queries = pairs + [(int(u), int(v)) for u, v in rng.choice(node_ids, (400, 2))]
    queries += [(high + 5, int(node_ids[0])), (int(node_ids[0]), low - 5)]  # nodes without links
    found, link_ids = index.find(np.array([u for u, _ in queries]), np.array([v for _, v in queries]))
    assert found.tolist() == [q in expected for q in queries]
    assert link_ids[found].tolist() == [expected[q] for q in queries if q in expected]


# ---------------------------------------------------------------------------
# Viterbi


def test_viterbi_prefers_a_connected_chain_over_the_nearest_candidates():
    # Three points, two candidates each. The middle point is nearest to its
    # candidate 0, but only candidate 1 connects to both neighbours.
    emission = np.array([0.0, -5.0, 0.0, -1.0, 0.0, -5.0])
    starts, sizes = np.array([0, 2, 4]), np.array([2, 2, 2])
    no = -np.inf
    log_trans = np.array([no, -0.5, no, no, no, no, -0.5, no])
    chosen, connected = mm.viterbi(emission, starts, sizes, log_trans)
    assert chosen.tolist() == [0, 3, 4]
    assert connected.all()


def test_viterbi_restarts_where_no_transition_connects():
    emission = np.array([-2.0, -1.0, -3.0, 0.0, -1.0])
    starts, sizes = np.array([0, 2, 4]), np.array([2, 2, 1])
    log_trans = np.array([-1.0, -9.0, -9.0, -1.0] + [-np.inf, -np.inf])
    chosen, connected = mm.viterbi(emission, starts, sizes, log_trans)
    # Before the break: 1 then 3 (-1 - 1 + 0); after it, the single candidate.
    assert chosen.tolist() == [1, 3, 4]
    assert connected.tolist() == [True, True, False]


# ---------------------------------------------------------------------------
# Whole matches on simulated drives


@pytest.mark.parametrize("seed", [1, 2, 3])
@pytest.mark.parametrize(
    ("noise", "step"), [(5.0, 30.0), (10.0, 30.0), (10.0, 80.0)], ids=["5m-30m", "10m-30m", "10m-80m"]
)
def test_simulated_drive_is_covered(seed, noise, step):
    share, points, result = mm.simulate(seed=seed, noise=noise, step=step)
    assert points > 10
    assert share >= 0.9
    assert result.breaks == 0 and is_chain(result.links)
    assert (result.point_link_ids >= 0).all()


def test_nearer_of_two_parallel_streets_wins():
    """Two straight two-way streets 30 m apart; the trace runs 3 m beside
    the southern one. Both are candidates and route equally well.

        100 -- 101 -- ... -- 110     y = 30 m
          0 --   1 -- ... --  10     y = 0, trace at y = 3 m
    """
    plane = mm.LocalPlane(10.0, 50.0)
    xy = [(50.0 * i, 0.0) for i in range(11)] + [(50.0 * i, 30.0) for i in range(11)]
    lon, lat = plane.to_lonlat(np.array(xy))
    nodes = pd.DataFrame({"id": list(range(11)) + list(range(100, 111)), "lon": lon, "lat": lat})
    pairs = [(a + i, a + i + 1) for a in (0, 100) for i in range(10)]
    links = pd.DataFrame(pairs + [(v, u) for u, v in pairs], columns=["from", "to"])
    links["length"] = 50.0
    tlon, tlat = plane.to_lonlat(np.array([(x, 3.0) for x in range(10, 500, 25)]))
    trace = pd.DataFrame({"seq": np.arange(len(tlon)), "lon": tlon, "lat": tlat})

    result = mm.match_trace(links, nodes, trace, radius=50.0)
    assert set(result.links) == set(pairs[:10])


def test_point_jittering_back_across_a_node_keeps_the_chain():
    """A point that falls back across a node of a straight road (70 m, then
    58 m) must not break the match.

        0 ---- 1 ---- 2 ---- 3 ---- 4      nodes every 60 m, two-way
    """
    plane = mm.LocalPlane(10.0, 50.0)
    lon, lat = plane.to_lonlat(np.array([(60.0 * i, 0.0) for i in range(5)]))
    nodes = pd.DataFrame({"id": range(5), "lon": lon, "lat": lat})
    pairs = [(i, i + 1) for i in range(4)]
    links = pd.DataFrame(pairs + [(v, u) for u, v in pairs], columns=["from", "to"])
    links["length"] = 60.0
    tlon, tlat = plane.to_lonlat(np.array([(x, 3.0) for x in (10, 40, 70, 58, 100, 130, 160, 200)]))
    trace = pd.DataFrame({"seq": np.arange(len(tlon)), "lon": tlon, "lat": tlat})

    result = mm.match_trace(links, nodes, trace)
    assert result.breaks == 0 and is_chain(result.links)
    assert set(pairs) <= set(result.links)


def drive(grid, seed=4):
    links, nodes, matcher = grid
    route = mm.random_route(matcher.graph, nodes["id"].to_numpy(), np.random.default_rng(seed))
    return route, mm.sample_drive(route, nodes, seed=seed)


def test_matching_is_repeatable_and_graph_can_be_shared(grid):
    links, nodes, matcher = grid
    _, trace = drive(grid)
    first = matcher.match(trace)
    again = matcher.match(trace.iloc[::-1])  # rows in any order
    other = mm.match_trace(links, nodes, trace, graph=matcher.graph)
    assert first.link_ids == again.link_ids == other.link_ids
    assert first.point_link_ids.tolist() == again.point_link_ids[::-1].tolist()


def test_points_without_candidates_are_skipped(grid):
    links, nodes, matcher = grid
    route, trace = drive(grid)
    far_lon, far_lat = matcher.plane.to_lonlat(np.array([[5000.0, 5000.0]]))
    middle = len(trace) // 2
    trace.loc[middle, ["lon", "lat"]] = far_lon[0], far_lat[0]
    result = matcher.match(trace)
    assert result.point_link_ids[middle] == -1
    assert (np.delete(result.point_link_ids, middle) >= 0).all()
    lengths = dict(zip(zip(links["from"], links["to"]), links["length"]))
    assert mm.covered_share(list(zip(route[:-1], route[1:])), result.links, lengths) >= 0.9
    assert result.breaks == 0 and is_chain(result.links)


@pytest.mark.parametrize("routing", ["dijkstra", "hierarchy"])
def test_chain_restarts_between_unconnected_networks(grid, routing):
    """The trace drives on one grid, then on a copy of it 3 km east that no
    link joins: one break, and both parts matched."""
    links, nodes, matcher = grid
    offset = int(nodes["id"].max()) + 1
    plane = matcher.plane
    xy = plane.to_xy(nodes["lon"], nodes["lat"]) + [3000.0, 0.0]
    lon, lat = plane.to_lonlat(xy)
    twin_nodes = pd.concat([nodes, pd.DataFrame({"id": nodes["id"] + offset, "lon": lon, "lat": lat})])
    twin_links = pd.concat(
        [links, links.assign(**{"from": links["from"] + offset, "to": links["to"] + offset})],
        ignore_index=True,
    )
    twins = mm.Matcher(twin_links, twin_nodes, routing=routing)

    _, trace = drive(grid)
    half = len(trace) // 2
    lon2, lat2 = plane.to_lonlat(plane.to_xy(trace["lon"][half:], trace["lat"][half:]) + [3000.0, 0.0])
    trace.loc[half:, "lon"], trace.loc[half:, "lat"] = lon2, lat2
    result = twins.match(trace)
    assert result.breaks == 1
    on_twin = [u >= offset for u, _ in result.links]
    assert on_twin == sorted(on_twin) and on_twin[0] is False and on_twin[-1] is True


def test_repeated_seq_is_refused(grid):
    _, trace = drive(grid)
    trace.loc[1, "seq"] = trace.loc[0, "seq"]
    with pytest.raises(ValueError, match="unique"):
        grid[2].match(trace)


@pytest.mark.parametrize(
    ("xy", "matched"),
    [([], []), ([(9000.0, 9000.0), (9030.0, 9000.0)], [-1, -1]), ([(600.0, 600.0)], None)],
    ids=["empty", "far-from-every-link", "one-point"],
)
def test_degenerate_traces(grid, xy, matched):
    matcher = grid[2]
    lon, lat = matcher.plane.to_lonlat(np.array(xy, dtype=float).reshape(-1, 2))
    result = matcher.match(pd.DataFrame({"seq": np.arange(len(xy)), "lon": lon, "lat": lat}))
    assert result.length == pytest.approx(0.0, abs=1e-9) and result.breaks == 0
    if matched is None:  # the one point lands on one link
        assert len(result.link_ids) == 1 and result.point_link_ids.tolist() == result.link_ids
    else:
        assert result.link_ids == [] and result.point_link_ids.tolist() == matched


# ---------------------------------------------------------------------------
# Hierarchy routing: the same transitions from a contraction hierarchy


def with_bypasses(links, seed):
    """The links plus, at a third of the nodes passed straight through (one
    link in, one out), a link that skips the node and is 5 m longer than the
    two it bypasses: a link from one candidate's tail to the next one's that
    is not the shortest route.

        u ---> v ---> w      and      u ------------> w
    """
    rng = np.random.default_rng(seed)
    length = dict(zip(zip(links["from"], links["to"]), links["length"]))
    extra = [
        (u, w, length[(u, v)] + length[(v, w)] + 5.0)
        for (u, v) in length for w in links["to"][links["from"] == v]
        if w != u and (u, w) not in length and rng.random() < 0.3
    ]
    return pd.concat([links, pd.DataFrame(extra, columns=["from", "to", "length"]).drop_duplicates(["from", "to"])],
                     ignore_index=True)


@pytest.mark.parametrize("seed", [1, 2, 3, 4])
@pytest.mark.parametrize(("noise", "step"), [(5.0, 12.0), (8.0, 120.0), (10.0, 360.0)],
                         ids=["1s", "10s", "30s"])
@pytest.mark.parametrize("bypasses", [False, True], ids=["grid", "bypasses"])
def test_hierarchy_routing_gives_the_dijkstra_transitions_and_route(monkeypatch, seed, noise, step, bypasses):
    """Sampling every 12, 120 and 360 m: a drive at 12 m/s sampled every 1, 10
    and 30 s. Both modes must hand Viterbi the same gaps, so they choose the
    same candidates and fill in the same links."""
    gaps = []
    viterbi = mm.viterbi
    monkeypatch.setattr(mm, "viterbi", lambda e, s, z, log_trans: (gaps.append(log_trans), viterbi(e, s, z, log_trans))[1])
    links, nodes = mm.generate_road_network(seed=seed)
    if bypasses:
        links = with_bypasses(links, seed)
    dijkstra = mm.Matcher(links, nodes)
    hierarchy = mm.Matcher(links, nodes, graph=dijkstra.graph, routing="hierarchy")
    route = mm.random_route(dijkstra.graph, nodes["id"].to_numpy(), np.random.default_rng(seed), min_nodes=40)
    trace = mm.sample_drive(route, nodes, step=step, noise=noise, seed=seed)

    expected, found = dijkstra.match(trace, radius=60.0), hierarchy.match(trace, radius=60.0)
    by_dijkstra, by_hierarchy = gaps
    assert (np.isfinite(by_dijkstra) == np.isfinite(by_hierarchy)).all()
    connected = np.isfinite(by_dijkstra)
    assert connected.any()
    np.testing.assert_allclose(by_hierarchy[connected], by_dijkstra[connected], rtol=1e-9, atol=1e-9)
    assert found.link_ids == expected.link_ids and found.breaks == expected.breaks
    assert found.point_link_ids.tolist() == expected.point_link_ids.tolist()
    assert found.length == pytest.approx(expected.length, rel=1e-9)


def test_unknown_routing_is_refused(grid):
    links, nodes, _ = grid
    with pytest.raises(ValueError, match="routing"):
        mm.Matcher(links, nodes, routing="astar")


# ---------------------------------------------------------------------------
# Real traces (skipped when the data folder is absent)

needs_data = pytest.mark.skipif(not (DATA / "osm-gh-issue70").is_dir(), reason="no data folder")


@pytest.fixture(scope="module", params=["dijkstra", "hierarchy"])
def real(request):
    def load(folder, trace):
        links, nodes, info = mm.load_network(DATA / folder)
        matcher = mm.Matcher(links, nodes, routing=request.param)
        frame = pd.read_csv(DATA / folder / "traces" / f"{trace}.csv")
        return matcher.match(frame), info, mm.trace_length(frame, matcher.plane)

    return load


@needs_data
def test_issue_70_streets_in_order(real):
    result, info, _ = real("osm-gh-issue70", "issue-70")
    assert mm.street_names(result, info) == ["Милана Видака", "Бранка Радичевића", "Здравка Челара"]
    assert result.breaks == 0 and is_chain(result.links)


@needs_data
def test_issue_13_matched_length_equals_trace_length(real):
    result, info, trace_length = real("osm-gh-issue13", "issue-13")
    assert result.length == pytest.approx(trace_length, abs=2.5)
    assert mm.street_names(result, info) == []


@needs_data
def test_issue_127_two_identical_points_match_with_zero_length(real):
    result, _, _ = real("osm-gh-issue13", "issue-127")
    assert result.length == pytest.approx(0.0, abs=1e-9)
    assert len(result.link_ids) == 1


@needs_data
def test_andorra_stays_on_the_road(real):
    result, info, trace_length = real("osm-andorra", "andorra_for_map_matching")
    assert result.length / trace_length < 1.5
    ways = set(info["way_id"].to_numpy()[result.link_ids])
    assert ways <= {177526454, 24374048, 23857247}
    assert result.breaks == 0 and is_chain(result.links)


@pytest.mark.parametrize("with_data", [True, False], ids=["real-data", "simulated"])
def test_main_runs(with_data, monkeypatch, tmp_path, capsys):
    if with_data and not (DATA / "osm-gh-issue70").is_dir():
        pytest.skip("no data folder")
    monkeypatch.setattr(mm, "DATA", DATA if with_data else tmp_path)
    mm.main()
    out = capsys.readouterr().out
    if with_data:
        assert "Милана Видака → Бранка Радичевића → Здравка Челара" in out
    else:
        assert "of the true route covered" in out
