// Help texts of the queries between given starts and ends: the cost
// matrix, the path dictionaries, the k shortest paths and point to point.
#pragma once

#include "module/help/help_blocks.hpp"

namespace routelace::doc {

// The thread and weight parameters are written out here because the shared blocks state other
// rules: kNumThread lets a negative count use every hardware thread, while here it counts as 1.
// With num_thread 4 and 100 starts the batches hold 40, 40 and 20 rows. Unreached cells have two
// markers, so a caller must test for both -1.0 and +inf before adding costs up.
inline constexpr auto cost_matrix_text = join(R"doc(Shortest-path costs from every start to every end, as a numpy array.

Each call builds its own search graph from the links. Centroids act as
trip ends: a centroid start leaves through its own outgoing links, a
centroid end is reached through its incoming links, and no route passes
through a centroid.

Parameters
----------
starts, ends : sequence of int
    Node IDs; repeats give equal rows or columns, unknown IDs are not
    errors.
method : str, default "Dijkstra"
    Any other value gives -1.0 in every cell, except 0.0 where start and end
    are the same ID.
cut_off : float, default inf
    Largest cost reported; a cost equal to it is reported.
weight_name : str, default ""
    Link attribute to minimise; a link without it costs 1.0, so the
    default empty name counts links.
num_thread : int, default 1
    Number of native worker threads; below 1 counts as 1. Rows are computed
    in batches of 10 x num_thread starts.

Returns
-------
numpy.ndarray
    float64, C-contiguous, shape (len(starts), len(ends)). Cell [i, j] is
    the cost from starts[i] to ends[j]: 0.0 for the same ID; -1.0 when
    nothing reaches the end within a finite cut_off, the end is not in the
    graph, or a centroid end has no incoming link reached; +inf when cut_off
    is infinite and an ordinary end of the graph is not reached.

)doc",
                                              kQueryRaises);
// The pointer refers into the joined array, which has static storage because it is a
// namespace-scope variable. Calling data() on a temporary join result would leave a dangling
// pointer. The extra zero element that join reserves ends the string.
inline constexpr const char* kCostMatrix = cost_matrix_text.data();

// The literal after kNumThread opens with two line breaks: the first ends the block's last line,
// the second makes the blank line before Returns. Repeated IDs collapse here, unlike in the
// matrix: starts [1, 1] with ends [2, 3] give two keys, not four entries.
inline constexpr auto path_dict_text = join(R"doc(Shortest paths for every combination of starts and ends, as one dict.

One full search per start over the index view (as multi_multi_source_path
with one single-node group per start and no target), then every end is
looked up in that start's paths.

Parameters
----------
starts, ends : sequence of int
    Node IDs; unknown IDs are not errors.
method : str, default "Dijkstra"
    Any other value maps every key to [].
cut_off : float, default inf
    Largest cost of a path reported; an end beyond it maps to [].
weight_name : str, default ""
    Link attribute to minimise; unit weights when it is not a weight of the
    graph.
)doc",
                                            kNumThread,
                                            R"doc(

Returns
-------
dict[tuple[int, int], list[int]]
    {(start, end): path}, one key per distinct pair, in the order of starts
    and then of ends; [] when the end is not reached.

)doc",
                                            kQueryRaises);
inline constexpr const char* kPathDict = path_dict_text.data();

// kQueryRaises has to stay the second to last part, since the final fragment is an indented line
// that continues its ValueError entry. Pairs are taken by position: starts [1, 2] with ends [5, 6,
// 7] give the keys (1, 5) and (2, 6), and 7 is left out.
inline constexpr auto path_dict_pairwise_text =
    join(R"doc(Shortest paths for the position-wise pairs (starts[i], ends[i]).

One bidirectional search per pair, on native worker threads.

Parameters
----------
starts, ends : sequence of int
    Pair i is (starts[i], ends[i]); ends beyond len(starts) are ignored.
method : str, default "Dijkstra"
    Any other value gives an empty dict.
)doc",
         kIdKeyedWeight, "\n", kNumThread,
         R"doc(

Returns
-------
dict[tuple[int, int], list[int]]
    {(start, end): path}, one key per distinct pair: [start] when start and
    end are the same ID (known or not), [] when no path exists.

)doc",
         kQueryRaises,
         R"doc(
    Also raised when ends is shorter than starts.)doc");
inline constexpr const char* kPathDictPairwise = path_dict_pairwise_text.data();

// The Raises heading is written here and kNotInGraph supplies just the first entry; kQueryRaises
// brings its own heading and would print a second one. The first route is searched before num
// takes effect, so num = 0 still raises for an unreachable target.
inline constexpr auto k_shortest_paths_text =
    join(R"doc(Up to num loop-free routes from source to target, cheapest first (Yen).

The first route comes from a Dijkstra search over the index view, so it
never passes through a centroid; later routes come from bidirectional spur
searches over the node-ID-keyed views and may.

Parameters
----------
source, target : int
    Node IDs.
num : int
    Number of routes wanted. 0 returns [] once a first route exists.
weight_name : str, default ""
    Link attribute to minimise; unit weights when it is not a weight of the
    graph.

Returns
-------
list[list[int]]
    Routes as node-ID lists from source to target; element 0 is a shortest
    route. [[source]] when source equals target.

Raises
------
)doc",
         kNotInGraph,
         R"doc(
RuntimeError
    "Target node is unreachable" when no first route exists.
RuntimeError
    "Unable to cast Python instance of type ..." when an argument does not
    convert.
ValueError
    For a negative num, or a link of negative weight met by a search.

Notes
-----
Every call that passes the node checks writes one number, the row count of
the selected weight view, as a line on standard output before it searches.
This line is deliberate.)doc");
inline constexpr const char* kKShortestPaths = k_shortest_paths_text.data();

// What the three bidirectional queries share.
inline constexpr char kPairArgs[] =
    R"doc(source, target : int
    Node IDs.
)doc";

// The block starts with a line break because kNotInGraph ends without one, and it must follow that
// block under an open Raises heading. An unreachable target is an error for the three
// point-to-point queries, whereas path_dict_pairwise maps such a pair to an empty list.
inline constexpr char kNoPathRaises[] =
    R"doc(
RuntimeError
    "not find path" when no path exists; "Unable to cast Python instance of
    type ..." when an argument does not convert.
ValueError
    When the search meets a link of negative weight.)doc";

// kPairArgs ends with a line break and can be followed directly by kIdKeyedWeight, which has none,
// so the next literal supplies it. The shared weight block matters here: links lacking the named
// attribute cost 1.0 each, so a route over links of 4.0 and one unnamed link costs 5.0.
inline constexpr auto shortest_path_cost_text =
    join(R"doc(Cost of a shortest path from source to target (bidirectional Dijkstra).

Parameters
----------
)doc",
         kPairArgs, kIdKeyedWeight,
         R"doc(

Returns
-------
float
    The cost; 0.0 when source equals target.

Raises
------
)doc",
         kNotInGraph, kNoPathRaises);
inline constexpr const char* kShortestPathCost = shortest_path_cost_text.data();

// The path counts nodes, not links: a route over two links has three IDs, and source equal to
// target gives one ID instead of an empty list.
inline constexpr auto shortest_path_path_text =
    join(R"doc(A shortest path from source to target (bidirectional Dijkstra).

Parameters
----------
)doc",
         kPairArgs, kIdKeyedWeight,
         R"doc(

Returns
-------
list[int]
    Node IDs from source to target, both included; [source] when source
    equals target. Between equal-cost routes the same one is returned on
    every call.

Raises
------
)doc",
         kNotInGraph, kNoPathRaises);
inline constexpr const char* kShortestPathPath = shortest_path_path_text.data();

// The return value is described through the other two methods, so a changed rule for cost or path
// in either text applies here as well.
inline constexpr auto shortest_path_all_text =
    join(R"doc(Cost and path of a shortest path from source to target (bidirectional Dijkstra).

Parameters
----------
)doc",
         kPairArgs, kIdKeyedWeight,
         R"doc(

Returns
-------
tuple[float, list[int]]
    (cost, path), as shortest_path_cost and shortest_path_path return them.

Raises
------
)doc",
         kNotInGraph, kNoPathRaises);
inline constexpr const char* kShortestPathAll = shortest_path_all_text.data();

}  // namespace routelace::doc
