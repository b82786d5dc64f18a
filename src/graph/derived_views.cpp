// The store's structures that wait for their first reader: the lookup of
// links by (start, end) and the implied weight views. A bulk load leaves
// them unbuilt, so that a graph pays only for what its queries use. Readers
// check an atomic flag and build under the store's lock, so several threads
// may ask at once; edits, which never overlap a query, build or clear them
// directly.
#include <algorithm>
#include <optional>

#include "common/packed_rows.hpp"
#include "graph/cgraph.hpp"

namespace routelace {

namespace {

constexpr std::size_t kLookahead = 16;

// Packing costs one pass over the view; waiting until a sixty-fourth of the
// rows has moved keeps that cost a constant per edit.
void pack_if_scattered(IndexAdjacency& view) {
  if (view.scattered_rows() * 64 > view.row_count()) view.pack();
}

}  // namespace

void CGraph::ensure_link_lookup() const {
  if (lookup_ready_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(derive_mutex_);
  if (lookup_ready_.load(std::memory_order_relaxed)) return;
  FlatIdMap lookup;
  lookup.reserve(static_cast<std::size_t>(link_count_));
  auto key_of = [this](const LinkRecord& record) {
    return link_key(nodes_.id_at(record.tail), nodes_.id_at(record.head));
  };
  for (std::size_t id = 0; id < records_.size(); ++id) {
    // The probes are the cost: start the ones a few links ahead now, so
    // that their cache misses overlap.
    if (id + kLookahead < records_.size() && records_[id + kLookahead].stores != 0)
      lookup.prefetch(key_of(records_[id + kLookahead]));
    if (records_[id].stores != 0) lookup.insert(key_of(records_[id]), static_cast<std::uint32_t>(id));
  }
  link_lookup_ = std::move(lookup);
  lookup_ready_.store(true, std::memory_order_release);
}

void CGraph::build_in_links_locked() const {
  std::lock_guard lock(derive_mutex_);
  if (!in_links_ready_.load(std::memory_order_relaxed)) build_in_links(records_.size());
}

void CGraph::build_in_links(std::size_t record_limit) const {
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> ids;
  pack_rows(
      nodes_.size(), record_limit,
      [this](std::size_t id) {
        const LinkRecord& record = records_[id];
        return record.stores != 0 ? static_cast<std::uint32_t>(record.head) : kNoRow;
      },
      [](std::size_t id) { return static_cast<std::uint32_t>(id); }, offsets, ids);
  in_links_.assign_packed(offsets, std::move(ids));
  in_links_ready_.store(true, std::memory_order_release);
}

void CGraph::lay_out_implied(WeightSlot& weight, bool forward) const {
  if (!forward && !in_links_ready_.load(std::memory_order_acquire)) {
    lay_out_implied_in_by_id(weight);
    return;
  }
  const RowArena<std::uint32_t>& links = forward ? out_links_ : in_links_;
  const std::size_t rows = forward ? weight.rows_out : weight.rows_in;
  std::vector<std::uint32_t> offsets(rows + 1, 0);
  std::vector<Arc> arcs;
  arcs.reserve(static_cast<std::size_t>(link_count_));
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::uint32_t id : links.row_or_empty(r)) {
      const LinkRecord& record = records_[id];
      if (auto value = find_attribute(record, weight.name_id))
        arcs.push_back(Arc{forward ? record.head : record.tail, *value});
    }
    offsets[r + 1] = static_cast<std::uint32_t>(arcs.size());
  }
  // A name that only some links carry would otherwise keep the room of all.
  if (arcs.size() < arcs.capacity() / 4 * 3) arcs.shrink_to_fit();
  IndexAdjacency& view = forward ? weight.out : weight.in;
  view.assign_packed(offsets, std::move(arcs));
  (forward ? weight.out_implied : weight.in_implied) = false;
}

void CGraph::lay_out_implied_in_by_id(WeightSlot& weight) const {
  // Implied incoming rows list links by ascending record id: one counting
  // sort over the records in id order lays the view out without them, and
  // reads the records in order. A link beyond the view's rows is one being
  // kept out of it (keep_out_of_implied_views).
  const std::size_t rows = weight.rows_in;
  std::vector<std::uint32_t> offsets;
  std::vector<Arc> arcs;
  pack_rows(
      rows, records_.size(),
      [&](std::size_t id) {
        const LinkRecord& record = records_[id];
        if (record.stores == 0 || static_cast<std::size_t>(record.head) >= rows) return kNoRow;
        return find_attribute(record, weight.name_id) ? static_cast<std::uint32_t>(record.head) : kNoRow;
      },
      [&](std::size_t id) {
        return Arc{records_[id].tail, *find_attribute(records_[id], weight.name_id)};
      },
      offsets, arcs);
  weight.in.assign_packed(offsets, std::move(arcs));
  weight.in_implied = false;
}

void CGraph::ready_view(std::size_t slot, std::uint8_t view) const {
  std::lock_guard lock(derive_mutex_);
  WeightSlot& weight = weight_slots_[slot];
  if (weight.ready.has(view)) return;
  if (view == ViewReadiness::kIn) {
    if (weight.in_implied) lay_out_implied(weight, false);
    pack_if_scattered(weight.in);
  } else if (view == ViewReadiness::kIndex && weight.own_index) {
    pack_if_scattered(*weight.own_index);
  } else {
    // The forward view, which is also the index view without storage of
    // its own.
    if (weight.out_implied) lay_out_implied(weight, true);
    pack_if_scattered(weight.out);
    if (!weight.own_index) view |= ViewReadiness::kOut | ViewReadiness::kIndex;
  }
  weight.ready.add(view);
}

const IndexAdjacency& CGraph::weight_out_view(std::size_t slot) const {
  const WeightSlot& weight = weight_slots_[slot];
  if (!weight.ready.has(ViewReadiness::kOut)) ready_view(slot, ViewReadiness::kOut);
  return weight.out;
}

const IndexAdjacency& CGraph::weight_in_view(std::size_t slot) const {
  const WeightSlot& weight = weight_slots_[slot];
  if (!weight.ready.has(ViewReadiness::kIn)) ready_view(slot, ViewReadiness::kIn);
  return weight.in;
}

const IndexAdjacency& CGraph::weight_index_view(std::size_t slot) const {
  const WeightSlot& weight = weight_slots_[slot];
  if (!weight.ready.has(ViewReadiness::kIndex)) ready_view(slot, ViewReadiness::kIndex);
  return weight.own_index ? *weight.own_index : weight.out;
}

void CGraph::forget_readiness() {
  for (WeightSlot& weight : weight_slots_) weight.ready.clear();
}

}  // namespace routelace
