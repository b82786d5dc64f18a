"""The route tables behind the matcher's transitions: between timed points
they come from hierarchy searches stopped at the longest route the interval
allows, between untimed points from unbounded tables. Both must give the
same routes wherever a transition can use them."""

import numpy as np
import pytest
from test_matching import drive, shortest_route, street_grid

from routelace.matching import Matcher

EARTH_RADIUS = 6_371_008.8


@pytest.fixture(scope="module")
def streets():
    network, links, xy = street_grid(rows=9, cols=9, seed=3)
    return network, links, xy


def great_circle(lon, lat):
    """Metres between consecutive points."""
    lon, lat = np.radians(np.asarray(lon)), np.radians(np.asarray(lat))
    h = np.sin(np.diff(lat) / 2) ** 2 + np.cos(lat[:-1]) * np.cos(lat[1:]) * np.sin(np.diff(lon) / 2) ** 2
    return 2 * EARTH_RADIUS * np.arcsin(np.sqrt(np.minimum(h, 1.0)))


@pytest.mark.parametrize("step_m", [80.0, 250.0, 600.0], ids=["80m", "250m", "600m"])
def test_bounded_tables_match_as_the_unbounded_ones(streets, step_m):
    """Times of a point every straight distance / 10 m/s are what the
    matcher assumes without times, and a speed limit nobody reaches leaves
    every route within the bound: the timed match (bounded searches) and the
    untimed one (unbounded tables) must then agree point by point."""
    network, links, xy = streets
    matcher = Matcher(network, max_speed=1e5)
    rng = np.random.default_rng(int(step_m))
    for k in range(6):
        a, b = rng.choice(len(xy), 2, replace=False)
        trace = drive(xy, shortest_route(links, xy, a, b), step_m, 1.0, noise=6.0, seed=k)
        if len(trace) < 2:
            continue
        trace["time"] = np.concatenate([[0.0], np.cumsum(great_circle(trace["lon"], trace["lat"]) / 10.0)])
        timed, untimed = matcher.match(trace), matcher.match(trace, time=None)
        assert timed.links.tolist() == untimed.links.tolist()
        assert timed.points["link"].equals(untimed.points["link"])
        assert timed.length == pytest.approx(untimed.length, rel=1e-12)


@pytest.mark.parametrize("share, joined", [(1 + 1e-9, True), (0.5, False)], ids=["just-within", "far-beyond"])
def test_route_at_the_speed_bound(streets, share, joined):
    """Two timed points across the grid: with the longest allowed route a
    hair above the route driven, the bounded searches must still find it
    (the same length as without times); at half of it nothing joins them."""
    network, links, xy = streets
    route = shortest_route(links, xy, 0, len(xy) - 1)
    trace = drive(xy, route, 10.0, 1.0, noise=0.0).iloc[[0, -1]].reset_index(drop=True)
    trace["time"] = [0.0, 100.0]
    free = Matcher(network).match(trace, time=None)
    assert len(free.breaks) == 0
    radius = 50.0
    max_speed = (share * free.length - 2 * radius) / 100.0
    result = Matcher(network, radius=radius, max_speed=max_speed).match(trace)
    if joined:
        assert len(result.breaks) == 0
        assert result.length == pytest.approx(free.length, rel=1e-12)
    else:
        assert result.breaks["reason"].tolist() == ["no route"]

