// Help texts of GraphLanecast: its caches, reachability, the transition
// tables (with a hierarchy too) and the Viterbi decoding.
#pragma once

namespace routelace::doc {

// --- GraphLanecast --------------------------------------------------------------

inline constexpr const char* kGraphLanecast =
    R"doc(A GraphAlgorithmInterface for GPS map matching.

It keeps two caches of one-to-all search results keyed by origin node: a
global one filled by calc_global_cache, and a temporary one that
lanecast_calc fills on demand and del_temp_cache empties. Neither follows
later edits of the graph. The cache methods report errors as a line on
standard error and return a failure value instead of raising; callers of a
map matcher rely on this.)doc";

// The two caches hold finished search results, so an edited graph needs fresh entries:
// calc_global_cache run again for the origins in use, and del_temp_cache before the next
// lanecast_calc. The temporary cache is keyed by origin alone. A later lanecast_calc with another
// weight_name or cut_off therefore finds the old entry for a known origin and searches only for
// the origins it lacks, so the cache has to be emptied when either argument changes.
inline constexpr const char* kGraphLanecastInit =
    R"doc(Create an empty graph with empty caches.

Raises
------
ImportError
    When pandas cannot be imported.)doc";

// The override by direct links runs after the searches and wins even over a cheaper route. With
// links 1 -> 2 of 10, 1 -> 3 of 2 and 3 -> 2 of 3, the search from 1 finds 2 at cost 5 through 3,
// but the stored entry is path [1, 2] with cost 10. Under the default empty name the same entry
// has cost 0.0. Because failures come back as False and earlier entries stay, a caller must test
// the result before relying on the cache being complete.
inline constexpr const char* kCalcGlobalCache =
    R"doc(Compute one-to-all costs and paths for each origin into the global cache.

Each origin's entry is the result of one search (as multi_single_source_all
with no target). Then every ordinary link o -> h overrides the entry of h
with the link itself: path [o, h] and cost the link's attribute
weight_name, or 0.0 without it (so 0.0 for every successor with the default
empty name), even beyond cut_off and where a cheaper route exists. An
origin computed again replaces its entry; other entries stay.

Parameters
----------
o_list : sequence of int
    Origin node IDs.
cut_off : float, default inf
    Largest cost kept from the searches.
thread_num : int, default 1
    Number of native worker threads (named thread_num here only).
weight_name : str, default ""
    Link attribute to minimise; unit weights when it is not a weight of the
    graph.

Returns
-------
bool
    True; False after writing "Python exception occurred: ..." or "Standard
    exception occurred: ..." on standard error when something failed, for
    example o_list, cut_off or thread_num not converting. Entries written
    before a failure stay.

Raises
------
RuntimeError
    Only when weight_name does not convert.)doc";

// Emptying is what makes lanecast_calc search again for origins it has already met. Entries of the
// global cache outlive this call; they change only when calc_global_cache computes the same origin
// again.
inline constexpr const char* kDelTempCache =
    R"doc(Empty the temporary cache that lanecast_calc fills.

The global cache has no clearing method.

Returns
-------
bool
    True; False after writing "Error: ..." on standard error if clearing
    failed.)doc";

// The order of the sources matters more than the arguments. An origin cached with an entry of cost
// 80 still answers (True, path, 80.0) when the caller passes cut_off 50, because the bound belongs
// to the uncached search. With use_cache an origin missing from both caches gives the not-found
// tuple even if a route exists, so the caches must be filled first. The same tuple also stands for
// an error, and only the line on standard error tells the two apart.
inline constexpr const char* kHasPath =
    R"doc(Whether d can be reached from o, with the path and its cost.

Answers from the first of: a direct ordinary link o -> d carrying the
attribute weight_name, whatever use_cache and cut_off; with use_cache, the
global cache entry of o, else its temporary cache entry (as stored: cut_off
and weight_name play no part, and nothing is searched when o is not
cached); without use_cache, one bidirectional search over the node-ID-keyed
views, bounded by cut_off on each side.

Parameters
----------
o, d : int
    Origin and destination node IDs.
use_cache : bool, default True
    Answer from the caches instead of searching.
cut_off : float, default inf
    Bound of the uncached search.
weight_name : str, default ""
    Attribute of the direct link and weight of the uncached search.

Returns
-------
tuple[bool, list[int], float]
    (True, path, cost), or exactly (False, [], -1.0) when nothing is found.

Notes
-----
Never raises: any error, a refused argument included, writes "Python
exception caught: ..." or "Standard exception caught: ..." on standard
error and returns (False, [], -1.0).)doc";

// Route costs run from tail to tail, so the offsets of both projections correct them. With w =
// 100, P.route_dis = 30 and Q.route_dis = 20, rt is |100 - 30 + 20| = 90; with g = 85 the gap is
// 5. If the seq is missing from gps_adj_dis_map, g is 0.0 and the gap becomes 90. Two candidates
// on one link with the same offsets give rt = |20 - 30| = 10, whatever the direction. The weights
// must be in the unit of the distance columns for these sums to mean anything.
inline constexpr const char* kLanecastCalc =
    R"doc(Transition costs between the candidate links of consecutive GPS points.

For each pair of consecutive distinct seq values, and each candidate P of
the earlier point with each candidate Q of the later one, rt is the route
distance from P's projection to Q's projection and gap = |rt - g|, g being
the GPS distance of the earlier point. Same link: rt = |Q.route_dis -
P.route_dis|. Opposite links, or a route from P's tail to Q's tail of cost
w > 0 that leaves along P and does not arrive through Q's head:
rt = |w - P.route_dis + Q.route_dis|. Every other pair is not connected:
rt = gap = not_conn_cost.

Routes come from the global cache (origins it lacks have no route), or,
without it, from a direct link between the tails and else from the
temporary cache, which this call first fills with one search per origin it
lacks (kept for later calls until del_temp_cache).

Parameters
----------
seq_k_candidate_info : pandas.DataFrame
    Any object whose attributes seq, single_link_id, from_node, to_node
    (integer columns) and length, prj_dis, route_dis (float columns) numpy
    can read as one-dimensional arrays of equal length; one row per
    candidate.
gps_adj_dis_map : dict[int, float]
    {seq: straight distance to the next point}; a missing seq counts as 0.0.
use_global_cache : bool
    Take routes from the global cache only.
not_conn_cost : float
    rt and gap of pairs that are not connected.
num_thread : int, default 1
    OpenMP team size and worker count of the temporary-cache searches.
cut_off : float, default inf
    Bound of the temporary-cache searches.
weight_name : str, default ""
    Weight of the temporary-cache searches and attribute of the direct-link
    test.

Returns
-------
pandas.DataFrame
    Columns f, t (seq of the two points), fl, tl (link IDs of P and Q) as
    int32, gap and rt as float64. Pairs in ascending seq; within a pair,
    candidates of each point in input row order. The same for any
    num_thread.

Raises
------
RuntimeError
    "Missing weight '<weight_name>' in edge" when, without the global cache,
    a direct link between two tails lacks that attribute; "Unable to cast
    Python instance of type ..." when an argument does not convert.
AttributeError
    When a column is missing.
TypeError
    When an ID column holds no integers, or a distance column no numbers,
    that numpy can cast safely.
ValueError
    When the columns differ in length or are not one-dimensional.
OverflowError
    When an ID does not fit in 32 bits.)doc";

// Connection is decided by comparing sums of costs. If P's link costs 10 and its head reaches Q's
// tail at 25, the route leaves along P only when the tail-to-tail cost is 35; a cheaper way of 30
// leaves the pair unconnected. Bounds are merged per tail node: rows with bounds 100 and 300 on
// the same tail both use 300. This text defines itself by its differences from lanecast_calc, so a
// change to the rules there has to be carried over here.
inline constexpr const char* kLanecastCalcHierarchy =
    R"doc(The transition table of lanecast_calc, with routes from a contraction hierarchy.

hierarchy: a routelace.ContractionHierarchy built from this graph and still
current (is_current); its weight_name weighs the routes. The other
arguments are those of lanecast_calc without the global cache, with two
additions: cut_off may be one bound or a 1-D array with one bound per
candidate row (routes from a tail node count up to the largest bound of the
rows it is the tail of, as if its search had been bounded by that), and
as_frame=False returns a dict of the six numpy columns instead of a pandas
DataFrame.

Returns the same table as lanecast_calc(..., use_global_cache=False): the
same rows in the same order, and the same rt and gap, whatever the distance
between the points. Instead of one search per candidate tail, one call of
the hierarchy's block tables gives the costs between the candidates' nodes
of each point and those of the next, and the connection rules are read on
those costs: a link between the two tails is the route; a route leaves
along P when the cost through P's head is the route's cost, and enters Q's
tail through Q's head when the cost along P and through Q's head and its
reverse link is. Where several routes tie in cost, the pair is connected
when one of them leaves along P and none of those that do enters through
Q's head (lanecast_calc keeps whichever route its search found). As in
lanecast_calc, no route starts or ends at a centroid other than the route of
one node; links added to a centroid after it became one are walked by the
searches of lanecast_calc but not by the hierarchy. Links weigh their
weight_name attribute or 1.0 without it, as in the hierarchy, so no
"Missing weight" error is raised. The temporary cache is neither read nor
filled. num_thread: threads of the hierarchy tables (below 1 counts as 1).

While the call runs, an edit of the graph from another thread raises
RuntimeError, so the table always answers for one state of the graph.

Raises ValueError when the hierarchy was not built from this graph or the
graph has been edited since, when cut_off holds NaN or a bound count other
than the number of rows; TypeError when hierarchy is not a
ContractionHierarchy; the table and dict errors of lanecast_calc.)doc";

// The arrays carry no separators, so sizes alone fixes where each point and block begins. With
// sizes [2, 3, 1], emission holds 6 scores and log_trans holds 2 x 3 + 3 x 1 = 9. The step from
// candidate 1 of point 0 to candidate 2 of point 1 sits at index 1 x 3 + 2 = 5, and the second
// block starts at 6. The values in chosen are rows of emission, not positions within a point:
// candidate 2 of point 1 is row 2 + 2 = 4.
inline constexpr const char* kViterbi =
    R"doc(Most likely chain of candidates through a trace (Viterbi, in log space).

emission: float array, one log score per candidate, the candidates of each
point in one run, runs in point order. sizes: integer array, the number of
candidates of each point (each at least 1, adding up to len(emission)).
log_trans: float array of log transition scores, for each pair of
consecutive points a sizes[k] x sizes[k + 1] block, row-major, blocks in
order. Returns (chosen, connected): chosen[k] is the row in emission of the
candidate chosen for point k (int64 array); connected[k] is False where no
candidate of point k can be reached from the previous point and the chain
starts afresh (bool array; connected[0] is True). Ties go to the lowest
row. Raises TypeError for arrays that are not 1-D numbers (integers for
sizes) and ValueError for NaN scores or sizes that do not fit the arrays.)doc";

}  // namespace routelace::doc
