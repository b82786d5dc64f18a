/*
 * Builds the columns in one walk over the links, opening a column when its attribute first turns
 * up. A stored NaN looks the same as the NaN that fills gaps, so a column in which one was read
 * gets a second walk to mark its gaps. Both walks count rows themselves and rely on for_each_link
 * keeping its order.
 */
#include "graph/link_export.hpp"

#include <cassert>
#include <cmath>
#include <limits>

namespace routelace {

namespace {

// Starts with every row absent and clears those whose link carries the attribute: values 1, NaN,
// NaN with only the third link lacking it give 0, 0, 1.
void mark_absent(const CGraph& graph, ExportedAttribute& column) {
  column.absent.assign(column.values.size(), 1);
  std::size_t row = 0;
  graph.for_each_link([&](const LinkRecord& link) {
    for (std::size_t i = 0; i < graph.attribute_count(link); ++i)
      if (graph.attribute_name_id(link, i) == column.name_id) column.absent[row] = 0;
    ++row;
  });
}

}  // namespace

std::vector<ExportedAttribute> export_link_columns(const CGraph& graph, std::span<std::int64_t> starts,
                                                   std::span<std::int64_t> ends) {
  const auto link_total = static_cast<std::size_t>(graph.link_count());
  assert(starts.size() == link_total && ends.size() == link_total && "one start and one end per stored link");
  const std::size_t name_total = graph.attribute_names().size();
  std::vector<ExportedAttribute> by_name(name_total);
  std::vector<bool> carried(name_total, false);
  std::size_t row = 0;
  graph.for_each_link([&](const LinkRecord& link) {
    starts[row] = graph.node_at(link.tail);
    ends[row] = graph.node_at(link.head);
    for (std::size_t i = 0; i < graph.attribute_count(link); ++i) {
      std::uint32_t name_id = graph.attribute_name_id(link, i);
      ExportedAttribute& column = by_name[name_id];
      if (!carried[name_id]) {
        column.name_id = name_id;
        // Filling every row now also covers the links already passed, which lacked this attribute.
        column.values.assign(link_total, std::numeric_limits<double>::quiet_NaN());
        carried[name_id] = true;
      }
      double value = graph.attribute_value(link, i);
      column.values[row] = value;
      if (std::isnan(value)) column.holds_nan = true;
    }
    ++row;
  });
  std::vector<ExportedAttribute> columns;
  for (std::size_t name_id = 0; name_id < name_total; ++name_id) {
    if (!carried[name_id]) continue;
    if (by_name[name_id].holds_nan) mark_absent(graph, by_name[name_id]);
    columns.push_back(std::move(by_name[name_id]));
  }
  return columns;
}

}  // namespace routelace
