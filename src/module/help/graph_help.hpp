// Help texts of CGraph and GraphAlgorithms: building, editing and
// inspecting a graph, link by link and from columns.
#pragma once

namespace routelace::doc {

// --- CGraph ---------------------------------------------------------------------

inline constexpr const char* kCGraph =
    R"doc(Directed graph of links between integer node IDs.

Node IDs are the caller's own 32-bit signed integers, negative ones
included. A node exists once it has been an endpoint of a stored link, gets
the next dense index, and is never removed. Each link carries named numeric
attributes; a name that every link stored so far carries is a weight that
the searches can minimise.

Bad input is reported by family, deliberately: editing methods write a line
on standard output and stop, inspection methods return {"error": ...},
centroid methods print through Python's print and go on.)doc";

inline constexpr const char* kCGraphInit = "Create an empty graph.";

// The node count follows from nodes outliving their links: after adding 1 -> 2 and 2 -> 3 and
// removing both, the answer is 3 nodes and 0 links.
inline constexpr const char* kGetGraphInfo =
    R"doc(Count the nodes and links of the graph.

Returns
-------
dict
    {"number_of_node": int, "number_of_link": int}. Nodes are never
    removed, so a node whose links were all removed still counts.)doc";

// With ordinary links 1 -> 2 and 1 -> 3, node 1 reports 2 and node 2 reports 0; once node 1 is a
// centroid it reports 0 as well. So 0 does not tell a centroid from a node without outgoing links,
// and callers have to look for the "error" key to notice an unknown node.
inline constexpr const char* kGetNodeInfo =
    R"doc(Report the out-degree of one node.

Parameters
----------
id : int
    Node ID.

Returns
-------
dict
    {"out_degree": int}, counting ordinary links only (a centroid reports
    0), or {"error": str}: "Invalid node ID type: ..." when id does not
    convert to a 32-bit integer, "Node 7 does not exist" for an unknown
    node. Errors are returned, never raised.)doc";

// An empty dict means that the link exists, so callers must not take it for a miss. An attribute
// may itself be named "error"; its value is then a float, while a failure carries a str. When both
// nodes are unknown, the message names the start.
inline constexpr const char* kGetLinkInfo =
    R"doc(Return the attributes of the link start_node -> end_node.

Parameters
----------
start_node, end_node : int
    Node IDs of the link's tail and head.

Returns
-------
dict
    {attribute name: float}, empty for a link without attributes, or
    {"error": str}: "Invalid node ID type: ..." when an ID does not convert,
    "Node 7 does not exist" (the start is tested first), or "No edge between
    1 and 2". Links that start or end at a centroid are kept apart and
    answered with "No edge between". Errors are returned, never raised.)doc";

// The quoted RuntimeError text is the beginning of the message built by convert::refuse, whose
// py::cast_error reaches Python as RuntimeError; the two have to stay in step. An example of the
// first set winning: adding 1 -> 2 with time 5 and again with time 9 leaves 5.
inline constexpr const char* kAddEdge =
    R"doc(Add the directed link start_node -> end_node.

Both nodes are created on first use. If the link exists already nothing
changes: its first attribute set stays.

Parameters
----------
start_node, end_node : int
    Node IDs: int, bool or an object with __index__, within 32 bits; a
    float is refused.
attribute_dict : dict, default {}
    {name: number}: keys str or bytes, values int, float, bool or objects
    with __float__ or __index__ (a str value is refused).

Raises
------
RuntimeError
    "Unable to cast Python instance of type ..." when a node ID or the
    attribute dict does not convert; nothing is stored.
TypeError
    When attribute_dict is not a dict.)doc";

// For [(1, 2), (3, "x"), (4, 5)] the call stores 1 -> 2, prints its line at the second element and
// leaves 4 -> 5 out. Exactly three items are needed for attributes to be read: (1, 2, {"time": 5},
// 0) stores the link without them. Too short an element raises instead of printing, so callers see
// two styles of failure.
inline constexpr const char* kAddEdges =
    R"doc(Add many links in list order, each as add_edge does.

Parameters
----------
edges : list
    Elements (start, end) or (start, end, attribute_dict), as tuples or any
    iterable tuple() accepts. An element of other than three items stores a
    link without attributes; items beyond the second are ignored.

Raises
------
IndexError
    For an element of fewer than two items; earlier elements stay stored.
TypeError
    When edges is not a list, or tuple() refuses an element.

Notes
-----
Not atomic. An element whose node IDs or attributes do not convert writes
"Error: Invalid edge format." on standard output and stops the call: that
element and all later ones are skipped, earlier ones stay stored. The line
is deliberate; nothing is raised.)doc";

// The type test is stricter than that of add_edge: an object that merely has __index__, such as a
// numpy integer, can add a link but only gets the printed line here. The test also explains the
// two outcomes for bad IDs: 1.0 is no int and prints, while 2147483648 is an int, passes the test
// and raises at the 32-bit conversion.
inline constexpr const char* kRemoveEdge =
    R"doc(Remove the link start -> end if it exists.

Only the link goes: nodes keep their indices, and weight names and
attribute counts stay. A missing link is silently ignored.

Parameters
----------
start, end : int
    Node IDs; each must be a Python int (bool included).

Raises
------
RuntimeError
    For an int outside the 32-bit range.

Notes
-----
A non-int argument writes "Error: Node IDs must be of type 'int'." on
standard output and removes nothing; this is deliberate, not an exception.)doc";

// An int beyond 32 bits raises in remove_edge but is printed here, so the two texts must not be
// merged. For [(1, 2), (3,), (4, 5)] only 1 -> 2 goes; an absent link, by contrast, does not stop
// the call.
inline constexpr const char* kRemoveEdges =
    R"doc(Remove many links in list order, each as remove_edge does.

Parameters
----------
edges : list
    Elements (start, end), as tuples or any iterable tuple() accepts.

Raises
------
TypeError
    When edges is not a list, or tuple() refuses an element.

Notes
-----
Not atomic. Each of these writes one line on standard output and stops the
call, keeping earlier removals: an element of other than two items ("Error:
Each edge must be a tuple of (start, end)."), a node ID that is not an int
("Error: Node IDs must be of type 'int'."), an int outside the 32-bit range
("Error: Invalid edge format.").)doc";

// The text separates the searches because they see a centroid differently. With links 1 -> 2 and 2
// -> 3 and node 2 made a centroid, a one-to-all search from 1 reaches neither 2 nor 3, while a
// point-to-point search from 1 to 3 still passes through 2. A search that moves to the other way
// of walking links needs this paragraph changed.
inline constexpr const char* kSetCentroid =
    R"doc(Make an existing node a centroid, a zone connector where trips start or end.

The node's current links leave the index view that the one-to-all and batch
searches walk, so those searches neither leave, enter nor pass through it.
cost_matrix still uses it as a trip end; the point-to-point searches still
route through it. get_link_info answers "No edge between" for its links.
The conversion cannot be undone.

Parameters
----------
node : int
    Node ID.

Raises
------
TypeError
    When node is not an integer within 32 bits.

Notes
-----
Prints through Python's print, changing nothing, for an unknown node
("Error: Node 7 does not exist") or a node that is a centroid already
("Warning: Node 7 is already a centroid").)doc";

// The whole list is converted before the first node is touched, so [1, "x"] changes nothing.
// Errors about a node itself come later, one by one: with 99 unknown, [1, 99, 2] converts 1 and 2
// and prints once, and [1, 1] converts 1 and then warns.
inline constexpr const char* kSetCentroids =
    R"doc(Make each node of the list a centroid, in order, as set_centroid does.

A message printed for one node does not stop the others.

Parameters
----------
nodes : list[int]
    Node IDs.

Raises
------
TypeError
    When nodes is not a sequence of integers within 32 bits; then no node is
    converted.)doc";

// --- GraphAlgorithms ------------------------------------------------------------

inline constexpr const char* kGraphAlgorithms =
    R"doc(A CGraph with the working storage of the query classes.

It adds no methods of its own; GraphAlgorithmInterface adds the queries.)doc";

inline constexpr const char* kGraphAlgorithmsInit = "Create an empty graph.";

// --- columns ---

inline constexpr const char* kAddEdgesFromArrays =
    R"doc(Add many links at once from columns.

Stores start[k] -> end[k] for every k in order, exactly as add_edges would
store the same links: the first link of a repeated pair is kept, an existing
link is left untouched, and nodes are created in order of first appearance.

Parameters
----------
start, end : array_like of int
    Node IDs (numpy arrays, pandas Series, lists). Integer dtypes are read as
    they are; other dtypes are converted by numpy's safe casting.
attributes : dict of str to array_like of float, or None
    One column per attribute name. A NaN value means that the link does not
    carry that attribute.

Raises
------
ValueError
    A column is not one-dimensional, or the columns differ in length.
TypeError
    An ID column does not hold integers, an attribute column does not hold
    numbers, or an attribute name is not str; the message names the column.
OverflowError
    A node ID does not fit in 32 bits; the message names the column.

A refused input leaves the graph unchanged. Into a graph without links, the
load leaves the weights' search views to the first query of each weight, and
the lookup of single links to its first use: those first calls take longer
than later ones.
)doc";

// None and an explicit name treat a text column differently: None passes over it, while naming it
// raises TypeError. With columns a, b, time and label, where label holds text, start "a" and end
// "b" load time alone by default.
inline constexpr const char* kAddEdgesFromFrame =
    R"doc(Add the links of a DataFrame, as add_edges_from_arrays does.

Parameters
----------
frame : pandas.DataFrame
    One row per link.
start, end : column labels
    The columns holding the start and end node IDs.
attributes : list of str, str, or None
    The columns to store as link attributes (one name: that column); None
    takes every other column of a numeric dtype. A NaN value means that the link does not carry it.

Raises
------
KeyError
    A named column is missing from the frame.
ValueError, TypeError, OverflowError
    As add_edges_from_arrays; a refused input leaves the graph unchanged.
)doc";

// The promise about reloading is limited to graphs built by adding because removals disturb the
// order. Add 1 -> 2, 2 -> 3 and 3 -> 4, remove the first and then the second, and add 5 -> 6: the
// new link takes the place of 2 -> 3, so the rows are 5 -> 6, 3 -> 4. A reload then numbers the
// nodes 5, 6, 3, 4 and has lost 1 and 2.
inline constexpr const char* kEdgesFrame =
    R"doc(The links as a pandas DataFrame, one row per link in storage order.

Columns start and end ("from" and "to" by default; int64 node IDs), then one
float64 column per attribute name, NaN where a link does not carry it. An
attribute named like one of the two ID columns raises ValueError (its column
would replace the IDs): choose other labels, and pass the same ones to
add_edges_from_frame. Storage order is the order in which links
were added, except that a link added after removals takes the place of the
link removed last. Centroid marks are not part of the frame.

Loading the frame with add_edges_from_frame into an empty graph rebuilds a
graph built by adding links only: the same links, attributes and node order.
)doc";

// Adding 7 -> 3 and then 3 -> 9 gives [7, 3, 9], so entry 1 of a cost array belongs to node 3.
// Nodes are not removed and new ones go to the end, so an array fetched earlier still matches the
// first entries of a later one.
inline constexpr const char* kNodeIds =
    R"doc(The node IDs as a numpy int64 array in node-index order.

Entry i is the node with dense index i: the order in which nodes first
appeared in stored links. The cost arrays of single_source_cost_array and
multi_single_source_cost_array are aligned with it.
)doc";

}  // namespace routelace::doc
