// The help texts of every class, method and property the module registers,
// grouped by class. pybind11 puts the rendered signature line above each
// text, so a text starts with its summary line and never repeats the
// signature. Sections follow the numpy style: Parameters, Returns, Raises,
// Notes.
#pragma once

#include <array>
#include <cstddef>

namespace routelace::doc {

// The help texts that need shared blocks are joined at compile time.
template <std::size_t... N>
constexpr auto join(const char (&... parts)[N]) {
  // N counts the closing zero of a literal, so the sum less the number of parts is the text
  // length, and one more leaves room for a single terminator. Joining "ab" and "c" has N = 3 and
  // 2, giving 5 - 2 + 1 = 4 chars: a, b, c and the zero. The empty braces zero the whole array,
  // and the last element, which the copying leaves untouched, ends the string.
  std::array<char, (N + ...) - sizeof...(N) + 1> text{};
  // Write position shared by the append calls. It ends on the terminator's index, 3 for "ab" and
  // "c".
  std::size_t at = 0;
  // Captures text and at by reference, so a part continues where the one before it stopped. The
  // fold over the comma operator runs the calls from left to right, which keeps the parts in
  // argument order.
  auto append = [&](const char* part, std::size_t size) {
    // The test i + 1 < size leaves out the part's closing zero; if copied, it would end the joined
    // text early for a reader of C strings. An empty literal has size 1 and adds nothing.
    for (std::size_t i = 0; i + 1 < size; ++i) text[at++] = part[i];
  };
  (append(parts, N), ...);
  // Returned by value, so the result has to be stored in a variable of static lifetime before
  // data() is handed out; a pointer into the temporary would dangle. The variables ending in _text
  // below do this.
  return text;
}

// Text blocks shared by several query methods.
inline constexpr char kSearchArgs[] =
    R"doc(method : str, default "Dijkstra"
    Search method. Only "Dijkstra" searches (compared exactly); any other
    value is not an error and gives an empty result.
target : int, default -1
    Node ID at which the search stops when it is settled; -1 for none.
    Nodes still queued at that moment are reported with their best cost so
    far, not a final one.
cut_off : float, default inf
    Largest cost reported and expanded; a cost equal to it is reported.
weight_name : str, default ""
    Link attribute to minimise (str or bytes, compared exactly). A name that
    is not a weight of the graph, the default empty one included, gives unit
    weights: costs count links.)doc";

// An array and not a pointer, because join deduces the size of a part from its array type. It has
// no newline at either end, so the part before it must end with a blank line. It closes on the
// ValueError entry, which lets a following part extend that entry with a newline and four spaces
// of indent, as path_dict_pairwise_text does.
inline constexpr char kQueryRaises[] =
    R"doc(Raises
------
RuntimeError
    "Unable to cast Python instance of type ..." when an argument does not
    convert; the first refused argument in parameter order decides, and
    nothing is searched.
ValueError
    When the search meets a link of negative weight.)doc";

// Has no newline at either end. After a block such as kSearchArgs, join needs a "\n" part in
// between, or the last description line and "num_thread" would run together. Methods that treat a
// negative value as 1 cannot use this block and spell out their own entry.
inline constexpr char kNumThread[] =
    R"doc(num_thread : int, default 1
    Number of native worker threads, at most the number of hardware
    threads; 0 counts as 1 and a negative value uses every hardware thread.
    The result does not depend on it.)doc";

// Replaces the weight_name entry of kSearchArgs for searches in which an unknown name is resolved
// link by link. Suppose weight_name is "toll" and only link 1 -> 2 carries it, with value 5: the
// route 1 -> 2 -> 3 costs 5 + 1.0 = 6.0, where unit weights would give 2.0.
inline constexpr char kIdKeyedWeight[] =
    R"doc(weight_name : str, default ""
    Link attribute to minimise. This search reads the node-ID-keyed weight
    views: for a name that is not a weight of the graph, links carrying an
    attribute of that name use its value and all others cost 1.0. Routes
    may pass through centroids.)doc";

// Starts directly with an exception entry, so the part before it must end with the Raises heading
// and its underline. It is shared by k_shortest_paths_text and the three shortest_path texts.
inline constexpr char kNotInGraph[] =
    R"doc(RuntimeError
    "source node not in graph" or "target node not in graph" (source tested
    first) for a node that is not a key of the graph's ordinary links: never
    linked, a centroid converted while it had outgoing links, or a node whose
    outgoing links were all removed.)doc";

// --- bound containers ---------------------------------------------------------

inline constexpr const char* kListInt =
    R"doc(List of 32-bit signed integers, a bound native vector.

The module's methods take and return node lists as plain Python lists; this
class is for Python code that wants the native container.)doc";

// For l = [[1]], l[0].append(2) leaves l as [[1]], which differs from a Python list of lists and
// is why the text gives the example.
inline constexpr const char* kListListInt =
    R"doc(List of lists of 32-bit signed integers, a bound native vector.

An element read out is a plain list copy: l[0].append(x) changes the copy
only.)doc";

// Code that needs a fixed order has to sort the keys. The cost dicts of the queries differ here,
// as they follow the graph's node numbering.
inline constexpr const char* kMapIntToDouble =
    R"doc(Map from 32-bit signed integer to float, a bound native hash map.

Iteration follows the map's own order. The module's methods return cost
maps as plain dicts; this class is for Python code.)doc";

// Since a path ends at its key, the last element of a value equals the key, as in 7: [4, 7]. The
// first element names the start node, which matters for searches with several starts.
inline constexpr const char* kMapIntToListInt =
    R"doc(Map from node ID to path, a bound native hash map.

The path results of the queries: each value is a list of node IDs from the
start node to the key. A value read out is a plain list copy; iteration
order is the map's own and not sorted.)doc";

// The lifetime promise covers a view that outlives the last other reference to its map. A change
// to how the views are bound has to keep that tie, for this view and the two below.
inline constexpr const char* kKeysView = "View of the keys of a bound map; it keeps the map alive.";
inline constexpr const char* kValuesView = "View of the values of a bound map; it keeps the map alive.";
inline constexpr const char* kItemsView =
    "View of the (key, value) pairs of a bound map; it keeps the map alive.";

// The raw literal lets the example hold double quotes without escapes.
inline constexpr const char* kListIntRepr = R"doc(The elements in brackets, for example "[4, 7, 9]".)doc";
// With six fixed decimals a cost of 0.0000001 prints as 0.000000, so the output is for reading and
// not for comparing costs.
inline constexpr const char* kMapIntToDoubleRepr =
    R"doc(The entries in braces, values with six decimals, for example
"{4: 0.000000, 7: 12.500000}".)doc";
// The entry 4: [4] shows the start node, whose path is the node alone.
inline constexpr const char* kMapIntToListIntRepr =
    R"doc(The entries in braces, for example "{4: [4], 7: [4, 7]}".)doc";

// --- result records -------------------------------------------------------------

inline constexpr const char* kDisAndPath =
    R"doc(Costs and paths of one search.

cost maps node ID to cost and paths maps node ID to its path; in a record
returned by a query both hold the same node IDs.)doc";

// Two empty maps trivially hold the same node IDs. Once Python code edits the record, keeping the
// maps in step is up to that code.
inline constexpr const char* kDisAndPathInit = "Create a record with two empty maps.";

// Because reading copies, r.cost[7] = 1.0 changes a temporary dict and is lost. An edit takes
// three steps: d = r.cost, d[7] = 1.0, r.cost = d.
inline constexpr const char* kDisAndPathCost =
    R"doc(dict[int, float]: node ID -> cost.

Reading returns a new dict holding a copy, so changing it leaves the record
unchanged. Assigning takes a dict whose keys convert to int and values to
float and replaces the whole map; anything else raises TypeError.)doc";

// The opposite of cost: the map read out refers into the record, so the record must live at least
// as long as the map. One level deeper the copy rule of kMapIntToListInt applies again, so
// r.paths[7].append(9) leaves the record as it was.
inline constexpr const char* kDisAndPathPaths =
    R"doc(MapIntToListInt: node ID -> path (list of node IDs, from the start).

Reading returns a map that refers to the record's own: changes through it
change the record, and it keeps the record alive. Assigning takes a
MapIntToListInt and copies it in; anything else raises TypeError.)doc";

// A one-to-all result has an entry per reached node, so printing counts keeps the output short
// whatever the size of the graph.
inline constexpr const char* kDisAndPathRepr =
    R"doc(The entry counts only, for example "<dis_and_path cost=3 paths=3>".)doc";

// Unlike kDisAndPath, whose native maps convert what is assigned, this record holds the Python
// dicts themselves, so their keys and values are not converted to int, float or path lists.
inline constexpr const char* kDisAndPath1 =
    R"doc(A record of two plain dicts, cost and paths, for Python code to fill.

No method of the module returns or takes one.)doc";

// The dicts have to be new for each record: as the properties hand out the stored object, two
// records sharing a dict would see each other's entries.
inline constexpr const char* kDisAndPath1Init = "Create a record holding two new empty dicts.";

// Storing the object itself means aliasing: after r.cost = d, a later d[7] = 1.0 shows up in
// r.cost. With kDisAndPathCost it would not.
inline constexpr const char* kDisAndPath1Cost =
    R"doc(dict: stored and returned as the object itself, not a copy.

Assigning anything but a dict raises TypeError.)doc";

// Repeats the text of kDisAndPath1Cost, so a change to the storage rule has to be made in both.
inline constexpr const char* kDisAndPath1Paths =
    R"doc(dict: stored and returned as the object itself, not a copy.

Assigning anything but a dict raises TypeError.)doc";

// Has the same form as kDisAndPathRepr, so the printed text alone does not tell the two record
// classes apart.
inline constexpr const char* kDisAndPath1Repr =
    R"doc(The lengths of the two dicts, for example "<dis_and_path cost=3 paths=3>".)doc";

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

// Not shared with the derived classes: kGraphAlgorithmsInit and kGraphAlgorithmInterfaceInit
// repeat the words, so a constructor that changes needs only its own constant edited.
inline constexpr const char* kCGraphInit = "Create an empty graph.";

// For a graph whose single link is 1 -> 2, removing that link takes number_of_link from 1 to 0
// while number_of_node stays 2. Dropping a node would leave a gap in the dense indices.
inline constexpr const char* kGetGraphInfo =
    R"doc(Count the nodes and links of the graph.

Returns
-------
dict
    {"number_of_node": int, "number_of_link": int}. Nodes are never
    removed, so a node whose links were all removed still counts.)doc";

// A caller has to look for the key "error" before reading out_degree. A value of 0 has several
// causes: a node that only receives links, one whose outgoing links were removed, or a centroid.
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

// When both nodes are unknown, the message names the start. An empty dict means that the link
// exists, so callers should test for the key "error" and not for an empty result. "No edge
// between" does not prove that a link is absent, since links at a centroid get the same answer.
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

// The first attribute set wins: adding 1 -> 2 with {"len": 5} and again with {"len": 7} leaves 5.
// To change a value, remove the link and add it anew. The two exception types come from pybind11:
// a cast that fails inside a method becomes RuntimeError, while an argument that does not match
// the bound signature gives TypeError.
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

// The element (1, 2, {"len": 5}, 0) has four items, so its dict is ignored and the link is stored
// bare; "len" is then no longer carried by every link and stops being a weight. If the third of
// five elements does not convert, the first two links are in the graph. Passing the corrected full
// list again does no harm, because links that exist are left unchanged.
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

// Since bool counts as int, remove_edge(True, 2) removes the link 1 -> 2. The three kinds of
// failure differ: a non-int prints a line, an int beyond 32 bits raises, and a missing link gives
// no sign. Weight names outlive the links that brought them in.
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

// An int beyond 32 bits prints a line and stops the call here, where remove_edge raises. The item
// count is strict: (1, 2, {}) stops the call although add_edges accepts that shape, so a list
// built for add_edges has to lose its attribute dicts first.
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

// The effect depends on the view a search walks. With 1 -> 2 -> 3 as the only links, making 2 a
// centroid leaves single_source_cost from 1 with node 1 alone. cost_matrix still gives the cost
// from 1 to 2, since a centroid end is reached through its incoming links, but finds no route from
// 1 to 3.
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

// Failures come at two levels. The whole list is converted first, all or nothing, so [1, "a", 2]
// raises and changes no node. After that, problems are handled node by node: [1, 7, 2] with 7
// unknown prints one line and still converts 1 and 2.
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

// Says nothing of the working storage the class adds, since that does not show in how the object
// is used.
inline constexpr const char* kGraphAlgorithmsInit = "Create an empty graph.";

// --- GraphAlgorithmInterface ----------------------------------------------------

inline constexpr const char* kGraphAlgorithmInterface =
    R"doc(A CGraph with shortest-path queries.

Conventions shared by the queries: method "Dijkstra" is the only search
method, and any other value gives empty results rather than an error;
target -1 means no target; cut_off is inclusive and infinite by default; a
weight_name that is not a weight of the graph, the default empty one
included, searches with unit weights (hop counts) in the index-based
searches; num_thread sets the number of native worker threads. Nodes that
are not reached are absent from cost and path maps. Arguments are converted
inside each method: one that does not convert raises RuntimeError ("Unable
to cast Python instance of type ..."). A link of negative weight met by a
search raises ValueError.)doc";

inline constexpr const char* kGraphAlgorithmInterfaceInit = "Create an empty graph.";

// The parts follow the numpy section order: summary and start nodes, the shared parameter entries,
// Returns, Raises. kSearchArgs ends without a newline, so the next part opens with a line end and
// a blank line. As an example of the result, take starts 1 and 5 with links 1 -> 3 of cost 4 and 5
// -> 3 of cost 2: node 3 gets cost 2.
inline constexpr auto multi_source_cost_text =
    join(R"doc(Costs from the nearest of several start nodes, searched together.

Parameters
----------
start_nodes : sequence of int
    Start nodes, all at cost 0 (any sequence but str and bytes). Nodes not
    in the graph are skipped.
)doc",
         kSearchArgs,
         R"doc(

Returns
-------
dict[int, float]
    {node ID: cost} for every node reached within cut_off, in the order in
    which the graph numbered its nodes.

)doc",
         kQueryRaises);
// Points into the joined array, an inline variable at namespace scope, so the pointer stays valid
// for the life of the program and the array's final zero makes it a C string. The other constants
// that take data() below rest on the same two facts.
inline constexpr const char* kMultiSourceCost = multi_source_cost_text.data();

// A target among the starts cuts the result short: start_nodes [1, 5] with target 5 gives {5:
// [5]}, and node 1 is absent although it is a start too.
inline constexpr auto multi_source_path_text =
    join(R"doc(Paths from the nearest of several start nodes, searched together.

Parameters
----------
start_nodes : sequence of int
    Start nodes, all at cost 0 (any sequence but str and bytes). Nodes not
    in the graph are skipped.
)doc",
         kSearchArgs,
         R"doc(

Returns
-------
MapIntToListInt
    {node ID: path} for every node reached within cut_off; a path runs from
    the start node it was reached from to the node itself. If target is one
    of the start nodes, the map holds only {target: [target]}.

)doc",
         kQueryRaises);
inline constexpr const char* kMultiSourcePath = multi_source_path_text.data();

// As both maps hold the same node IDs, any key of cost can be looked up in paths. With links 1 ->
// 3 of cost 4 and 5 -> 3 of cost 2 and starts 1 and 5, node 3 has cost 2 and path [5, 3]; the
// first element shows which start was nearest.
inline constexpr auto multi_source_all_text =
    join(R"doc(Costs and paths from the nearest of several start nodes, searched together.

Parameters
----------
start_nodes : sequence of int
    Start nodes, all at cost 0 (any sequence but str and bytes). Nodes not
    in the graph are skipped.
)doc",
         kSearchArgs,
         R"doc(

Returns
-------
dis_and_path
    cost {node ID: cost} and paths {node ID: path} for the same nodes, every
    node reached within cut_off. If target is one of the start nodes, only
    target with cost 0.0 and path [target].

)doc",
         kQueryRaises);
inline constexpr const char* kMultiSourceAll = multi_source_all_text.data();

// With a target, costs of other nodes may not be final. Take links 1 -> 2 of cost 1, 2 -> 3 of
// cost 5 and 1 -> 3 of cost 10, start 1 and target 2: node 3 is queued at 10 when node 2 is
// settled and the search stops, so 3 is reported with 10 although the route through 2 costs 6.
inline constexpr auto single_source_cost_text =
    join(R"doc(Costs from one start node (Dijkstra).

Parameters
----------
start : int
    Start node; one that is not in the graph gives an empty result.
)doc",
         kSearchArgs,
         R"doc(

Returns
-------
dict[int, float]
    {node ID: cost} for every node reached within cut_off, in the order in
    which the graph numbered its nodes.

)doc",
         kQueryRaises);
inline constexpr const char* kSingleSourceCost = single_source_cost_text.data();

// A start outside the graph and a start without outgoing links can be told apart: with the default
// arguments the first gives an empty map, the second {start: [start]}.
inline constexpr auto single_source_path_text =
    join(R"doc(Paths from one start node (Dijkstra).

Parameters
----------
start : int
    Start node; one that is not in the graph gives an empty result.
)doc",
         kSearchArgs,
         R"doc(

Returns
-------
MapIntToListInt
    {node ID: path} for every node reached within cut_off; a path runs from
    start to the node, start's own path is [start]. With target equal to
    start, only {start: [start]}.

)doc",
         kQueryRaises);
inline constexpr const char* kSingleSourcePath = single_source_path_text.data();

// Unreached nodes are marked by absence and not by an infinite cost. With cut_off 5, a node at
// exactly 5 is in both maps and one at 5.5 is in neither.
inline constexpr auto single_source_all_text =
    join(R"doc(Costs and paths from one start node (Dijkstra).

Parameters
----------
start : int
    Start node; one that is not in the graph gives an empty result.
)doc",
         kSearchArgs,
         R"doc(

Returns
-------
dis_and_path
    cost {node ID: cost} and paths {node ID: path} for the same nodes, every
    node reached within cut_off. With target equal to start, only start
    with cost 0.0 and path [start].

)doc",
         kQueryRaises);
inline constexpr const char* kSingleSourceAll = single_source_all_text.data();

// Spells out num_thread instead of joining kNumThread, because the rule for negative values
// differs: -1 means one worker here and every hardware thread there. Swapping in the shared block
// would change what the text promises.
inline constexpr auto multi_single_source_cost_text =
    join(R"doc(One-to-all costs from each of many start nodes, on native worker threads.

Parameters
----------
start_nodes : sequence of int
    One search per entry; repeats give repeated, equal entries.
)doc",
         kSearchArgs,
         R"doc(
num_thread : int, default 1
    Number of native worker threads, at most the number of hardware
    threads; below 1 counts as 1. The result does not depend on it.

Returns
-------
list[dict[int, float]]
    Entry i holds the costs single_source_cost(start_nodes[i], ...) would
    return; an empty dict for each entry when method is not "Dijkstra".

)doc",
         kQueryRaises);
inline constexpr const char* kMultiSingleSourceCost = multi_single_source_cost_text.data();

// Results keep the order of start_nodes, whichever worker finishes first: [7, 4, 7] gives three
// maps, the first and third equal. An unknown start leaves an empty map at its own position, so
// indices stay aligned with the input.
inline constexpr auto multi_single_source_path_text =
    join(R"doc(One-to-all paths from each of many start nodes, on native worker threads.

Parameters
----------
start_nodes : sequence of int
    One search per entry; repeats give repeated, equal entries.
)doc",
         kSearchArgs,
         "\n",
         kNumThread,
         R"doc(

Returns
-------
list[MapIntToListInt]
    Entry i holds the paths single_source_path(start_nodes[i], ...) would
    return; an empty map for each entry when method is not "Dijkstra".

)doc",
         kQueryRaises);
inline constexpr const char* kMultiSingleSourcePath = multi_single_source_path_text.data();

// An unsupported method empties the records but not the list: three starts still give three
// records, so code that pairs starts with results keeps working.
inline constexpr auto multi_single_source_all_text =
    join(R"doc(One-to-all costs and paths from each of many start nodes, on native worker threads.

Parameters
----------
start_nodes : sequence of int
    One search per entry; repeats give repeated, equal entries.
)doc",
         kSearchArgs,
         "\n",
         kNumThread,
         R"doc(

Returns
-------
list[dis_and_path]
    Entry i holds what single_source_all(start_nodes[i], ...) would return;
    a record with empty maps for each entry when method is not "Dijkstra".

)doc",
         kQueryRaises);
inline constexpr const char* kMultiSingleSourceAll = multi_single_source_all_text.data();

// The nesting decides what is searched together. [[1, 5], [7]] runs two searches, the first with 1
// and 5 both at cost 0, while separate searches from 1 and 5 need [[1], [5]]. [[], [7]] gives an
// empty first entry and keeps the second in place.
inline constexpr auto multi_multi_source_cost_text =
    join(R"doc(Costs from each of many groups of start nodes, on native worker threads.

Parameters
----------
start_nodes : sequence of sequences of int
    One multi-source search per group, the nodes of a group searched
    together; an empty group gives an empty entry. A flat list of ints is
    refused.
)doc",
         kSearchArgs,
         "\n",
         kNumThread,
         R"doc(

Returns
-------
list[dict[int, float]]
    Entry i holds the costs multi_source_cost(start_nodes[i], ...) would
    return; an empty dict for each entry when method is not "Dijkstra".

)doc",
         kQueryRaises);
inline constexpr const char* kMultiMultiSourceCost = multi_multi_source_cost_text.data();

// path_dict_text describes its own searches in terms of this method with one-node groups, so a
// change to the rules here has to be checked against that text as well.
inline constexpr auto multi_multi_source_path_text =
    join(R"doc(Paths from each of many groups of start nodes, on native worker threads.

Parameters
----------
start_nodes : sequence of sequences of int
    One multi-source search per group, the nodes of a group searched
    together; an empty group gives an empty entry. A flat list of ints is
    refused.
)doc",
         kSearchArgs,
         "\n",
         kNumThread,
         R"doc(

Returns
-------
list[MapIntToListInt]
    Entry i holds the paths multi_source_path(start_nodes[i], ...) would
    return; an empty map for each entry when method is not "Dijkstra".

)doc",
         kQueryRaises);
inline constexpr const char* kMultiMultiSourcePath = multi_multi_source_path_text.data();

// The start_nodes entry is written out in the three multi_multi_source texts and is not a shared
// block, so a change to the group rules belongs in all of them.
inline constexpr auto multi_multi_source_all_text =
    join(R"doc(Costs and paths from each of many groups of start nodes, on native worker threads.

Parameters
----------
start_nodes : sequence of sequences of int
    One multi-source search per group, the nodes of a group searched
    together; an empty group gives an empty entry. A flat list of ints is
    refused.
)doc",
         kSearchArgs,
         "\n",
         kNumThread,
         R"doc(

Returns
-------
list[dis_and_path]
    Entry i holds what multi_source_all(start_nodes[i], ...) would return;
    a record with empty maps for each entry when method is not "Dijkstra".

)doc",
         kQueryRaises);
inline constexpr const char* kMultiMultiSourceAll = multi_multi_source_all_text.data();

// Does not join kSearchArgs: there is no target, and a missing attribute counts as 1.0 for that
// link alone. Two values mark an end that was not reached, -1.0 and +inf, so a caller has to test
// for both; cell >= 0 would let +inf through. On batches: with num_thread 4 and 100 starts, rows
// are computed 40, 40 and 20 at a time.
inline constexpr auto cost_matrix_text =
    join(R"doc(Shortest-path costs from every start to every end, as a numpy array.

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
inline constexpr const char* kCostMatrix = cost_matrix_text.data();

// starts [1, 2] and ends [3, 4] give the keys (1, 3), (1, 4), (2, 3), (2, 4). A start is searched
// once for all its ends, so more ends add lookups and no searches. The part before kNumThread
// already ends with a newline, which is why no "\n" part stands between them.
inline constexpr auto path_dict_text =
    join(R"doc(Shortest paths for every combination of starts and ends, as one dict.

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

// starts [1, 2] and ends [3, 4] give just (1, 3) and (2, 4), where path_dict gives four keys.
// Lengths are treated unevenly: a surplus end is ignored, a missing one raises ValueError. The
// closing part continues the ValueError entry of kQueryRaises, so it has to stay right behind it
// and keep its indent.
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
         kIdKeyedWeight,
         "\n",
         kNumThread,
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

// Fewer than num routes may come back, so callers should use the length of the list. The first
// route is needed even for num 0, so an unreachable target raises there too. As that route avoids
// centroids, a target reached only through one counts as unreachable here, although the
// shortest_path methods can route through it. The Raises section is written out because its
// ValueError entry also covers a negative num.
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

// A missing route is an exception here, whereas the one-to-all queries leave the node out and
// cost_matrix uses marker values. The returned float therefore needs no check for a marker.
inline constexpr auto shortest_path_cost_text =
    join(R"doc(Cost of a shortest path from source to target (bidirectional Dijkstra).

Parameters
----------
source, target : int
    Node IDs.
)doc",
         kIdKeyedWeight,
         R"doc(

Returns
-------
float
    The cost; 0.0 when source equals target.

Raises
------
)doc",
         kNotInGraph,
         R"doc(
RuntimeError
    "not find path" when no path exists; "Unable to cast Python instance of
    type ..." when an argument does not convert.
ValueError
    When the search meets a link of negative weight.)doc");
inline constexpr const char* kShortestPathCost = shortest_path_cost_text.data();

// If 1 -> 2 -> 4 and 1 -> 3 -> 4 both cost 2, either may be the answer, but repeated calls must
// agree. A change to the order in which the search breaks ties can alter this result while
// shortest_path_cost stays the same.
inline constexpr auto shortest_path_path_text =
    join(R"doc(A shortest path from source to target (bidirectional Dijkstra).

Parameters
----------
source, target : int
    Node IDs.
)doc",
         kIdKeyedWeight,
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
         kNotInGraph,
         R"doc(
RuntimeError
    "not find path" when no path exists; "Unable to cast Python instance of
    type ..." when an argument does not convert.
ValueError
    When the search meets a link of negative weight.)doc");
inline constexpr const char* kShortestPathPath = shortest_path_path_text.data();

// The cost comes first when the tuple is unpacked, for example (6.0, [1, 2, 3]). The exception
// entries after kNotInGraph are repeated in the three shortest_path texts, so an edit to one
// belongs in the others.
inline constexpr auto shortest_path_all_text =
    join(R"doc(Cost and path of a shortest path from source to target (bidirectional Dijkstra).

Parameters
----------
source, target : int
    Node IDs.
)doc",
         kIdKeyedWeight,
         R"doc(

Returns
-------
tuple[float, list[int]]
    (cost, path), as shortest_path_cost and shortest_path_path return them.

Raises
------
)doc",
         kNotInGraph,
         R"doc(
RuntimeError
    "not find path" when no path exists; "Unable to cast Python instance of
    type ..." when an argument does not convert.
ValueError
    When the search meets a link of negative weight.)doc");
inline constexpr const char* kShortestPathAll = shortest_path_all_text.data();

// --- GraphLanecast --------------------------------------------------------------

inline constexpr const char* kGraphLanecast =
    R"doc(A GraphAlgorithmInterface for GPS map matching.

It keeps two caches of one-to-all search results keyed by origin node: a
global one filled by calc_global_cache, and a temporary one that
lanecast_calc fills on demand and del_temp_cache empties. Neither follows
later edits of the graph. The cache methods report errors as a line on
standard error and return a failure value instead of raising; callers of a
map matcher rely on this.)doc";

// lanecast_calc returns its result as a pandas DataFrame. With the import tied to construction, a
// missing pandas shows up before a graph has been loaded.
inline constexpr const char* kGraphLanecastInit =
    R"doc(Create an empty graph with empty caches.

Raises
------
ImportError
    When pandas cannot be imported.)doc";

// The link override can raise a cost. If o -> h has weight 9 and a detour costs 5, the search
// finds 5 but the cache keeps path [o, h] with cost 9, even for cut_off 4. Only the entry of h is
// replaced: nodes reached by way of h keep the costs and paths of the search, so costs within one
// origin's entry need not add up. Failure is told by the return value, and a retry replaces the
// entries already written.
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

// Needed before lanecast_calc when the graph, cut_off or weight_name has changed: that method
// searches only for origins the cache lacks, so an entry made with cut_off 100 would also answer a
// later call with cut_off 500. Entries of the global cache are renewed by running
// calc_global_cache again for the same origins.
inline constexpr const char* kDelTempCache =
    R"doc(Empty the temporary cache that lanecast_calc fills.

The global cache has no clearing method.

Returns
-------
bool
    True; False after writing "Error: ..." on standard error if clearing
    failed.)doc";

// The direct link wins over cheaper routes: with o -> d of weight 9 and a detour of cost 5, the
// answer is [o, d] with cost 9, even for cut_off 3. In the uncached search cut_off limits either
// side by itself and not the total, so a returned cost can exceed it. Callers should test the
// first item of the tuple, since an error and a missing route give the same result.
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

// Worked example for different links: w = 10, P.route_dis = 3 and Q.route_dis = 4 give rt = |10 -
// 3 + 4| = 11, as the part of P already covered is taken off and the part of Q is added; with g =
// 9 the gap is 2. On the same link, offsets 3 and 8 give rt = 5. A seq missing from
// gps_adj_dis_map has g = 0, so its gap equals rt. not_conn_cost is stored as given, so it must
// exceed the gaps of real routes if unconnected pairs are to rank last.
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


}  // namespace routelace::doc
