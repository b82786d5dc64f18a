// Bulk insertion into the graph store: the link-by-link rules of
// add_edge_impl (duplicate guard, node order, centroid stores, weight
// registration) run over whole columns, in passes that read and write
// memory in order wherever they can. Node IDs are numbered first
// (node_numbering.cpp); links are grouped by start node with a counting
// sort, which finds duplicates and gives the outgoing link lists their final
// layout at once. Into a store without links, what a bulk load would spend
// most of its time writing is left to the first reader (derived_views.cpp):
// the lookup of links by (start, end), the incoming link rows and the
// weight views; otherwise they are extended here. This file checks the
// input; the steps are BulkInsertion's (bulk_insertion.cpp).
#include <limits>
#include <stdexcept>

#include "common/capacity_error.hpp"
#include "graph/bulk_insertion.hpp"
#include "graph/cgraph.hpp"

namespace routelace {

namespace {

void check_columns(std::size_t link_total, std::size_t end_total, std::span<const LinkColumn> columns) {
  if (end_total != link_total) throw std::invalid_argument("start and end columns differ in length");
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].size() != link_total)
      throw std::invalid_argument("attribute column '" + columns[c].name + "' differs in length");
    if (!columns[c].absent.empty() && columns[c].absent.size() != link_total)
      throw std::invalid_argument("attribute column '" + columns[c].name + "' has a mask of another length");
    for (std::size_t earlier = 0; earlier < c; ++earlier)
      if (columns[earlier].name == columns[c].name)
        throw std::invalid_argument("attribute column '" + columns[c].name + "' given twice");
  }
}

}  // namespace

void CGraph::add_links(std::span<const NodeId> starts, std::span<const NodeId> ends,
                       std::span<const LinkColumn> columns) {
  add_links_of(starts, ends, columns);
}

void CGraph::add_links(std::span<const std::int64_t> starts, std::span<const std::int64_t> ends,
                       std::span<const LinkColumn> columns) {
  add_links_of(starts, ends, columns);
}

template <class Id>
void CGraph::add_links_of(std::span<const Id> starts, std::span<const Id> ends, std::span<const LinkColumn> columns) {
  refuse_edit_in_use();
  const std::size_t link_total = starts.size();
  check_columns(link_total, ends.size(), columns);
  check_room_for(link_total, columns);
  // Slots created here get no speculative room: their views are laid out
  // to size below.
  reserved_links_ = 0;
  if (link_total == 0) return;

  BulkInsertion insertion(*this, columns);
  number_link_ends(starts, ends, insertion.tails, insertion.heads);
  insertion.run();
}

void CGraph::check_room_for(std::size_t link_total, std::span<const LinkColumn> columns) const {
  // Limits are checked against the worst case up front, so that a refused
  // input changes nothing; only inputs near the limits are refused early.
  if (nodes_.size() + 2 * link_total > static_cast<std::size_t>(std::numeric_limits<NodeIndex>::max()))
    throw CapacityError("graph cannot hold more nodes");
  if (records_.size() + link_total >= FlatIdMap::kMissing - 1) throw CapacityError("graph cannot hold more links");
  if (attr_values_.size() + link_total * columns.size() > std::numeric_limits<std::uint32_t>::max())
    throw CapacityError("graph cannot hold more link attributes");
  for (const LinkColumn& column : columns) attributes_.refuse_count_overflow(column.name, link_total);
}

}  // namespace routelace
