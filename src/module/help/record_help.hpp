// Help texts of the bound containers and the result records.
#pragma once

namespace routelace::doc {

// --- bound containers ---------------------------------------------------------

inline constexpr const char* kListInt =
    R"doc(List of 32-bit signed integers, a bound native vector.

The module's methods take and return node lists as plain Python lists; this
class is for Python code that wants the native container.)doc";

// The copy arises on reading an element: for l holding [[1], [2]], l[0].append(3) leaves l as it
// was.
inline constexpr const char* kListListInt =
    R"doc(List of lists of 32-bit signed integers, a bound native vector.

An element read out is a plain list copy: l[0].append(x) changes the copy
only.)doc";

inline constexpr const char* kMapIntToDouble =
    R"doc(Map from 32-bit signed integer to float, a bound native hash map.

Iteration follows the map's own order. The module's methods return cost
maps as plain dicts; this class is for Python code.)doc";

// The last ID of a path equals its key. From start 4 over a link to 7, the map holds 4 -> [4] and
// 7 -> [4, 7], so a start has a one-node path and not an empty one.
inline constexpr const char* kMapIntToListInt =
    R"doc(Map from node ID to path, a bound native hash map.

The path results of the queries: each value is a list of node IDs from the
start node to the key. A value read out is a plain list copy; iteration
order is the map's own and not sorted.)doc";

// The three views refer to the map instead of copying it. Without the link to its lifetime, a view
// taken from a temporary map would refer to freed memory.
inline constexpr const char* kKeysView = "View of the keys of a bound map; it keeps the map alive.";
inline constexpr const char* kValuesView = "View of the values of a bound map; it keeps the map alive.";
inline constexpr const char* kItemsView = "View of the (key, value) pairs of a bound map; it keeps the map alive.";

inline constexpr const char* kListIntRepr = R"doc(The elements in brackets, for example "[4, 7, 9]".)doc";
// Six fixed decimals make this a display form only: a cost of 0.0000004 shows as 0.000000.
inline constexpr const char* kMapIntToDoubleRepr =
    R"doc(The entries in braces, values with six decimals, for example
"{4: 0.000000, 7: 12.500000}".)doc";
inline constexpr const char* kMapIntToListIntRepr =
    R"doc(The entries in braces, for example "{4: [4], 7: [4, 7]}".)doc";

// --- result records -------------------------------------------------------------

inline constexpr const char* kDisAndPath =
    R"doc(Costs and paths of one search.

cost maps node ID to cost and paths maps node ID to its path; in a record
returned by a query both hold the same node IDs.)doc";

inline constexpr const char* kDisAndPathInit = "Create a record with two empty maps.";

// Item assignment on the value read, such as r.cost[7] = 1.0, is lost with the copy. To change one
// entry, read the dict, edit it and assign it back whole.
inline constexpr const char* kDisAndPathCost =
    R"doc(dict[int, float]: node ID -> cost.

Reading returns a new dict holding a copy, so changing it leaves the record
unchanged. Assigning takes a dict whose keys convert to int and values to
float and replaces the whole map; anything else raises TypeError.)doc";

// Unlike cost, this map is live, but only at its top level: a list read out of it is a copy, so
// r.paths[7].append(9) does not alter the record.
inline constexpr const char* kDisAndPathPaths =
    R"doc(MapIntToListInt: node ID -> path (list of node IDs, from the start).

Reading returns a map that refers to the record's own: changes through it
change the record, and it keeps the record alive. Assigning takes a
MapIntToListInt and copies it in; anything else raises TypeError.)doc";

inline constexpr const char* kDisAndPathRepr =
    R"doc(The entry counts only, for example "<dis_and_path cost=3 paths=3>".)doc";

// Both fields hold Python objects, so edits made in place through either one stay in the record,
// unlike edits to the cost of dis_and_path.
inline constexpr const char* kDisAndPath1 =
    R"doc(A record of two plain dicts, cost and paths, for Python code to fill.

No method of the module returns or takes one.)doc";

inline constexpr const char* kDisAndPath1Init = "Create a record holding two new empty dicts.";

inline constexpr const char* kDisAndPath1Cost =
    R"doc(dict: stored and returned as the object itself, not a copy.

Assigning anything but a dict raises TypeError.)doc";

inline constexpr const char* kDisAndPath1Paths =
    R"doc(dict: stored and returned as the object itself, not a copy.

Assigning anything but a dict raises TypeError.)doc";

// The text has the same form as that of the other record class, so the printed form does not tell
// the two apart.
inline constexpr const char* kDisAndPath1Repr =
    R"doc(The lengths of the two dicts, for example "<dis_and_path cost=3 paths=3>".)doc";

}  // namespace routelace::doc
