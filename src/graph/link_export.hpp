// The stored links as columns, for exports that hand a graph over as a
// table: both ends' node IDs and every attribute, one row per link in
// storage order. An attribute gets a column when some stored link carries
// it; a link that lacks it has NaN there, and where some link holds NaN as
// its value the column also says, row by row, which links lack it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "graph/cgraph.hpp"

namespace routelace {

struct ExportedAttribute {
  std::uint32_t name_id = 0;  // into CGraph::attribute_names()
  std::vector<double> values;
  // Filled only when holds_nan: nonzero where the link lacks the attribute.
  std::vector<std::uint8_t> absent;
  bool holds_nan = false;
};

// Writes the links' start and end IDs into starts and ends (link_count()
// entries each) and returns the attribute columns in name-id order.
std::vector<ExportedAttribute> export_link_columns(const CGraph& graph, std::span<std::int64_t> starts,
                                                   std::span<std::int64_t> ends);

}  // namespace routelace
