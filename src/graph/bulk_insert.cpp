// Bulk insertion into the graph store: the link-by-link rules of
// add_edge_impl (duplicate guard, node order, centroid stores, weight
// registration) run over whole columns first, and the link lists and weight
// views are then laid out in one counting sort each instead of growing row by
// row.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "graph/cgraph.hpp"

namespace routelace {

namespace {

constexpr std::size_t kLookahead = 16;
constexpr std::uint32_t kNotInterned = std::numeric_limits<std::uint32_t>::max();

void check_columns(std::size_t link_total, std::size_t end_total, std::span<const LinkColumn> columns) {
  if (end_total != link_total) throw std::invalid_argument("start and end columns differ in length");
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].values.size() != link_total)
      throw std::invalid_argument("attribute column '" + columns[c].name + "' differs in length");
    for (std::size_t earlier = 0; earlier < c; ++earlier)
      if (columns[earlier].name == columns[c].name)
        throw std::invalid_argument("attribute column '" + columns[c].name + "' given twice");
  }
}

}  // namespace

void CGraph::add_links(std::span<const NodeId> starts, std::span<const NodeId> ends,
                       std::span<const LinkColumn> columns) {
  const std::size_t link_total = starts.size();
  check_columns(link_total, ends.size(), columns);
  // Limits are checked against the worst case up front, so that a refused
  // input changes nothing; only inputs near the limits are refused early.
  if (index_to_node_.size() + 2 * link_total > static_cast<std::size_t>(std::numeric_limits<NodeIndex>::max()))
    throw std::length_error("graph cannot hold more nodes");
  if (records_.size() + link_total >= FlatIdMap::kMissing - 1)
    throw std::length_error("graph cannot hold more links");
  if (attr_values_.size() + link_total * columns.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("graph cannot hold more link attributes");

  // Slots created here get no speculative room: their views are laid out
  // to size below.
  reserved_links_ = 0;
  link_lookup_.reserve(link_lookup_.size() + link_total);
  records_.reserve(records_.size() + link_total);
  attr_name_ids_.reserve(attr_name_ids_.size() + link_total * columns.size());
  attr_values_.reserve(attr_values_.size() + link_total * columns.size());

  std::vector<std::uint32_t> stored;
  stored.reserve(link_total);
  // Per weight slot, the records entering its views, in link order.
  std::vector<std::vector<std::uint32_t>> slot_entries(weight_slots_.size());
  // Names are interned when a stored link first carries them, as the
  // link-by-link path does.
  std::vector<std::uint32_t> name_ids(columns.size(), kNotInterned);

  NodeId last_start = 0;
  NodeIndex last_tail = -1;
  for (std::size_t k = 0; k < link_total; ++k) {
    // Hash probes are the cost of this loop: ask for the ones a few links
    // ahead now, so that their cache misses overlap.
    if (k + kLookahead < link_total) {
      node_to_index_.prefetch(id_key(starts[k + kLookahead]));
      node_to_index_.prefetch(id_key(ends[k + kLookahead]));
      link_lookup_.prefetch(link_key(starts[k + kLookahead], ends[k + kLookahead]));
    }
    NodeId start = starts[k];
    // Files list a node's links together: its index is then known already.
    NodeIndex tail = last_tail >= 0 && start == last_start ? last_tail : register_node(start);
    last_start = start;
    last_tail = tail;
    NodeIndex head = register_node(ends[k]);
    std::uint32_t id = next_record_id();
    if (link_lookup_.insert(link_key(start, ends[k]), id) != id) continue;
    new_record();
    stored.push_back(id);

    bool start_centroid = node_flags_[tail] & kCentroidFlag;
    bool end_centroid = node_flags_[head] & kCentroidFlag;
    std::uint8_t stores = 0;
    if (start_centroid) stores |= kCentroidOutLink;
    if (end_centroid) stores |= kCentroidInLink;
    if (!start_centroid && !end_centroid) {
      stores = kOrdinaryLink;
      node_flags_[tail] |= kLinksKeyFlag;
      node_flags_[head] |= kLinksKeyFlag;
    }
    LinkRecord& record = records_[id];
    record.tail = tail;
    record.head = head;
    record.attr_begin = static_cast<std::uint32_t>(attr_values_.size());
    record.stores = stores;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      double value = columns[c].values[k];
      if (std::isnan(value)) continue;
      if (name_ids[c] == kNotInterned) name_ids[c] = intern_attribute(columns[c].name);
      attr_name_ids_.push_back(name_ids[c]);
      attr_values_.push_back(value);
    }
    record.attr_count = static_cast<std::uint32_t>(attr_values_.size()) - record.attr_begin;
    ++link_count_;

    // Weight registration, the rule of enter_weight_views.
    for (std::uint32_t i = 0; i < record.attr_count; ++i) {
      std::uint32_t name_id = attr_name_ids_[record.attr_begin + i];
      std::int32_t carried = ++weight_link_counts_[name_id];
      if (carried / link_count_ != 1) continue;
      std::int32_t slot = slot_of_attribute_[name_id];
      if (slot < 0) {
        new_weight_slot(name_id);
        slot = slot_of_attribute_[name_id];
        slot_entries.emplace_back().reserve(link_total - k);
      }
      slot_entries[static_cast<std::size_t>(slot)].push_back(id);
    }
  }
  if (stored.empty()) return;
  ++edit_version_;
  append_bulk_views(stored, slot_entries);
}

void CGraph::append_bulk_views(std::span<const std::uint32_t> stored,
                               const std::vector<std::vector<std::uint32_t>>& slot_entries) {
  out_links_.append(stored.size(), [&](std::size_t i) {
    return std::pair{static_cast<std::size_t>(records_[stored[i]].tail), stored[i]};
  });
  in_links_.append(stored.size(), [&](std::size_t i) {
    return std::pair{static_cast<std::size_t>(records_[stored[i]].head), stored[i]};
  });
  for (std::size_t slot = 0; slot < slot_entries.size(); ++slot) {
    const std::vector<std::uint32_t>& entries = slot_entries[slot];
    if (entries.empty()) continue;
    WeightSlot& weight = weight_slots_[slot];
    std::uint32_t name_id = *attribute_id(weight.name);
    auto arc_of = [&](std::uint32_t id, bool forward) {
      const LinkRecord& record = records_[id];
      double value = *find_attribute(record, name_id);
      return forward ? std::pair{static_cast<std::size_t>(record.tail), Arc{record.head, value}}
                     : std::pair{static_cast<std::size_t>(record.head), Arc{record.tail, value}};
    };
    weight.out.append(entries.size(), [&](std::size_t i) { return arc_of(entries[i], true); });
    weight.in.append(entries.size(), [&](std::size_t i) { return arc_of(entries[i], false); });
    if (weight.own_index)
      weight.own_index->append(entries.size(), [&](std::size_t i) { return arc_of(entries[i], true); });
  }
}

}  // namespace routelace
