// The searches behind the two path dictionaries: one full search per start
// (every end answered from that start's path map), or one bidirectional
// search per position-wise (start, end) pair. The dictionaries themselves are
// built by the caller from these results. Both stop with Interrupted once
// `interrupt` requests it (see run_batch).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/dijkstra.hpp"

namespace routelace {

// Path map i belongs to starts[i]: of the paths of a search from that node
// alone over the index view, bounded by cut_off and without a target (so a
// start with the ID -1 gets its real paths), those to the nodes of ends that
// the search reports. Only these are assembled, so a map costs the asked
// paths, not the search's whole tree. Workers follow worker_count(num_thread).
// A method other than "Dijkstra" gives empty maps.
std::vector<PathMap> path_dict_searches(const GraphAlgorithms& graph, const NodeList& starts, const NodeList& ends,
                                        const std::string& method, double cut_off, const std::string& weight_name,
                                        std::int64_t num_thread, Interrupt& interrupt);

// Slot i holds the shortest path from starts[i] to ends[i] over the ID-keyed
// views (an empty path when none exists; [start] when both are the same ID),
// or nothing at all when the method is not "Dijkstra". Ends beyond the number
// of starts are ignored; fewer ends than starts raise std::invalid_argument
// naming both lengths.
std::vector<std::optional<NodeList>> pairwise_paths(const GraphAlgorithms& graph, const NodeList& starts,
                                                    const NodeList& ends, const std::string& method,
                                                    const std::string& weight_name, std::int64_t num_thread,
                                                    Interrupt& interrupt);

}  // namespace routelace
