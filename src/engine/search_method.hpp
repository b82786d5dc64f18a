// The method argument of the queries, decided in one place.
#pragma once

#include <string_view>

namespace routelace {

// Deliberate: only "Dijkstra" (compared exactly, case and all) searches. Any
// other method is not an error: the query searches nothing and answers with
// empty results (empty maps, empty records, -1.0 cost-matrix cells off the
// diagonal), which callers rely on.
inline bool method_searches(std::string_view method) { return method == "Dijkstra"; }

}  // namespace routelace
