"""Match a GPS trace to a road network with routelace.

The matcher is the hidden Markov model of Newson and Krumm (2009):

* candidates: every link within ``radius`` metres of a GPS point, found with a
  shapely STRtree over the link segments in a local metric plane;
* emission: a Gaussian on the distance from the point to its projection onto
  the link (standard deviation ``sigma``);
* transition: an exponential on ``gap``, the difference between the route
  distance from one projection to the next and the straight distance between
  the two GPS points (scale ``beta``); ``GraphLanecast.lanecast_calc`` computes
  route distance and gap for every pair of candidates of consecutive points;
* Viterbi over the points, in log space (``GraphLanecast.viterbi``).

Points without candidates are skipped, and where no candidate of a point can be
reached from any candidate of the previous one the chain starts afresh.

Two ways to find the routes behind the transitions, chosen once per network
with ``Matcher(..., routing=...)``:

* ``"dijkstra"`` (the default): ``lanecast_calc`` searches from every candidate
  tail, bounded by what the gap to the next point makes plausible. Cheap for
  dense traces, dearer the further apart the points are.
* ``"hierarchy"``: the network is prepared once into a
  ``routelace.ContractionHierarchy``. One ``lanecast_calc_hierarchy`` call per
  trace gives the same transition table from the hierarchy's costs between
  the nodes of every point's candidates and those of the next point's, and
  one ``shortest_paths`` call fills in the chosen route, whatever the
  sampling interval. Both modes apply the connection rules of
  ``lanecast_calc``, so they choose the same route (up to routes of exactly
  equal cost).

Copy ``Matcher`` (network prepared once, many traces) or ``match_trace`` (one
call) into your own code. ``python examples/map_matching.py`` matches the real
traces of the project's data folder when it is present and a simulated drive
otherwise.
"""

from __future__ import annotations

import itertools
import math
from dataclasses import dataclass, field
from pathlib import Path
from types import SimpleNamespace

import numpy as np
import pandas as pd
import shapely

import routelace

EARTH_RADIUS = 6_371_008.8  # metres, the mean radius used for the link lengths

# Transitions that are not connected get this rt and gap; it becomes a zero
# transition probability.
NOT_CONNECTED = math.inf

ROUTINGS = ("dijkstra", "hierarchy")


# ---------------------------------------------------------------------------
# Geometry


@dataclass(frozen=True)
class LocalPlane:
    """Equirectangular projection of lon/lat degrees to metres around a point.

    Accurate to well under a metre across a city or a small country, which is
    all candidate search and projection need.
    """

    lon0: float
    lat0: float

    def to_xy(self, lon, lat):
        """Return an (n, 2) array of x (east) and y (north) in metres."""
        k = math.radians(1.0) * EARTH_RADIUS
        x = (np.asarray(lon, dtype=float) - self.lon0) * k * math.cos(math.radians(self.lat0))
        y = (np.asarray(lat, dtype=float) - self.lat0) * k
        return np.column_stack([x, y])

    def to_lonlat(self, xy):
        """The inverse of ``to_xy``: two arrays, lon and lat in degrees."""
        k = math.radians(1.0) * EARTH_RADIUS
        xy = np.asarray(xy, dtype=float)
        lon = self.lon0 + xy[:, 0] / (k * math.cos(math.radians(self.lat0)))
        return lon, self.lat0 + xy[:, 1] / k


def project_onto_segments(points, starts, ends):
    """Project points onto segments, pairwise (row i of each array).

    Returns ``(distance, fraction)``: the distance from each point to the
    nearest point of its segment, and where that nearest point lies, as a
    fraction of the segment from its start (0.0) to its end (1.0).
    A segment of zero length projects every point onto its start.
    """
    (x, y), (start_x, start_y), (end_x, end_y) = points.T, starts.T, ends.T
    dx, dy = end_x - start_x, end_y - start_y
    length_sq = dx * dx + dy * dy
    along = (x - start_x) * dx + (y - start_y) * dy
    fraction = np.divide(along, length_sq, out=np.zeros_like(along), where=length_sq > 0.0)
    np.clip(fraction, 0.0, 1.0, out=fraction)
    distance = np.hypot(x - (start_x + fraction * dx), y - (start_y + fraction * dy))
    return distance, fraction


# ---------------------------------------------------------------------------
# The matcher


@dataclass
class MatchResult:
    """What a trace was matched to.

    ``link_ids`` are row positions in the links table, in driving order, with
    the links between consecutive matched points filled in. ``links`` holds the
    same links as (from, to) pairs. ``point_link_ids`` gives, per trace row,
    the link its point was matched to, or -1 for a point without candidates.
    ``breaks`` counts the places where the route could not be connected and the
    match started afresh (the link sequence jumps there). ``length`` is the
    distance driven from the first matched position to the last.
    """

    link_ids: list[int] = field(default_factory=list)
    links: list[tuple[int, int]] = field(default_factory=list)
    point_link_ids: np.ndarray = field(default_factory=lambda: np.empty(0, dtype=np.int64))
    breaks: int = 0
    length: float = 0.0


class Matcher:
    """A road network prepared for matching: spatial index and routing graph.

    ``links``: DataFrame with columns "from", "to", "length" (metres), one row
    per directed link. ``nodes``: DataFrame with columns "id", "lon", "lat".
    Link IDs are the row positions of ``links``. Self-loops, links whose nodes
    have no coordinates and repeated (from, to) rows after the first are left
    out, as the graph keeps only the first link of a pair.

    ``graph``: a routelace.GraphLanecast already holding these links with their
    "length" attribute; built from ``links`` when None. Matching empties its
    temporary route cache; its global cache should stay empty, as ``has_path``
    would answer from there.

    ``routing``: "dijkstra" (bounded searches per trace) or "hierarchy" (the
    graph is prepared once into a contraction hierarchy here; it is prepared
    again when the graph has been edited since).
    """

    def __init__(self, links, nodes, graph=None, plane=None, routing="dijkstra"):
        if routing not in ROUTINGS:
            raise ValueError(f"routing must be one of {ROUTINGS}, not {routing!r}")
        link_from = links["from"].to_numpy(np.int64)
        link_to = links["to"].to_numpy(np.int64)
        self.link_from = link_from
        self.link_to = link_to
        self.link_length = links["length"].to_numpy(float)

        node_ids = nodes["id"].to_numpy(np.int64)
        if plane is None:
            plane = LocalPlane(float(nodes["lon"].mean()), float(nodes["lat"].mean()))
        self.plane = plane
        node_xy = plane.to_xy(nodes["lon"], nodes["lat"])

        order = np.argsort(node_ids, kind="stable")
        sorted_ids = node_ids[order]

        def node_rows(ids):
            pos = np.clip(np.searchsorted(sorted_ids, ids), 0, max(len(sorted_ids) - 1, 0))
            found = sorted_ids[pos] == ids if len(sorted_ids) else np.zeros(len(ids), bool)
            return order[pos], found

        from_row, from_found = node_rows(link_from)
        to_row, to_found = node_rows(link_to)
        first_of_pair = ~pd.DataFrame({"f": link_from, "t": link_to}).duplicated().to_numpy()
        usable = from_found & to_found & (link_from != link_to) & first_of_pair

        self.indexed_ids = np.flatnonzero(usable)
        self.seg_start = node_xy[from_row[usable]]
        self.seg_end = node_xy[to_row[usable]]
        self.tree = shapely.STRtree(
            shapely.linestrings(np.stack([self.seg_start, self.seg_end], axis=1))
        )

        kept = np.flatnonzero(first_of_pair)
        self.link_index = LinkIndex(link_from[kept], link_to[kept], kept)

        if graph is None:
            graph = routelace.GraphLanecast()
            graph.add_edges(
                [
                    (u, v, {"length": w})
                    for u, v, w in zip(link_from.tolist(), link_to.tolist(), self.link_length.tolist())
                ]
            )
        self.graph = graph
        self.routing = routing
        self._hierarchy = None
        if routing == "hierarchy":
            self.hierarchy()

    def hierarchy(self):
        """The contraction hierarchy of the graph's "length" weights, prepared
        on first use and again after the graph has been edited."""
        if self._hierarchy is None or not self._hierarchy.is_current:
            self._hierarchy = self.graph.contraction_hierarchy(weight_name="length")
        return self._hierarchy

    # -- candidates ---------------------------------------------------------

    def candidates(self, trace, radius):
        """Candidate links of every trace point within ``radius`` metres.

        Returns the candidate table ``lanecast_calc`` reads: columns "seq",
        "single_link_id", "from_node", "to_node", "length", "prj_dis" (point to
        link, metres) and "route_dis" (link tail to the projection, in the
        link's length unit), ordered by seq and then by prj_dis.

        Every link in reach counts, also those whose projection lands on an
        end node, near one another: a point that falls back across a node
        stays connected to its predecessor only through them.
        """
        seq = trace["seq"].to_numpy(np.int64)
        columns = self._candidate_columns(seq, self.plane.to_xy(trace["lon"], trace["lat"]), radius)
        del columns["point"]
        return pd.DataFrame(columns)

    def _candidate_columns(self, seq, points, radius):
        """The candidate table as a dict of numpy arrays, plus "point": the
        row of ``points`` each candidate belongs to."""
        # Boxes around the points find the segments in reach by their
        # envelopes alone; the projections then keep those within radius.
        boxes = shapely.box(*(points - radius).T, *(points + radius).T)
        point, segment = self.tree.query(boxes)
        distance, fraction = project_onto_segments(
            points[point], self.seg_start[segment], self.seg_end[segment]
        )
        near = distance <= radius
        point, segment, distance, fraction = point[near], segment[near], distance[near], fraction[near]
        order = np.lexsort((distance, seq[point]))
        point, distance, fraction = point[order], distance[order], fraction[order]
        link_ids = self.indexed_ids[segment[order]]
        length = self.link_length[link_ids]
        return {
            "seq": seq[point],
            "single_link_id": link_ids,
            "from_node": self.link_from[link_ids],
            "to_node": self.link_to[link_ids],
            "length": length,
            "prj_dis": distance,
            "route_dis": fraction * length,
            "point": point,
        }

    # -- matching -----------------------------------------------------------

    def match(self, trace, radius=50.0, sigma=10.0, beta=10.0, num_thread=1):
        """Match a trace (DataFrame with "seq", "lon", "lat") to the network.

        ``seq`` orders the points and must not repeat. ``radius``: candidate
        search radius in metres. ``sigma``: standard deviation of the GPS error
        in metres. ``beta``: scale, in metres, of the accepted difference
        between route and straight distance. ``num_thread``: threads of the
        route searches.
        """
        seq = trace["seq"].to_numpy(np.int64)
        by_seq = np.argsort(seq, kind="stable")
        seq = seq[by_seq]
        if np.any(seq[1:] == seq[:-1]):
            raise ValueError("trace seq values must be unique")
        points = self.plane.to_xy(trace["lon"].to_numpy(float), trace["lat"].to_numpy(float))[by_seq]

        cands = self._candidate_columns(seq, points, radius)
        by_hierarchy = self.routing == "hierarchy"
        if not by_hierarchy:
            self.graph.del_temp_cache()  # its entries may come from another cut_off
        result = MatchResult(point_link_ids=np.full(len(seq), -1, dtype=np.int64))
        if len(cands["seq"]) == 0:
            return result

        # Points without candidates drop out: gaps run between kept points.
        # Candidates come ordered by point.
        starts = np.flatnonzero(np.diff(cands["point"], prepend=-1))
        kept, sizes = cands["point"][starts], np.diff(starts, append=len(cands["point"]))
        gaps = np.hypot(*np.diff(points[kept], axis=0).T)
        cand_gap = np.repeat(np.append(gaps, 0.0), sizes)

        gps_gap = dict(zip(seq[kept[:-1]].tolist(), gaps.tolist()))
        if by_hierarchy:
            gap = self._hierarchy_gaps(cands, gps_gap, cand_gap, radius, num_thread)
        else:
            gap = self._transitions(cands, gps_gap, cand_gap, radius, num_thread)["gap"].to_numpy()
        # Micrometres: a search and the hierarchy add a route's links in other
        # orders, and their last bits must not decide between candidates that
        # tie, such as two links whose projections meet at their common node.
        gap = np.round(gap, 6)
        emission = -0.5 * (cands["prj_dis"] / sigma) ** 2
        chosen, connected = viterbi(emission, starts, sizes, -gap / beta)

        self._fill_route(result, cands, chosen, connected)
        if not by_hierarchy:
            self.graph.del_temp_cache()
        result.point_link_ids[by_seq[kept]] = cands["single_link_id"][chosen]
        return result

    @staticmethod
    def _row_cut_offs(cands, cand_gap, radius):
        """Per candidate, the bound a route from its tail needs: its link
        before the projection plus a plausible route to the next point (twice
        the straight distance plus the GPS error at both ends), rounded up to
        a power of two. A tail is searched to the largest bound of its rows."""
        need = cands["route_dis"] + 2.0 * cand_gap + 2.0 * radius
        return np.exp2(np.ceil(np.log2(np.maximum(need, 1.0))))

    def _transitions(self, cands, gps_gap, cand_gap, radius, num_thread):
        """Route distance and gap for all candidate pairs of consecutive points.

        ``lanecast_calc`` searches routes from every candidate tail, up to its
        ``cut_off``. A tail needs its route to reach as far as the part of its
        link before the projection plus a plausible route to the next point:
        twice the straight distance plus the GPS error at both ends. One long
        link would make a single ``cut_off`` for the whole trace costly, so
        tails are searched in rounds of rising ``cut_off`` (powers of two):
        the searches of a round stay in the temporary cache, and the final
        call searches only the tails that are left, with the smallest one.
        """
        tails, tail_of = np.unique(cands["from_node"], return_inverse=True)
        cut_offs = np.zeros(len(tails))
        np.maximum.at(cut_offs, tail_of, self._row_cut_offs(cands, cand_gap, radius))
        rounds = np.unique(cut_offs)
        for cut_off in rounds[:0:-1]:
            self._search_from(tails[cut_offs == cut_off], cut_off, num_thread)
        return self.graph.lanecast_calc(
            SimpleNamespace(**cands),
            gps_gap,
            use_global_cache=False,
            not_conn_cost=NOT_CONNECTED,
            num_thread=num_thread,
            cut_off=float(rounds[0]),
            weight_name="length",
        )

    def _search_from(self, tails, cut_off, num_thread):
        """Fill the temporary route cache for these tails: a table of one point
        gives no transitions, only the searches."""
        zeros = np.zeros(len(tails))
        ids = np.zeros(len(tails), dtype=np.int64)
        one_point = SimpleNamespace(
            seq=ids, single_link_id=ids, from_node=tails, to_node=tails,
            length=zeros, prj_dis=zeros, route_dis=zeros,
        )
        self.graph.lanecast_calc(
            one_point, {}, False, NOT_CONNECTED,
            num_thread=num_thread, cut_off=float(cut_off), weight_name="length",
        )

    def _hierarchy_gaps(self, cands, gps_gap, cand_gap, radius, num_thread):
        """The gap column of ``lanecast_calc`` for the same candidate pairs, in
        the same order, from ``lanecast_calc_hierarchy``: the same table and
        connection rules, with the route costs taken from one call of the
        hierarchy's block tables instead of a search per candidate tail. Each
        tail keeps the bound the Dijkstra mode searches it to."""
        table = self.graph.lanecast_calc_hierarchy(
            self.hierarchy(),
            SimpleNamespace(**cands),
            gps_gap,
            NOT_CONNECTED,
            num_thread=num_thread,
            cut_off=self._row_cut_offs(cands, cand_gap, radius),
            as_frame=False,
        )
        return table["gap"]

    def _routes_after_links(self, tail, head, next_tail):
        """Per transition, the route from ``head`` to ``next_tail`` that
        continues the link ``tail`` -> ``head``: all routes' nodes end to end,
        and each route's number of links."""
        if self.routing == "hierarchy":
            _, nodes, offsets = self.hierarchy().shortest_paths(head, next_tail)
            return nodes, np.diff(offsets) - 1
        # The temporary cache still holds the routes lanecast_calc classified.
        has_path = self.graph.has_path
        paths = [
            has_path(t, n, True, weight_name="length")[1][1:] for t, n in zip(tail.tolist(), next_tail.tolist())
        ]
        nodes = np.fromiter(itertools.chain.from_iterable(paths), np.int64)
        return nodes, np.fromiter(map(len, paths), np.int64, len(paths)) - 1

    def _fill_route(self, result, cands, chosen, connected):
        """Turn the chosen candidates into a link sequence, routes filled in."""
        link_id = cands["single_link_id"][chosen]
        tail, head = cands["from_node"][chosen], cands["to_node"][chosen]
        route_dis = cands["route_dis"][chosen]
        # Per transition into point i (i >= 1): a restart, the same link again,
        # the reverse link (a U-turn at the previous head), or a route that
        # leaves along the previous link (no other connects) and continues
        # from the previous head to the new tail.
        joined = connected[1:]
        same = joined & (link_id[1:] == link_id[:-1])
        u_turn = joined & ~same & (tail[1:] == head[:-1]) & (head[1:] == tail[:-1])
        routed = np.flatnonzero(joined & ~same & ~u_turn)
        nodes, hops = self._routes_after_links(tail[routed], head[routed], tail[routed + 1])

        # The links of every route, then the chosen links, put in driving
        # order by a stable sort on the transition each belongs to.
        route_links = np.empty(0, np.int64)
        if hops.sum() > 0:
            inner = np.ones(len(nodes), bool)
            inner[np.cumsum(hops + 1) - 1] = False  # a route's last node starts no link
            found, route_links = self.link_index.find(nodes[:-1][inner[:-1]], nodes[1:][inner[:-1]])
            if not found.all():
                u, v = nodes[:-1][inner[:-1]][~found][0], nodes[1:][inner[:-1]][~found][0]
                raise KeyError((int(u), int(v)))
        keep = np.flatnonzero(~same) + 1
        order = np.argsort(np.concatenate([np.repeat(routed + 1, hops), keep]), kind="stable")
        ids = np.concatenate([link_id[:1], np.concatenate([route_links, link_id[keep]])[order]])

        # Where the chain restarts, the piece so far ends at the previous
        # projection and the next one begins at this one.
        restart = np.flatnonzero(~joined)
        result.breaks = len(restart)
        length = -route_dis[0] - float(
            (self.link_length[link_id[restart]] - route_dis[restart] + route_dis[restart + 1]).sum()
        )
        length += float(self.link_length[ids].sum()) - (self.link_length[ids[-1]] - route_dis[-1])
        result.link_ids = ids.tolist()
        result.links = list(zip(self.link_from[ids].tolist(), self.link_to[ids].tolist()))
        result.length = float(length)


class LinkIndex:
    """Finds the links of many (from, to) pairs at once, by binary search
    over the sorted (from, to) keys."""

    def __init__(self, link_from, link_to, link_ids):
        keys = pair_keys(link_from, link_to)
        by_key = np.argsort(keys)
        self.keys, self.key_ids = keys[by_key], np.asarray(link_ids, np.int64)[by_key]

    def find(self, tails, heads):
        """Whether each (tail, head) is a link, and its link ID (meaningless
        where it is not)."""
        keys = pair_keys(tails, heads)
        if len(self.keys) == 0:
            return np.zeros(len(keys), bool), np.zeros(len(keys), np.int64)
        at = np.minimum(np.searchsorted(self.keys, keys), len(self.keys) - 1)
        return self.keys[at] == keys, self.key_ids[at]


def pair_keys(tails, heads):
    """One int64 per (tail, head) pair of 32-bit node IDs."""
    tails = np.asarray(tails, dtype=np.int64)
    heads = np.asarray(heads, dtype=np.int64)
    return tails * 2**32 + (heads & 0xFFFFFFFF)


def viterbi(emission, starts, sizes, log_trans):
    """Most likely candidate per point, in log space (``GraphLanecast.viterbi``).

    ``emission``: log-likelihood per candidate, candidates grouped per point
    (point k owns rows ``starts[k]`` to ``starts[k] + sizes[k]``).
    ``log_trans``: log transition probabilities, for each pair of consecutive
    points the earlier point's candidates times the later point's, row-major.
    Returns ``(chosen, connected)``: the chosen row per point, and whether the
    point was reached from the previous one (False where the chain restarts).
    """
    return routelace.GraphLanecast.viterbi(emission, sizes, log_trans)


def match_trace(links, nodes, trace, radius=50.0, sigma=10.0, beta=10.0, graph=None):
    """Match one trace; see ``Matcher.match``. Prepare a ``Matcher`` instead
    when several traces run on one network."""
    plane = LocalPlane(float(trace["lon"].mean()), float(trace["lat"].mean()))
    return Matcher(links, nodes, graph=graph, plane=plane).match(trace, radius, sigma, beta)


def covered_share(true_links, matched_links, lengths):
    """Share of a true route's length that the match also drives.

    ``true_links`` and ``matched_links`` are sequences of (from, to) pairs;
    ``lengths`` maps a pair to its length. A link counts once however often it
    is driven.
    """
    truth = set(true_links)
    total = sum(lengths[link] for link in truth)
    covered = sum(lengths[link] for link in truth & set(matched_links))
    return covered / total if total > 0 else 0.0


# ---------------------------------------------------------------------------
# A simulated drive


def generate_road_network(rows=12, cols=12, spacing=120.0, seed=0, lon0=13.40, lat0=52.52):
    """A jittered street grid of two-way links, a few of them one-way.

    Every street between two crossings is split at a displaced middle node, so
    streets bend and consist of two links each way, as in OpenStreetMap data.
    Returns ``(links, nodes)`` DataFrames in the layout the matcher reads.
    """
    rng = np.random.default_rng(seed)
    plane = LocalPlane(lon0, lat0)
    jitter = 0.15 * spacing
    grid = np.arange(rows * cols).reshape(rows, cols)
    xy = [
        (c * spacing + rng.uniform(-jitter, jitter), r * spacing + rng.uniform(-jitter, jitter))
        for r in range(rows)
        for c in range(cols)
    ]
    streets = [(grid[r, c], grid[r, c + 1]) for r in range(rows) for c in range(cols - 1)]
    streets += [(grid[r, c], grid[r + 1, c]) for r in range(rows - 1) for c in range(cols)]

    links = []
    for a, b in streets:
        middle = len(xy)
        mid = (np.asarray(xy[a]) + np.asarray(xy[b])) / 2 + rng.uniform(-jitter, jitter, 2)
        xy.append(tuple(mid))
        one_way = rng.random() < 0.1
        for u, v in ((a, middle), (middle, b)):
            links.append((u, v))
            if not one_way:
                links.append((v, u))

    xy = np.asarray(xy)
    lon, lat = plane.to_lonlat(xy)
    nodes = pd.DataFrame({"id": np.arange(len(xy)), "lon": lon, "lat": lat})
    links = pd.DataFrame(links, columns=["from", "to"])
    links["length"] = np.hypot(*(xy[links["to"]] - xy[links["from"]]).T)
    return links, nodes


def sample_drive(route_nodes, nodes, step=30.0, noise=5.0, seed=0):
    """GPS points every ``step`` metres along a route of node IDs, with
    Gaussian noise of standard deviation ``noise`` metres on each axis."""
    rng = np.random.default_rng(seed)
    plane = LocalPlane(float(nodes["lon"].mean()), float(nodes["lat"].mean()))
    coords = nodes.set_index("id").loc[route_nodes]
    line = shapely.linestrings(plane.to_xy(coords["lon"], coords["lat"]))
    along = np.arange(step / 2, shapely.length(line), step)
    points = shapely.get_coordinates(shapely.line_interpolate_point(line, along))
    points += rng.normal(0.0, noise, points.shape)
    lon, lat = plane.to_lonlat(points)
    return pd.DataFrame({"seq": np.arange(len(points)), "lon": lon, "lat": lat})


def random_route(graph, node_ids, rng, min_nodes=20):
    """Node IDs of the shortest route between two random nodes, at least
    ``min_nodes`` long (tries pairs until one is)."""
    while True:
        origin, destination = (int(n) for n in rng.choice(node_ids, 2, replace=False))
        try:
            route = graph.shortest_path_path(origin, destination, weight_name="length")
        except RuntimeError:  # "not find path": no route between the two
            continue
        if len(route) >= min_nodes:
            return list(route)


def simulate(seed=7, noise=5.0, step=30.0):
    """Drive a random route on a generated grid, match its noisy trace and
    return the share of the route's length that the match covers."""
    links, nodes = generate_road_network(seed=seed)
    matcher = Matcher(links, nodes)
    route = random_route(matcher.graph, nodes["id"].to_numpy(), np.random.default_rng(seed))
    trace = sample_drive(route, nodes, step=step, noise=noise, seed=seed)
    result = matcher.match(trace, radius=50.0, sigma=max(noise, 5.0), beta=10.0)
    lengths = dict(zip(zip(links["from"], links["to"]), links["length"]))
    share = covered_share(list(zip(route[:-1], route[1:])), result.links, lengths)
    return share, len(trace), result


# ---------------------------------------------------------------------------
# Real traces


DATA = Path(__file__).resolve().parents[1] / ".." / "shared" / "data"


def load_network(folder):
    """links, nodes and link_info of one network folder of the data set."""
    links = pd.read_csv(folder / "links.csv.gz")
    nodes = pd.read_csv(folder / "nodes.csv.gz")
    info = pd.read_csv(folder / "link_info.csv.gz", keep_default_na=False)
    return links, nodes, info


def street_names(result, info):
    """Names of the matched streets in driving order, repeats collapsed."""
    names = []
    for name in info["name"].to_numpy()[result.link_ids]:
        if name and (not names or names[-1] != name):
            names.append(name)
    return names


def trace_length(trace, plane):
    return float(np.hypot(*np.diff(plane.to_xy(trace["lon"], trace["lat"]), axis=0).T).sum())


def match_real_traces(data=DATA):
    """Match every trace of the OSM folders and print what it was matched to."""
    for folder_name in ("osm-gh-issue70", "osm-gh-issue13", "osm-andorra"):
        folder = data / folder_name
        links, nodes, info = load_network(folder)
        matcher = Matcher(links, nodes)
        for csv in sorted((folder / "traces").glob("*.csv")):
            trace = pd.read_csv(csv)
            result = matcher.match(trace)
            straight = trace_length(trace, matcher.plane)
            print(f"{folder_name}/{csv.stem}: {len(trace)} points, {len(result.link_ids)} links, "
                  f"matched {result.length:.1f} m for a trace of {straight:.1f} m, "
                  f"{result.breaks} breaks")
            print("   streets:", " → ".join(street_names(result, info)) or "(unnamed)")


def main():
    if (DATA / "osm-gh-issue70").is_dir():
        match_real_traces()
    else:
        share, points, result = simulate()
        print(f"simulated drive: {points} points, {len(result.link_ids)} matched links, "
              f"{result.breaks} breaks, {share:.1%} of the true route covered")


demo = main

if __name__ == "__main__":
    main()
