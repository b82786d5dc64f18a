"""routelace.matching: the native matcher on generated street grids (drives
sampled at several intervals, parallel streets, gaps, disconnected parts,
zones, link shapes), its results checked against a Dijkstra oracle, threads,
pickles, hostile input, and the real traces of the data folder when present."""

import math
import pickle
from pathlib import Path

import numpy as np
import pandas as pd
import pytest
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import dijkstra

import routelace
from routelace import _core
from routelace.matching import Matcher, MatchResult

DATA = Path(__file__).resolve().parents[1] / ".." / "shared" / "data"
METRES_PER_DEGREE = 6_371_008.8 * math.pi / 180.0
LON0, LAT0 = 13.40, 52.50


def to_lonlat(x, y):
    x, y = np.asarray(x, float), np.asarray(y, float)
    return LON0 + x / (METRES_PER_DEGREE * math.cos(math.radians(LAT0))), LAT0 + y / METRES_PER_DEGREE


def street_grid(rows=8, cols=8, spacing=120.0, seed=0):
    """A jittered grid of two-way streets, each street between crossings
    split at a displaced middle node. Returns (network, links, xy)."""
    rng = np.random.default_rng(seed)
    jitter = 0.12 * spacing
    xy = [(c * spacing + rng.uniform(-jitter, jitter), r * spacing + rng.uniform(-jitter, jitter))
          for r in range(rows) for c in range(cols)]
    grid = np.arange(rows * cols).reshape(rows, cols)
    streets = [(grid[r, c], grid[r, c + 1]) for r in range(rows) for c in range(cols - 1)]
    streets += [(grid[r, c], grid[r + 1, c]) for r in range(rows - 1) for c in range(cols)]
    pairs = []
    for a, b in streets:
        middle = len(xy)
        xy.append(tuple((np.asarray(xy[a]) + np.asarray(xy[b])) / 2 + rng.uniform(-jitter / 2, jitter / 2, 2)))
        pairs += [(a, middle), (middle, a), (middle, b), (b, middle)]
    xy = np.asarray(xy)
    links = pd.DataFrame(pairs, columns=["from", "to"])
    links["length"] = np.hypot(*(xy[links["to"]] - xy[links["from"]]).T)
    links["id"] = 1000 + np.arange(len(links))
    return network_of(links, xy), links, xy


def network_of(links, xy, **extra):
    lon, lat = to_lonlat(*xy.T)
    return routelace.Network.from_arrays(
        links["from"], links["to"], link_id=links["id"], weights={"length": links["length"]},
        node_ids=np.arange(len(xy)), x=lon, y=lat, **extra)


def shortest_route(links, xy, origin, destination):
    matrix = csr_matrix((links["length"], (links["from"], links["to"])), shape=(len(xy), len(xy)))
    _, pred = dijkstra(matrix, indices=origin, return_predecessors=True)
    nodes = [destination]
    while nodes[-1] != origin:
        nodes.append(pred[nodes[-1]])
    return nodes[::-1]


def drive(xy, route_nodes, step_m, seconds_per_step, noise=3.0, seed=0):
    """GPS points every step_m metres along the node route, with times."""
    path = xy[route_nodes]
    along = np.concatenate([[0.0], np.cumsum(np.hypot(*np.diff(path, axis=0).T))])
    at = np.arange(step_m / 2, along[-1], step_m)
    x, y = np.interp(at, along, path[:, 0]), np.interp(at, along, path[:, 1])
    rng = np.random.default_rng(seed)
    lon, lat = to_lonlat(x + rng.normal(0, noise, len(at)), y + rng.normal(0, noise, len(at)))
    return pd.DataFrame({"lon": lon, "lat": lat, "time": np.arange(len(at)) * seconds_per_step})


def link_of(links, tail, head):
    return int(links.loc[(links["from"] == tail) & (links["to"] == head), "id"].iloc[0])


@pytest.fixture(scope="module")
def grid():
    network, links, xy = street_grid()
    return Matcher(network), links, xy


def assert_drivable(result, links):
    """Every matching's links form a chain, and its length is the chain's
    length less what lies before the first and after the last position."""
    by_id = links.set_index("id")
    for piece in result.pieces:
        rows = by_id.loc[piece]
        assert (rows["to"].to_numpy()[:-1] == rows["from"].to_numpy()[1:]).all()
    if len(result.breaks) == 0 and len(result.links):
        matched = result.points.dropna(subset=["link"])
        first, last = matched.iloc[0], matched.iloc[-1]
        total = by_id.loc[result.links, "length"].sum()
        expected = total - first["offset"] - (by_id.loc[result.links[-1], "length"] - last["offset"])
        assert result.length == pytest.approx(expected, abs=1e-6)


# ---------------------------------------------------------------------------
# Whole drives


@pytest.mark.parametrize("step_m, seconds", [(10.0, 1.0), (80.0, 10.0), (250.0, 30.0)],
                         ids=["1s", "10s", "30s"])
def test_drive_is_matched_to_its_route(grid, step_m, seconds):
    matcher, links, xy = grid
    route = shortest_route(links, xy, 0, len(xy) // 2 + 5)
    result = matcher.match(drive(xy, route, step_m, seconds, seed=int(step_m)))
    assert isinstance(result, MatchResult)
    assert len(result.breaks) == 0
    truth = {link_of(links, a, b) for a, b in zip(route, route[1:])}
    lengths = links.set_index("id")["length"]
    driven = set(result.links.tolist())
    # The trace starts and ends half a step inside the route.
    assert lengths[list(truth & driven)].sum() >= lengths[list(truth)].sum() - step_m
    assert lengths[list(driven - truth)].sum() <= step_m
    assert_drivable(result, links)
    assert result.points["link"].notna().all()
    assert (result.points["probability"].between(0.0, 1.0)).all()


def test_route_between_points_is_a_shortest_path(grid):
    """Two points far apart on the grid: the filled route costs what
    Dijkstra finds from the first link's head to the second link's tail."""
    matcher, links, xy = grid
    route = shortest_route(links, xy, 0, len(xy) - 1)
    trace = drive(xy, route, 10.0, 1.0, noise=0.0).iloc[[0, -1]]
    trace.loc[:, "time"] = [0.0, 600.0]
    result = matcher.match(trace)
    by_id = links.set_index("id")
    first, last = result.points["link"].iloc[0], result.points["link"].iloc[-1]
    matrix = csr_matrix((links["length"], (links["from"], links["to"])), shape=(len(xy), len(xy)))
    between = dijkstra(matrix, indices=by_id.loc[first, "to"])[by_id.loc[last, "from"]]
    inner = by_id.loc[result.links[1:-1], "length"].sum()
    assert inner == pytest.approx(between)
    assert_drivable(result, links)


def test_nearer_of_two_parallel_streets_wins():
    """Two one-way streets 30 m apart, same direction:
         0 ------> 1      (y = 30)
         2 ------> 3      (y = 0)
    A trace 8 m below the upper street stays on it."""
    xy = np.array([[0, 30], [400, 30], [0, 0], [400, 0]], float)
    links = pd.DataFrame({"from": [0, 2], "to": [1, 3], "id": [7, 8]})
    links["length"] = 400.0
    matcher = Matcher(network_of(links, xy))
    lon, lat = to_lonlat(np.arange(20, 380, 10.0), np.full(36, 22.0))
    result = matcher.match(pd.DataFrame({"lon": lon, "lat": lat, "time": np.arange(36.0)}))
    assert result.links.tolist() == [7]
    assert result.points["distance"].to_numpy() == pytest.approx(8.0, abs=0.05)


def parallel_streets_with_connectors():
    r"""Two one-way streets 30 m apart, joined by a connector down and one
    back up; links 1, 2, 3 run along the upper street:
         0 --1--> 1 --2--> 2 --3--> 3        (y = 30)
                   \       /
                    4 --5-> 5                (y = 0)"""
    xy = np.array([[0, 30], [300, 30], [700, 30], [1000, 30], [330, 0], [670, 0]], float)
    links = pd.DataFrame({"from": [0, 1, 2, 1, 4, 5], "to": [1, 2, 3, 4, 5, 2], "id": [1, 2, 3, 4, 5, 6]})
    links["length"] = np.hypot(*(xy[links["to"]] - xy[links["from"]]).T)
    return network_of(links, xy)


@pytest.mark.parametrize("emission_seconds, links", [(10.0, [1, 2, 3]), (1.0, [1, 4, 5, 6, 3])],
                         ids=["weighed by the interval", "each point in full"])
def test_one_hertz_points_nearer_a_parallel_street_do_not_pull_the_match(emission_seconds, links):
    """Driven along the upper street at 1 Hz, GPS 12 m above the lower
    street between the connectors (18 m below the upper one): counted in
    full, 33 such points outweigh the two connectors' detours; weighed by
    their 1 s interval they do not."""
    x = np.arange(10, 1000, 10.0)
    y = np.where((x > 330) & (x < 670), 12.0, 28.0)
    lon, lat = to_lonlat(x, y)
    matcher = Matcher(parallel_streets_with_connectors(), emission_seconds=emission_seconds)
    result = matcher.match(pd.DataFrame({"lon": lon, "lat": lat, "time": np.arange(len(x), dtype=float)}))
    assert result.links.tolist() == links


@pytest.mark.parametrize("restart_penalty, links, break_points", [(100.0, [2, 1], [1]), (math.inf, [2], [])],
                         ids=["restarts", "never restarts"])
def test_chain_lost_behind_a_bad_first_fix_comes_back(restart_penalty, links, break_points):
    """Two unconnected one-way streets 30 m apart:
         2 ---2--> 3        (y = 30)
         0 ---1--> 1        (y = 0)
    The first fix lies 25 m beyond the upper street, out of the lower one's
    reach; the next 29, 10 s apart, lie 2 m from the lower street and 28 m
    from the upper. Restarting, the chain leaves the upper street for the
    lower one at point 1; never restarting, it stays on the upper one."""
    xy = np.array([[0, 0], [3000, 0], [0, 30], [3000, 30]], float)
    streets = pd.DataFrame({"from": [0, 2], "to": [1, 3], "id": [1, 2], "length": [3000.0, 3000.0]})
    x = np.arange(30) * 100.0 + 20.0
    lon, lat = to_lonlat(x, np.where(np.arange(30) == 0, 55.0, 2.0))
    matcher = Matcher(network_of(streets, xy), restart_penalty=restart_penalty)
    result = matcher.match(pd.DataFrame({"lon": lon, "lat": lat, "time": np.arange(30) * 10.0}))
    assert result.links.tolist() == links
    assert result.breaks["point"].tolist() == break_points
    assert set(result.breaks["reason"]) <= {"no route"}


def test_link_shapes_decide_the_candidates():
    """A link bent through (200, 100) and a straight one:
                 *  (200, 100)
               /   \\
         0 --/------\\-- 1      link 5 bends, link 6 runs straight
    Points along the bend match the bent link, given its shape."""
    xy = np.array([[0, 0], [400, 0]], float)
    links = pd.DataFrame({"from": [0, 0], "to": [1, 1], "id": [5, 6], "length": [447.2, 400.0]})
    network = network_of(links, xy)
    bend_x = [0.0, 200.0, 400.0, 0.0, 400.0]
    bend_y = [0.0, 100.0, 0.0, 0.0, 0.0]
    coords = np.column_stack(to_lonlat(bend_x, bend_y))
    offsets = np.array([0, 3, 5])
    lon, lat = to_lonlat([150.0, 200.0, 250.0], [75.0, 100.0, 75.0])
    trace = pd.DataFrame({"lon": lon, "lat": lat, "time": [0.0, 5.0, 10.0]})
    bent = Matcher(network, geometry=(coords, offsets)).match(trace)
    assert bent.points["link"].tolist() == [5, 5, 5]
    assert bent.points["distance"].max() < 1.0
    shapely = pytest.importorskip("shapely")
    lines = [shapely.LineString(coords[:3]), shapely.LineString(coords[3:]).wkt]
    assert Matcher(network, geometry=lines).match(trace).points.equals(bent.points)
    straight = Matcher(network).match(trace)
    assert straight.points["distance"].min() > 50.0  # found by the wide search only
    # The network's own geometry serves when the matcher is given none; an
    # empty run is a straight link.
    lon, lat = to_lonlat(*xy.T)
    shaped = routelace.Network.from_arrays(
        links["from"], links["to"], link_id=links["id"], weights={"length": links["length"]},
        node_ids=[0, 1], x=lon, y=lat, geometry=(coords, offsets))
    assert Matcher(shaped).match(trace).points.equals(bent.points)
    half = Matcher(network, geometry=(coords[:3], np.array([0, 3, 3]))).match(trace)
    assert half.points.equals(bent.points)


# ---------------------------------------------------------------------------
# Breaks, gaps, unmatched points, zones


def test_far_point_is_unmatched_and_the_rest_still_match(grid):
    matcher, links, xy = grid
    route = shortest_route(links, xy, 0, 20)
    trace = drive(xy, route, 15.0, 1.0)
    far_lon, far_lat = to_lonlat(5000.0, 5000.0)
    trace.loc[3, ["lon", "lat"]] = [far_lon, far_lat]
    result = matcher.match(trace)
    assert pd.isna(result.points["link"].iloc[3])
    assert np.isnan(result.points["distance"].iloc[3])
    assert result.points["link"].drop(index=3).notna().all()
    assert len(result.breaks) == 0


def test_trace_far_from_every_link_matches_nothing(grid):
    matcher, _, _ = grid
    lon, lat = to_lonlat([9000.0, 9100.0], [9000.0, 9000.0])
    result = matcher.match((lon, lat))
    assert len(result.links) == 0 and result.length == 0.0
    assert result.points["link"].isna().all()


@pytest.mark.parametrize("settings, seconds, reason", [
    ({}, 10_000.0, "gap"),
    ({"gap_seconds": 50.0}, 60.0, "gap"),
], ids=["default threshold", "own threshold"])
def test_long_interval_splits_the_trace(grid, settings, seconds, reason):
    _, links, xy = grid
    network, _, _ = street_grid()
    matcher = Matcher(network, **settings)
    route = shortest_route(links, xy, 0, 30)
    trace = drive(xy, route, 15.0, 1.0)
    trace.loc[10:, "time"] += seconds
    result = matcher.match(trace)
    assert result.breaks["reason"].tolist() == [reason]
    assert result.breaks["point"].tolist() == [10]
    assert_drivable(result, links)


def test_unconnected_parts_break_with_no_route():
    """Two separate one-way streets, a trace driving from one to the other:
         0 ---> 1        2 ---> 3"""
    xy = np.array([[0, 0], [300, 0], [320, 0], [620, 0]], float)
    links = pd.DataFrame({"from": [0, 2], "to": [1, 3], "id": [1, 2], "length": [300.0, 300.0]})
    lon, lat = to_lonlat(np.arange(10, 610, 15.0), np.full(40, 2.0))
    result = Matcher(network_of(links, xy)).match(pd.DataFrame({"lon": lon, "lat": lat, "time": np.arange(40.0)}))
    assert result.links.tolist() == [1, 2]
    assert result.breaks["reason"].tolist() == ["no route"]
    assert result.breaks["link_position"].tolist() == [1]
    assert [piece.tolist() for piece in result.pieces] == [[1], [2]]


def test_zone_links_are_never_matched():
    """A zone 9 joined to node 1 right under the trace; the street 0 -> 2
    runs 20 m beside it:  0 -----1----> 2 , 9 hangs off 1."""
    xy = np.array([[0, 0], [200, 0], [400, 0]] + [[0, 0]] * 6 + [[200, 20]], float)
    links = pd.DataFrame({"from": [0, 1, 1, 9], "to": [1, 2, 9, 1], "id": [1, 2, 3, 4],
                          "length": [200.0, 200.0, 20.0, 20.0]})
    network = network_of(links, xy, zones=[9])
    lon, lat = to_lonlat([190.0, 200.0, 210.0], [19.0, 20.0, 19.0])
    result = Matcher(network).match(pd.DataFrame({"lon": lon, "lat": lat, "time": [0.0, 1.0, 2.0]}))
    assert set(result.points["link"]) <= {1, 2}


# ---------------------------------------------------------------------------
# Inputs, threads, pickles


def test_column_names_and_arrays_give_the_same_result(grid):
    matcher, links, xy = grid
    trace = drive(xy, shortest_route(links, xy, 3, 40), 12.0, 1.0)
    expected = matcher.match(trace)
    renamed = trace.rename(columns={"lon": "x", "lat": "y", "time": "t"})
    same = matcher.match(renamed, lon="x", lat="y", time="t")
    arrays = matcher.match((trace["lon"].to_numpy(), trace["lat"].to_numpy(), trace["time"].to_numpy()))
    for result in (same, arrays):
        assert result.links.tolist() == expected.links.tolist()
        assert result.points.reset_index(drop=True).equals(expected.points.reset_index(drop=True))


@pytest.mark.parametrize("num_thread", [1, 2, 7])
def test_match_many_equals_match(grid, num_thread):
    matcher, links, xy = grid
    rng = np.random.default_rng(4)
    traces = []
    for k in range(9):
        a, b = rng.choice(len(xy), 2, replace=False)
        traces.append(drive(xy, shortest_route(links, xy, a, b), [10.0, 80.0, 250.0][k % 3], [1.0, 10.0, 30.0][k % 3],
                            seed=k))
    many = matcher.match_many(traces, num_thread=num_thread)
    for trace, result in zip(traces, many):
        alone = matcher.match(trace)
        assert result.links.tolist() == alone.links.tolist()
        assert result.points.equals(alone.points)
        assert result.breaks.equals(alone.breaks)
        assert result.length == alone.length


def test_pickled_matcher_matches_the_same(grid):
    matcher, links, xy = grid
    trace = drive(xy, shortest_route(links, xy, 1, 50), 40.0, 5.0)
    again = pickle.loads(pickle.dumps(matcher))
    assert again.settings == matcher.settings
    assert again.match(trace).links.tolist() == matcher.match(trace).links.tolist()
    assert again.match(trace).points.equals(matcher.match(trace).points)


def damage(state, field, value):
    return state[:field] + (value,) + state[field + 1:]


@pytest.mark.parametrize("change", [
    lambda s: s[:-1],
    lambda s: damage(s, 0, 99),
    lambda s: damage(s, 1, (1.0,) * 10),
    lambda s: damage(s, 2, -1),
    lambda s: damage(s, 4, s[4][:-1]),
    lambda s: damage(s, 5, b"\xff\xff\xff\x7f" * (len(s[5]) // 4)),
    lambda s: damage(s, 6, np.full(len(s[6]) // 8, np.nan).tobytes()),
    lambda s: damage(s, 7, bytes(len(s[7]))),
    lambda s: damage(s, 9, s[9][:8]),
    lambda s: damage(s, 10, np.full(len(s[10]) // 8, np.inf).tobytes()),
    lambda s: damage(s, 12, s[12][::-1]),
    lambda s: damage(s, 16, s[16][:-16]),
    lambda s: damage(s, 23, b"length"),
], ids=["short", "version", "settings", "node count", "tail", "head", "cost", "rows", "shape offsets",
        "shape lon", "hierarchy ids", "hierarchy arcs", "weight name"])
def test_damaged_state_is_refused(grid, change):
    state = grid[0]._core.__getstate__()
    core = _core.MatcherCore.__new__(_core.MatcherCore)
    with pytest.raises(ValueError, match="pickled matcher"):
        core.__setstate__(change(state))


@pytest.mark.parametrize("trace, message", [
    (pd.DataFrame({"lon": [], "lat": []}), "empty"),
    (pd.DataFrame({"lon": [13.4, np.nan], "lat": [52.5, 52.5]}), "lon/lat"),
    (pd.DataFrame({"lon": [13.4, 13.4], "lat": [52.5, 95.0]}), "lon/lat"),
    (pd.DataFrame({"lon": [13.4, np.inf], "lat": [52.5, 52.5]}), "lon/lat"),
    (pd.DataFrame({"lon": [13.4, 13.4], "lat": [52.5, 52.5], "time": [0.0, np.nan]}), "time"),
    (pd.DataFrame({"lon": [13.4, 13.4], "lat": [52.5, 52.5], "time": [5.0, 4.0]}), "decrease"),
    (([13.4, 13.4], [52.5]), "equal lengths"),
    (pd.DataFrame({"lat": [52.5]}), "no column 'lon'"),
    (([13.4],), "tuple"),
    ((np.zeros((2, 2)), np.zeros((2, 2))), "one-dimensional"),
    ((["a", "b"], [1.0, 2.0]), "could not convert|numbers"),
], ids=["empty", "NaN lon", "latitude", "infinite", "NaN time", "unsorted time", "lengths", "column",
        "one array", "two-dimensional", "text"])
def test_bad_trace_is_a_value_error(grid, trace, message):
    with pytest.raises(ValueError, match=message):
        grid[0].match(trace)
    with pytest.raises(ValueError, match=message):
        grid[0].match_many([trace], num_thread=2)


@pytest.mark.parametrize("settings, message", [
    ({"radius": 0.0}, "radius"), ({"sigma": -1.0}, "sigma"), ({"beta": math.nan}, "beta"),
    ({"candidates": 0}, "candidates"), ({"max_speed": 0.0}, "max_speed"), ({"backward_slack": -1.0}, "slack"),
    ({"radius": math.inf}, "finite"), ({"weight": "time"}, "no weight"),
    ({"emission_seconds": 0.0}, "emission_seconds"), ({"restart_penalty": -1.0}, "restart_penalty"),
    ({"restart_penalty": math.nan}, "restart_penalty"),
], ids=lambda v: str(v) if isinstance(v, str) else next(iter(v)))
def test_bad_settings_are_value_errors(settings, message):
    network, _, _ = street_grid(3, 3)
    with pytest.raises(ValueError, match=message):
        Matcher(network, **settings)


def test_network_without_coordinates_is_refused():
    network = routelace.Network.from_arrays([0], [1], weights={"length": [1.0]})
    with pytest.raises(ValueError, match="coordinates"):
        Matcher(network)
    with pytest.raises(TypeError, match="routelace.Network"):
        Matcher("not a network")


def test_uninitialised_core_raises_instead_of_crashing(grid):
    core = _core.MatcherCore.__new__(_core.MatcherCore)
    with pytest.raises(TypeError):
        core.match([13.4], [52.5])
    with pytest.raises(TypeError):
        core.__getstate__()


def test_hostile_sequence_in_match_many(grid):
    class Exploding:
        def __iter__(self):
            raise RuntimeError("boom")

    with pytest.raises(RuntimeError, match="boom"):
        grid[0].match_many(Exploding())
    with pytest.raises(ValueError, match="tuple"):
        grid[0]._core.match_many([(1.0, 2.0)])


def test_geometry_and_plot(grid):
    pytest.importorskip("shapely")
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    matcher, links, xy = grid
    trace = drive(xy, shortest_route(links, xy, 0, 40), 20.0, 2.0)
    result = matcher.match(trace)
    geometry = result.geometry
    assert len(geometry.geoms) == 1
    lon, lat = np.asarray(geometry.geoms[0].coords).T
    x = (lon - LON0) * METRES_PER_DEGREE * math.cos(math.radians(LAT0))
    y = (lat - LAT0) * METRES_PER_DEGREE
    drawn = np.hypot(np.diff(x), np.diff(y)).sum()
    assert drawn == pytest.approx(links.set_index("id").loc[result.links, "length"].sum(), rel=1e-9)
    assert result.plot(trace=trace) is not None
    # A result pickles with its own links' shapes, not the matcher.
    again = pickle.loads(pickle.dumps(result))
    assert again.points.equals(result.points) and again.links.tolist() == result.links.tolist()
    assert again.geometry.equals(geometry)
    assert len(pickle.dumps(result)) < len(pickle.dumps(matcher)) / 10


# ---------------------------------------------------------------------------
# Real traces with expected results (data folder)


def load_osm(name):
    folder = DATA / name
    if not folder.is_dir():
        pytest.skip(f"{name} is not in the data folder")
    links = pd.read_csv(folder / "links.csv.gz")
    nodes = pd.read_csv(folder / "nodes.csv.gz")
    info = pd.read_csv(folder / "link_info.csv.gz", keep_default_na=False)
    network = routelace.Network.from_arrays(links["from"], links["to"], weights={"length": links["length"]},
                                            node_ids=nodes["id"], x=nodes["lon"], y=nodes["lat"])
    return folder, Matcher(network), info


def polyline_metres(trace):
    lon, lat = np.radians(trace["lon"].to_numpy()), np.radians(trace["lat"].to_numpy())
    a = np.sin(np.diff(lat) / 2) ** 2 + np.cos(lat[:-1]) * np.cos(lat[1:]) * np.sin(np.diff(lon) / 2) ** 2
    return float((2 * 6_371_008.8 * np.arcsin(np.sqrt(a))).sum())


def test_issue_70_streets_in_order():
    folder, matcher, info = load_osm("osm-gh-issue70")
    result = matcher.match(pd.read_csv(folder / "traces" / "issue-70.csv"))
    names = [n for n in info["name"].to_numpy()[result.links] if n]
    order = [n for k, n in enumerate(names) if k == 0 or names[k - 1] != n]
    assert order == ["Милана Видака", "Бранка Радичевића", "Здравка Челара"]
    assert len(result.breaks) == 0


def test_issue_13_matched_length_equals_trace_length():
    folder, matcher, info = load_osm("osm-gh-issue13")
    trace = pd.read_csv(folder / "traces" / "issue-13.csv")
    result = matcher.match(trace)
    assert result.length == pytest.approx(polyline_metres(trace), abs=2.5)
    assert (info["name"].to_numpy()[result.links] == "").all()


def test_issue_127_two_identical_points_match_with_zero_length():
    folder, matcher, _ = load_osm("osm-gh-issue13")
    result = matcher.match(pd.read_csv(folder / "traces" / "issue-127.csv"))
    assert result.length == 0.0
    assert len(result.links) == 1


def test_andorra_stays_on_the_road():
    folder, matcher, info = load_osm("osm-andorra")
    trace = pd.read_csv(folder / "traces" / "andorra_for_map_matching.csv")
    result = matcher.match(trace)
    assert result.length / polyline_metres(trace) < 1.5
    # The two ways of CG-2 and the secondary way the trace turns onto; no
    # side street.
    assert set(info["way_id"].to_numpy()[result.links]) <= {177526454, 24374048, 23857247}
    assert len(result.breaks) == 0


CHILD = """
import signal, sys
import numpy as np, pandas as pd
sys.path.insert(0, {tests!r})
from test_matching import street_grid, drive, shortest_route
from routelace.matching import Matcher
signal.signal(signal.SIGINT, signal.default_int_handler)
network, links, xy = street_grid(12, 12)
matcher = Matcher(network)
trace = drive(xy, shortest_route(links, xy, 0, len(xy) - 1), 2.0, 0.2)
traces = [trace] * 3000
print("ready", flush=True)
try:
    # Many times the half second before the signal, however fast matching gets.
    for _ in range(10):
        matcher.match_many(traces, num_thread={threads})
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", matcher.match(trace.iloc[:50]).points["link"].notna().all(), flush=True)
"""


@pytest.mark.slow
@pytest.mark.parametrize("threads", [1, 2])
def test_ctrl_c_ends_match_many(threads):
    import signal
    import subprocess
    import sys
    import time

    code = CHILD.format(tests=str(Path(__file__).resolve().parent), threads=threads)
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "ready"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=20)
    finally:
        child.kill()
    assert out.strip() == "interrupted True"
