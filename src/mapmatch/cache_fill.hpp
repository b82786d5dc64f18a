// Filling the two result caches from batches of one-to-all searches (no
// target, so an origin -1 is searched like any other node), each kept as its
// search tree. The batch runs on worker threads; the caches are written
// afterwards by the caller alone, so a batch stopped through its interrupt
// (Interrupted) changes no cache.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/interrupt.hpp"
#include "engine/graph_algorithms.hpp"
#include "mapmatch/candidate_row.hpp"
#include "mapmatch/result_cache.hpp"

namespace routelace {

// One search per origin (cut_off inclusive, workers by worker_count), then
// each origin's entry in `global` is replaced by its result, in list order.
// Direct-successor override: for every ordinary link o -> h the entry answers
// h with the link's attribute weight_name (0.0 when the link has none) and
// the path [o, h], whatever the search found and beyond cut_off too; other
// nodes keep the paths the search found.
// Entries written before a failure stay.
void calc_global_cache(const GraphAlgorithms& graph, ResultCache& global, const NodeList& origins, double cut_off,
                       std::int64_t thread_num, const std::string& weight_name, Interrupt& interrupt);

// Searches from every distinct from_node of rows that `temp` lacks and stores
// the results there, without override. Entries already present are kept,
// whatever graph, cut_off or weight they were computed with.
void fill_temp_cache(const GraphAlgorithms& graph, ResultCache& temp, std::span<const CandidateRow> rows,
                     double cut_off, const std::string& weight_name, std::int64_t num_thread, Interrupt& interrupt);

}  // namespace routelace
