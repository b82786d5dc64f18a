// Help texts of GraphAlgorithmInterface, and of its one-to-all queries:
// the single-source and multi-source families and their numpy forms.
#pragma once

#include "module/help/help_blocks.hpp"

namespace routelace::doc {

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

// Parameter and return blocks that several of these queries share.
inline constexpr char kSourceNodesArg[] =
    R"doc(start_nodes : sequence of int
    Start nodes, all at cost 0 (any sequence but str and bytes). Nodes not
    in the graph are skipped.
)doc";

// The closing line break lets kSearchArgs follow directly and begin on its own line; the three
// blocks of start nodes below end the same way for the same reason.
inline constexpr char kStartArg[] =
    R"doc(start : int
    Start node; one that is not in the graph gives an empty result.
)doc";

// Results are matched to starts by position and not by ID, so duplicates cannot be merged: [3, 3]
// gives two equal entries, and entry 1 still belongs to start_nodes[1].
inline constexpr char kEachStartArg[] =
    R"doc(start_nodes : sequence of int
    One search per entry; repeats give repeated, equal entries.
)doc";

// Groups keep their place even when empty: [[1, 2], [], [3]] gives three entries with an empty one
// in the middle. A single group still needs the outer list, so [1, 2] is refused while [[1, 2]] is
// one search.
inline constexpr char kGroupStartsArg[] =
    R"doc(start_nodes : sequence of sequences of int
    One multi-source search per group, the nodes of a group searched
    together; an empty group gives an empty entry. A flat list of ints is
    refused.
)doc";

// The order is neither by cost nor by node ID, so a caller that wants the nearest nodes first must
// sort. The block ends its own last line, and its users add one more line break to get the blank
// line before Raises.
inline constexpr char kCostDictReturn[] =
    R"doc(dict[int, float]
    {node ID: cost} for every node reached within cut_off, in the order in
    which the graph numbered its nodes.
)doc";

// All starts enter one search at cost 0, so each node gets its smallest cost over the starts: if
// node 5 costs 7 from node 1 and 4 from node 2, starts [1, 2] give it 4. The result does not say
// which start was nearest; the path form shows it as the first ID of the path.
inline constexpr auto multi_source_cost_text =
    join(R"doc(Costs from the nearest of several start nodes, searched together.

Parameters
----------
)doc",
         kSourceNodesArg, kSearchArgs,
         R"doc(

Returns
-------
)doc",
         kCostDictReturn, "\n", kQueryRaises);
// Each pointer of this kind follows its joined array, because data() needs the array to be
// declared already. The array has to stay a named namespace-scope constant, since the pointer owns
// nothing.
inline constexpr const char* kMultiSourceCost = multi_source_cost_text.data();

// A target among the starts cuts the result down to that one node: starts [1, 2] with target 2
// give {2: [2]}, and node 1 is absent although it is a start at cost 0. Code that expects every
// start as a key must not pass such a target.
inline constexpr auto multi_source_path_text =
    join(R"doc(Paths from the nearest of several start nodes, searched together.

Parameters
----------
)doc",
         kSourceNodesArg, kSearchArgs,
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

// Because both maps have the same keys, a node found in cost can be looked up in paths without a
// second test. This holds in the short result for a target among the starts too.
inline constexpr auto multi_source_all_text =
    join(R"doc(Costs and paths from the nearest of several start nodes, searched together.

Parameters
----------
)doc",
         kSourceNodesArg, kSearchArgs,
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

// A target makes the other costs provisional. With links 1 -> 2 of 1, 1 -> 3 of 10 and 2 -> 3 of
// 5, a search from 1 with target 2 stops once 2 is settled and reports 3 at 10, while the full
// search gives 6. Only the target and the nodes settled before it have final costs.
inline constexpr auto single_source_cost_text = join(R"doc(Costs from one start node (Dijkstra).

Parameters
----------
)doc",
                                                     kStartArg, kSearchArgs,
                                                     R"doc(

Returns
-------
)doc",
                                                     kCostDictReturn, "\n", kQueryRaises);
inline constexpr const char* kSingleSourceCost = single_source_cost_text.data();

// A known start is in its own result with a one-node path, so an empty map does not mean that
// nothing else was reached; it points to a start outside the graph or to a method other than
// "Dijkstra".
inline constexpr auto single_source_path_text = join(R"doc(Paths from one start node (Dijkstra).

Parameters
----------
)doc",
                                                     kStartArg, kSearchArgs,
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

// The bound is inclusive: with cut_off 10 a node at exactly 10 is in both maps, but the search
// does not report one at 10.5. An absent key is the only sign of an unreached node, since no
// infinite cost is stored.
inline constexpr auto single_source_all_text = join(R"doc(Costs and paths from one start node (Dijkstra).

Parameters
----------
)doc",
                                                    kStartArg, kSearchArgs,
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

// The num_thread entry is written out instead of taken from kNumThread because the rule for
// negative values differs. With -1 this query uses one thread, while the path and combined forms
// below use every hardware thread. Replacing it with the shared block would make the help wrong
// for this method.
inline constexpr auto multi_single_source_cost_text =
    join(R"doc(One-to-all costs from each of many start nodes, on native worker threads.

Parameters
----------
)doc",
         kEachStartArg, kSearchArgs,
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

// The single line break between the blocks is needed because kSearchArgs ends without one; without
// it the num_thread entry would run on from the sentence about unit weights.
inline constexpr auto multi_single_source_path_text =
    join(R"doc(One-to-all paths from each of many start nodes, on native worker threads.

Parameters
----------
)doc",
         kEachStartArg, kSearchArgs, "\n", kNumThread,
         R"doc(

Returns
-------
list[MapIntToListInt]
    Entry i holds the paths single_source_path(start_nodes[i], ...) would
    return; an empty map for each entry when method is not "Dijkstra".

)doc",
         kQueryRaises);
inline constexpr const char* kMultiSingleSourcePath = multi_single_source_path_text.data();

// The one target applies to every search. With start_nodes [4, 7] and target 7, entry 0 is a
// search from 4 that stops at 7, while entry 1 holds only node 7 with cost 0.0 and path [7].
inline constexpr auto multi_single_source_all_text =
    join(R"doc(One-to-all costs and paths from each of many start nodes, on native worker threads.

Parameters
----------
)doc",
         kEachStartArg, kSearchArgs, "\n", kNumThread,
         R"doc(

Returns
-------
list[dis_and_path]
    Entry i holds what single_source_all(start_nodes[i], ...) would return;
    a record with empty maps for each entry when method is not "Dijkstra".

)doc",
         kQueryRaises);
inline constexpr const char* kMultiSingleSourceAll = multi_single_source_all_text.data();

// The grouping decides both the number of searches and the meaning of the costs. [[1, 2], [3]]
// gives two entries, the first with costs from the nearer of 1 and 2, whereas the flat [1, 2, 3]
// of multi_single_source_cost gives three separate ones.
inline constexpr auto multi_multi_source_cost_text =
    join(R"doc(Costs from each of many groups of start nodes, on native worker threads.

Parameters
----------
)doc",
         kGroupStartsArg, kSearchArgs, "\n", kNumThread,
         R"doc(

Returns
-------
list[dict[int, float]]
    Entry i holds the costs multi_source_cost(start_nodes[i], ...) would
    return; an empty dict for each entry when method is not "Dijkstra".

)doc",
         kQueryRaises);
inline constexpr const char* kMultiMultiSourceCost = multi_multi_source_cost_text.data();

// The first ID of a path tells which member of its group served the node: in the entry for group
// [1, 2], the path [2, 5] means that 5 was reached from 2.
inline constexpr auto multi_multi_source_path_text =
    join(R"doc(Paths from each of many groups of start nodes, on native worker threads.

Parameters
----------
)doc",
         kGroupStartsArg, kSearchArgs, "\n", kNumThread,
         R"doc(

Returns
-------
list[MapIntToListInt]
    Entry i holds the paths multi_source_path(start_nodes[i], ...) would
    return; an empty map for each entry when method is not "Dijkstra".

)doc",
         kQueryRaises);
inline constexpr const char* kMultiMultiSourcePath = multi_multi_source_path_text.data();

// Entries follow the order of the groups and not the order in which the threads finish, so results
// can be paired with start_nodes by index for any num_thread.
inline constexpr auto multi_multi_source_all_text =
    join(R"doc(Costs and paths from each of many groups of start nodes, on native worker threads.

Parameters
----------
)doc",
         kGroupStartsArg, kSearchArgs, "\n", kNumThread,
         R"doc(

Returns
-------
list[dis_and_path]
    Entry i holds what multi_source_all(start_nodes[i], ...) would return;
    a record with empty maps for each entry when method is not "Dijkstra".

)doc",
         kQueryRaises);
inline constexpr const char* kMultiMultiSourceAll = multi_multi_source_all_text.data();

// --- numpy forms ---

inline constexpr const char* kSingleSourceCostArray =
    R"doc(Costs from one start node to every node, as a numpy array.

Runs a Dijkstra search from start with no target and returns its costs as a
float64 array aligned with node_ids(): entry i is the cost of the node
node_ids()[i], +inf where that node is not reached or costs more than
cut_off. The finite entries are exactly the values of
single_source_cost(start, target=-1)'s dict as long as the graph has no node
-1; when it has one, single_source_cost's default target=-1 names that node
and its search stops there, while this array still covers every node.

Parameters
----------
start : int
    Start node ID. A node the graph does not hold reaches nothing: every
    entry is +inf (single_source_cost returns an empty dict then).
cut_off : float
    Largest cost reported (inclusive).
weight_name : str
    The attribute used as link weight; a name that is not a registered weight
    counts every ordinary link as 1.0, as in single_source_cost.

Raises
------
RuntimeError
    An argument does not convert (the text names its type).
ValueError
    The search meets a link of negative weight.
)doc";

// There is no target argument, so every row covers the whole graph up to cut_off. Three starts on
// a graph of five nodes give shape (3, 5), and cell [2, 4] is the cost from start_nodes[2] to
// node_ids()[4]. The array is dense and takes 8 bytes a cell whether or not the node is reached:
// 1000 starts on 100000 nodes need 800 MB, so large start lists are better split into several
// calls.
inline constexpr const char* kMultiSingleSourceCostArray =
    R"doc(Costs from each of many start nodes to every node, as one numpy array.

Row i is single_source_cost_array(start_nodes[i], cut_off, weight_name): a
float64 array of shape (len(start_nodes), number of nodes), columns aligned
with node_ids(), +inf where a node is not reached or costs more than cut_off.
The searches run on up to num_thread worker threads (as many as
multi_single_source_cost uses); the result does not depend on num_thread.

Parameters
----------
start_nodes : sequence of int
    Start node IDs; an ID the graph does not hold gives a row of +inf.
cut_off : float
    Largest cost reported (inclusive).
weight_name : str
    The attribute used as link weight, as in single_source_cost_array.
num_thread : int
    Number of worker threads.

Raises
------
RuntimeError
    An argument does not convert (the text names its type).
ValueError
    A search meets a link of negative weight.
)doc";

}  // namespace routelace::doc
