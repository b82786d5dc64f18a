"""Link geometry normalised into (coords, offsets): every input form gives the
same arrays, shapely's vectorised reader agrees with the per-entry one, and
bad lines are refused naming the link."""

import numpy as np
import pandas as pd
import pytest
from hypothesis import given
from hypothesis import strategies as st

from routelace import _geometry

shapely = pytest.importorskip("shapely")

# Three links: a bend, one without geometry, a straight piece.
LINES = [[(0.0, 0.0), (1.0, 1.0), (2.0, 0.0)], None, [(5.0, 5.0), (6.5, 6.0)]]
COORDS = np.array([[0, 0], [1, 1], [2, 0], [5, 5], [6.5, 6]], dtype=np.float64)
OFFSETS = np.array([0, 3, 3, 5])


def as_wkt(line):
    return None if line is None else "LINESTRING (" + ", ".join(f"{x!r} {y!r}" for x, y in line) + ")"


FORMS = {
    "shapely": [None if line is None else shapely.LineString(line) for line in LINES],
    "wkt": [as_wkt(line) for line in LINES],
    "point-arrays": [None if line is None else np.array(line) for line in LINES],
    "point-lists": LINES,
    "mixed": [shapely.LineString(LINES[0]), float("nan"), as_wkt(LINES[2])],
    "empty-geometries": [shapely.LineString(LINES[0]), shapely.LineString(), shapely.LineString(LINES[2])],
    "series": pd.Series([as_wkt(line) for line in LINES], index=[10, 20, 30]),
    "object-array": np.array([None if line is None else shapely.LineString(line) for line in LINES], dtype=object),
    "pair": (COORDS.tolist(), OFFSETS.tolist()),
    "wkt-z": ["LINESTRING Z (0 0 9, 1 1 9, 2 0 9)", "LINESTRING EMPTY", "LINESTRING(5 5,6.5 6)"],
}


@pytest.mark.parametrize("geometry", FORMS.values(), ids=FORMS.keys())
def test_every_form_gives_the_same_arrays(geometry):
    result = _geometry.to_coordinates(geometry, 3)
    assert result.coords.dtype == np.float64 and result.coords.flags.c_contiguous
    assert result.offsets.dtype == np.int64
    np.testing.assert_array_equal(result.coords, COORDS)
    np.testing.assert_array_equal(result.offsets, OFFSETS)
    np.testing.assert_array_equal(result.line(2), COORDS[3:])


def test_geoseries_reads_like_a_list():
    geopandas = pytest.importorskip("geopandas")
    series = geopandas.GeoSeries(FORMS["shapely"], index=["a", "b", "c"], crs="EPSG:4326")
    result = _geometry.to_coordinates(series, 3)
    np.testing.assert_array_equal(result.coords, COORDS)
    np.testing.assert_array_equal(result.offsets, OFFSETS)


def test_given_arrays_are_copied():
    coords = COORDS.copy()
    result = _geometry.to_coordinates((coords, OFFSETS), 3)
    coords[0] = 99.0
    assert result.coords[0, 0] == 0.0


lines = st.lists(
    st.one_of(
        st.none(),
        st.lists(st.tuples(st.floats(-1e6, 1e6), st.floats(-1e6, 1e6)), min_size=2, max_size=6),
    ),
    max_size=12,
)


@given(lines)
def test_shapely_reader_agrees_with_the_plain_reader(links):
    geoms = [None if line is None else shapely.LineString(line) for line in links]
    texts = [as_wkt(line) for line in links]
    vectorised = _geometry.to_coordinates(geoms, len(links))
    plain = _geometry._from_entries(_geometry._entry_array(links))
    from_text = _geometry.to_coordinates(texts, len(links))
    for other in (plain, from_text):
        np.testing.assert_array_equal(other.offsets, vectorised.offsets)
        np.testing.assert_array_equal(other.coords, vectorised.coords)


def test_plain_reader_serves_when_shapely_is_missing(monkeypatch):
    monkeypatch.setattr(_geometry, "_parsed_by_shapely", lambda entries: None)
    for name in ("shapely", "wkt", "mixed"):
        result = _geometry.to_coordinates(FORMS[name], 3)
        np.testing.assert_array_equal(result.coords, COORDS)
        np.testing.assert_array_equal(result.offsets, OFFSETS)


class BrokenLength(list):
    def __len__(self):
        raise RuntimeError("no length")

    def __getitem__(self, position):
        raise IndexError(position)


@pytest.mark.parametrize(
    "geometry, count, error, message",
    [
        ([shapely.Point(0, 0)], 1, ValueError, "link 0: geometry must be a LineString, not a Point"),
        ([None, shapely.MultiLineString([[(0, 0), (1, 1)]])], 2, ValueError, "link 1: .* not a MultiLineString"),
        (["POINT (1 2)"], 1, ValueError, "link 0: .*(not a Point|is not a WKT LINESTRING)"),
        (["LINESTRING (0 0, one 1)"], 1, ValueError, "link 0: .* is not a WKT LINESTRING"),
        ([None, [(0, 0)]], 2, ValueError, "link 1: a line needs at least two points, not one"),
        ([[(0, 0), (1, 2)], [(0, 0), (np.inf, 1)]], 2, ValueError, "link 1: geometry coordinates must be finite"),
        ([[(0, 0, 0, 0)]], 1, ValueError, r"link 0: geometry points must have shape \(k, 2\)"),
        ([object()], 1, TypeError, "link 0: geometry <object .* is neither a line"),
        (FORMS["wkt"], 4, ValueError, "geometry describes 3 links, the network has 4"),
        ((COORDS, [0, 3, 2, 5]), 3, ValueError, "offsets must rise from 0 to the number of coordinates"),
        ((COORDS, [1, 3, 3, 5]), 3, ValueError, "offsets must rise from 0"),
        ((COORDS[:, :1], OFFSETS), 3, ValueError, r"coordinates must have shape \(m, 2\)"),
        ("LINESTRING (0 0, 1 1)", 1, TypeError, "geometry must hold one line per link, not str"),
        (7, 1, TypeError, "geometry must hold one line per link, not int"),
        (BrokenLength(), 1, RuntimeError, "no length"),
    ],
    ids=["point", "multi-line", "wkt-point", "wkt-word", "one-point", "infinite", "4d-points", "object",
         "count", "falling-offsets", "offsets-from-1", "1d-coords", "bare-text", "number", "broken-len"],
)
def test_bad_geometry_is_refused_naming_the_link(geometry, count, error, message):
    with pytest.raises(error, match=message):
        _geometry.to_coordinates(geometry, count)


def test_fill_straight_draws_only_the_missing_links():
    geometry = _geometry.to_coordinates(FORMS["shapely"], 3)
    start = [[0, 0], [7, 8], [5, 5]]
    end = [[2, 0], [9, 10], [6.5, 6]]
    filled = _geometry.fill_straight(geometry, start, end)
    np.testing.assert_array_equal(filled.offsets, [0, 3, 5, 7])
    np.testing.assert_array_equal(filled.line(0), COORDS[:3])
    np.testing.assert_array_equal(filled.line(1), [[7, 8], [9, 10]])
    np.testing.assert_array_equal(filled.line(2), COORDS[3:])
    complete = _geometry.to_coordinates((COORDS[[0, 1, 3, 4]], [0, 2, 4]), 2)
    assert _geometry.fill_straight(complete, [[0, 0]] * 2, [[1, 1]] * 2) is complete
