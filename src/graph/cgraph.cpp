// Insertion, removal and lookups of the graph store.
#include "graph/cgraph.hpp"

#include <algorithm>
#include <cassert>
#include <limits>
#include <stdexcept>

#include "common/capacity_error.hpp"
#include "graph/graph_use.hpp"

namespace routelace {

void CGraph::refuse_edit_in_use() const {
  if (in_use())
    throw GraphInUseError(
        "the graph cannot change while a call on it is running (an edit from a signal handler, "
        "__del__, a weakref callback or another thread); query it instead, or edit it after the call");
}

bool CGraph::is_centroid(NodeId node_id) const {
  auto index = index_of(node_id);
  return index && (node_flags_[*index] & kCentroidNode);
}

bool CGraph::is_links_key(NodeId node_id) const {
  auto index = index_of(node_id);
  return index && (node_flags_[*index] & kLinksKeyNode);
}

std::int32_t CGraph::ordinary_out_degree(NodeId node_id) const {
  auto index = index_of(node_id);
  if (!index) return 0;
  std::int32_t degree = 0;
  for (std::uint32_t id : out_links_.row_or_empty(*index))
    if (records_[id].stores & kOrdinaryLink) ++degree;
  return degree;
}

const LinkRecord* CGraph::find_link(NodeId start, NodeId end) const {
  ensure_link_lookup();
  std::uint32_t id = link_lookup_.find(link_key(start, end));
  return id == FlatIdMap::kMissing ? nullptr : &records_[id];
}

const LinkRecord* CGraph::find_ordinary_link(NodeId start, NodeId end) const {
  const LinkRecord* found = find_link(start, end);
  return found && (found->stores & kOrdinaryLink) ? found : nullptr;
}

std::optional<std::uint32_t> CGraph::attribute_id(std::string_view name) const { return attributes_.find(name); }

std::optional<double> CGraph::find_attribute(const LinkRecord& link, std::string_view name) const {
  auto name_id = attribute_id(name);
  if (!name_id) return std::nullopt;
  return find_attribute(link, *name_id);
}

std::optional<std::size_t> CGraph::find_weight_slot(std::string_view weight_name) const {
  for (std::size_t slot = 0; slot < weight_slots_.size(); ++slot)
    if (weight_slots_[slot].name == weight_name) return slot;
  return std::nullopt;
}

NodeIndex CGraph::register_node(NodeId node_id) {
  auto [index, added] = nodes_.add(node_id);
  if (added) node_flags_.push_back(0);
  return index;
}

void CGraph::reserve_links(std::size_t links, std::size_t attributes_per_link) {
  refuse_edit_in_use();
  auto grow = [](auto& vector, std::size_t wanted) {
    if (vector.capacity() < wanted) vector.reserve(std::max(wanted, vector.capacity() * 2));
  };
  grow(records_, records_.size() + links);
  grow(attr_name_ids_, attr_name_ids_.size() + links * attributes_per_link);
  grow(attr_values_, attr_values_.size() + links * attributes_per_link);
  link_lookup_.reserve(link_lookup_.size() + links);
  // A link brings at most two new nodes; unused room is address space only.
  nodes_.reserve_more(2 * links);
  grow(node_flags_, node_flags_.size() + 2 * links);
  reserved_links_ = links;
  reserve_rows(out_links_);
  if (in_links_ready_.load(std::memory_order_relaxed)) reserve_rows(in_links_);
  for (WeightSlot& weight : weight_slots_) {
    if (!weight.out_implied) reserve_rows(weight.out);
    if (!weight.in_implied) reserve_rows(weight.in);
  }
}

template <class Arena>
void CGraph::reserve_rows(Arena& arena) const {
  // Rows round their room up to a power of two, so the entries need more
  // than one slot per link; outgrowing the reservation would copy the whole
  // buffer and leave the old one behind in the heap.
  arena.reserve(reserved_links_ + reserved_links_ / 2, 2 * reserved_links_);
}

std::uint32_t CGraph::intern_attribute(const std::string& name) {
  auto [name_id, added] = attributes_.intern(name);
  if (added) slot_of_attribute_.push_back(-1);
  return name_id;
}

std::uint32_t CGraph::next_record_id() const {
  if (!free_records_.empty()) return free_records_.back();
  if (records_.size() >= FlatIdMap::kMissing - 1) throw CapacityError("graph cannot hold more links");
  return static_cast<std::uint32_t>(records_.size());
}

std::uint32_t CGraph::new_record() {
  std::uint32_t id = next_record_id();
  if (!free_records_.empty())
    free_records_.pop_back();
  else
    records_.emplace_back();
  return id;
}

void CGraph::free_record(std::uint32_t record_id) {
  LinkRecord& record = records_[record_id];
  dead_attributes_ += record.attr_count;
  record = LinkRecord{-1, -1, 0, 0, 0};
  free_records_.push_back(record_id);
  if (dead_attributes_ > 65536 && dead_attributes_ * 2 > attr_values_.size()) compact_attributes();
}

void CGraph::compact_attributes() {
  std::vector<std::uint32_t> name_ids;
  std::vector<double> values;
  name_ids.reserve(attr_name_ids_.size() - dead_attributes_);
  values.reserve(attr_values_.size() - dead_attributes_);
  for (LinkRecord& record : records_) {
    if (record.stores == 0) continue;
    auto begin = static_cast<std::uint32_t>(values.size());
    for (std::uint32_t i = 0; i < record.attr_count; ++i) {
      name_ids.push_back(attr_name_ids_[record.attr_begin + i]);
      values.push_back(attr_values_[record.attr_begin + i]);
    }
    record.attr_begin = begin;
  }
  attr_name_ids_ = std::move(name_ids);
  attr_values_ = std::move(values);
  dead_attributes_ = 0;
}

void CGraph::add_edge_impl(NodeId start, NodeId end, AttributeMap attributes) {
  refuse_edit_in_use();
  for (const auto& attribute : attributes) attributes_.refuse_count_overflow(attribute.first, 1);
  ensure_link_lookup();
  NodeIndex tail = register_node(start);
  NodeIndex head = register_node(end);

  // Duplicate guard: the first link of a (start, end) pair stays. The
  // lookup entry is made with the id the new record will get, in one probe.
  if (attr_values_.size() + attributes.size() > std::numeric_limits<std::uint32_t>::max())
    throw CapacityError("graph cannot hold more link attributes");
  std::uint32_t id = next_record_id();
  // Implied incoming rows hold links by ascending record id: a reused id
  // would stand in the wrong place.
  if (!free_records_.empty()) ensure_in_links();
  if (link_lookup_.insert(link_key(start, end), id) != id) return;
  try {
    new_record();
  } catch (...) {
    link_lookup_.erase(link_key(start, end));
    throw;
  }

  std::uint8_t stores = classify_new_link(tail, head);

  LinkRecord& record = records_[id];
  record.tail = tail;
  record.head = head;
  record.attr_begin = static_cast<std::uint32_t>(attr_values_.size());
  record.attr_count = static_cast<std::uint32_t>(attributes.size());
  record.stores = stores;
  for (const auto& [name, value] : attributes) {
    attr_name_ids_.push_back(intern_attribute(name));
    attr_values_.push_back(value);
  }
  out_links_.push(static_cast<std::size_t>(tail), id);
  if (in_links_ready_.load(std::memory_order_relaxed)) in_links_.push(static_cast<std::size_t>(head), id);
  ++link_count_;
  ++edit_version_;
  forget_readiness();

  for (std::uint32_t i = 0; i < record.attr_count; ++i)
    enter_weight_views(tail, head, attr_name_ids_[record.attr_begin + i], attributes[i].second);
}

std::uint8_t CGraph::classify_new_link(NodeIndex tail, NodeIndex head) {
  bool start_centroid = node_flags_[tail] & kCentroidNode;
  bool end_centroid = node_flags_[head] & kCentroidNode;
  std::uint8_t stores = 0;
  if (start_centroid) stores |= kCentroidOutLink;
  if (end_centroid) stores |= kCentroidInLink;
  if (!start_centroid && !end_centroid) {
    stores = kOrdinaryLink;
    node_flags_[tail] |= kLinksKeyNode;
    node_flags_[head] |= kLinksKeyNode;
  }
  return stores;
}

void CGraph::enter_weight_views(NodeIndex tail, NodeIndex head, std::uint32_t name_id, double value) {
  // A name is a weight, and a link enters its views, exactly while every
  // stored link has carried it: the truncated quotient must be exactly 1.
  std::int32_t carried = attributes_.add_carrier(name_id);
  if (carried / link_count_ != 1) {
    keep_out_of_implied_views(tail, head, name_id);
    return;
  }
  std::int32_t slot = slot_of_attribute_[name_id];
  WeightSlot& weight = slot < 0 ? new_weight_slot(name_id) : weight_slots_[slot];
  // The link already stands in the link rows, so an implied view holds it
  // as soon as it carries the name: it needs only its row count.
  if (weight.out_implied)
    weight.rows_out = std::max(weight.rows_out, static_cast<std::size_t>(tail) + 1);
  else
    weight.out.push(tail, Arc{head, value});
  if (weight.in_implied)
    weight.rows_in = std::max(weight.rows_in, static_cast<std::size_t>(head) + 1);
  else
    weight.in.push(head, Arc{tail, value});
  if (weight.own_index) weight.own_index->push(tail, Arc{head, value});
}

void CGraph::keep_out_of_implied_views(NodeIndex tail, NodeIndex head, std::uint32_t name_id) {
  // The link carries the name without entering its views: an implied view
  // would hold it, so the view is laid out and the link taken back out.
  std::int32_t slot = slot_of_attribute_[name_id];
  if (slot < 0) return;
  WeightSlot& weight = weight_slots_[static_cast<std::size_t>(slot)];
  if (weight.out_implied) {
    lay_out_implied(weight, true);
    weight.out.erase_if(tail, [head](const Arc& arc) { return arc.node == head; });
  }
  if (weight.in_implied) {
    lay_out_implied(weight, false);
    weight.in.erase_if(head, [tail](const Arc& arc) { return arc.node == tail; });
  }
}

WeightSlot& CGraph::new_weight_slot(std::uint32_t name_id) {
  slot_of_attribute_[name_id] = static_cast<std::int32_t>(weight_slots_.size());
  WeightSlot& weight = weight_slots_.emplace_back();
  weight.name = attributes_.name(name_id);
  weight.name_id = name_id;
  reserve_rows(weight.out);
  reserve_rows(weight.in);
  return weight;
}

void CGraph::remove_edge_impl(NodeId start, NodeId end) {
  refuse_edit_in_use();
  ensure_link_lookup();
  std::uint32_t id = link_lookup_.find(link_key(start, end));
  if (id == FlatIdMap::kMissing) return;
  const LinkRecord record = records_[id];
  link_lookup_.erase(link_key(start, end));
  out_links_.erase_if(record.tail, [id](std::uint32_t x) { return x == id; });
  if (in_links_ready_.load(std::memory_order_relaxed))
    in_links_.erase_if(record.head, [id](std::uint32_t x) { return x == id; });
  // Implied views lose the link with the link rows.
  for (WeightSlot& weight : weight_slots_) {
    if (!weight.out_implied) weight.out.erase_if(record.tail, [&](const Arc& arc) { return arc.node == record.head; });
    if (!weight.in_implied) weight.in.erase_if(record.head, [&](const Arc& arc) { return arc.node == record.tail; });
    if (weight.own_index)
      weight.own_index->erase_if(record.tail, [&](const Arc& arc) { return arc.node == record.head; });
  }
  // The start keeps its key in the ordinary link map even when this was its
  // last ordinary link: it is still a node of the graph for the
  // point-to-point queries.
  if (link_count_ > 0) --link_count_;
  ++edit_version_;
  forget_readiness();
  free_record(id);
}

void CGraph::materialize_index_views() {
  for (WeightSlot& weight : weight_slots_) {
    if (weight.own_index) continue;
    if (weight.out_implied) lay_out_implied(weight, true);
    weight.own_index = std::make_unique<IndexAdjacency>(weight.out);
  }
}

CentroidOutcome CGraph::set_centroid_impl(NodeId node_id) {
  refuse_edit_in_use();
  auto found = index_of(node_id);
  if (!found) return CentroidOutcome::kMissing;
  NodeIndex centroid = *found;
  if (node_flags_[centroid] & kCentroidNode) return CentroidOutcome::kAlreadyCentroid;
  node_flags_[centroid] |= kCentroidNode;
  ++edit_version_;
  forget_readiness();

  if (!out_links_.row_or_empty(centroid).empty()) {
    materialize_index_views();
    for (WeightSlot& weight : weight_slots_) weight.own_index->clear_row(centroid);
    for (std::uint32_t id : out_links_.row(centroid)) {
      LinkRecord& record = records_[id];
      if (record.stores & kOrdinaryLink) record.stores = kCentroidOutLink;
    }
    node_flags_[centroid] &= static_cast<std::uint8_t>(~kLinksKeyNode);
  }

  bool materialized = false;
  for (std::uint32_t id : incoming_links(centroid)) {
    LinkRecord& record = records_[id];
    if (!(record.stores & kOrdinaryLink)) continue;
    if (!materialized) {
      materialize_index_views();
      materialized = true;
    }
    for (WeightSlot& weight : weight_slots_)
      weight.own_index->erase_if(record.tail, [&](const Arc& arc) { return arc.node == centroid; });
    record.stores = kCentroidInLink;
  }
  return CentroidOutcome::kConverted;
}

}  // namespace routelace
