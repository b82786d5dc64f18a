// The steps of a bulk insertion; see bulk_insert.cpp for the plan and
// bulk_insertion.hpp for the state they share.
#include "graph/bulk_insertion.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "graph/large_pages.hpp"
#include "graph/row_layout.hpp"

namespace routelace {

namespace {

constexpr std::size_t kLookahead = 16;
constexpr std::uint32_t kNotInterned = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kDropped = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kUnseen = std::numeric_limits<std::uint32_t>::max();

}  // namespace

BulkInsertion::BulkInsertion(CGraph& graph, std::span<const LinkColumn> columns)
    : graph_(graph),
      columns_(columns),
      link_total_(0),
      known_nodes_(graph.nodes_.size()),
      had_links_(graph.link_count_ > 0),
      slots_before_(0) {
  // Into a store without links, the lookup of links and the weight views
  // are left to their first reader; otherwise repeated pairs are checked
  // against the lookup, and it stays current.
  if (had_links_) graph_.ensure_link_lookup();
  slots_before_ = graph_.weight_slots_.size();
}

void BulkInsertion::run() {
  link_total_ = tails.size();
  node_total_ = graph_.nodes_.size();
  group_and_drop_repeated_pairs();
  take_record_ids();
  store_records();
  if (stored_total_ == 0) return;
  ++graph_.edit_version_;
  graph_.forget_readiness();
  keep_stored_by_tail();
  index_links();
  lay_out_weight_views();
  lay_out_link_rows();
}

// Links grouped by start node, in link order within a group: the first link
// of each (start, end) pair stays, later ones are dropped (their head
// becomes kDropped). A pair seen before this call can only join nodes known
// before it.
void BulkInsertion::group_and_drop_repeated_pairs() {
  tail_offsets_ = group_by_row(
      link_total_, node_total_, [&](std::size_t k) { return tails[k]; }, by_tail_);
  std::vector<std::uint32_t> last_tail_into(node_total_, kUnseen);
  for (std::size_t tail = 0; tail < node_total_; ++tail) {
    for (std::uint32_t pos = tail_offsets_[tail]; pos < tail_offsets_[tail + 1]; ++pos) {
      std::uint32_t k = by_tail_[pos];
      std::uint32_t head = heads[k];
      bool repeated = last_tail_into[head] == tail;
      if (!repeated && had_links_ && tail < known_nodes_ && head < known_nodes_)
        repeated = graph_.link_lookup_.find(CGraph::link_key(graph_.nodes_.ids()[tail], graph_.nodes_.ids()[head])) !=
                   FlatIdMap::kMissing;
      if (repeated)
        heads[k] = kDropped;
      else
        last_tail_into[head] = static_cast<std::uint32_t>(tail);
    }
  }
  for (std::size_t k = 0; k < link_total_; ++k) stored_total_ += heads[k] != kDropped;
}

void BulkInsertion::take_record_ids() {
  // Implied incoming rows hold links by ascending record id: reused ids
  // would stand in the wrong place.
  if (!graph_.free_records_.empty()) graph_.ensure_in_links();
  std::vector<std::uint32_t>& free_records = graph_.free_records_;
  reused_ = std::min(stored_total_, free_records.size());
  reused_ids_.assign(free_records.end() - static_cast<std::ptrdiff_t>(reused_), free_records.end());
  std::reverse(reused_ids_.begin(), reused_ids_.end());
  free_records.resize(free_records.size() - reused_);
  first_new_id_ = static_cast<std::uint32_t>(graph_.records_.size());
}

// Records in link order; tails[k] becomes the rank of link k among the
// stored links.
void BulkInsertion::store_records() {
  reserve_large(graph_.records_, graph_.records_.size() + (stored_total_ - reused_));
  graph_.records_.resize(graph_.records_.size() + (stored_total_ - reused_));
  reserve_large(graph_.attr_name_ids_, graph_.attr_name_ids_.size() + stored_total_ * columns_.size());
  reserve_large(graph_.attr_values_, graph_.attr_values_.size() + stored_total_ * columns_.size());
  name_ids_.assign(columns_.size(), kNotInterned);
  carrying_.assign(columns_.size(), 0);
  const std::size_t slots = graph_.weight_slots_.size();
  entering_.resize(slots);
  entered_.assign(slots, 0);
  rows_out_.assign(slots, 0);
  rows_in_.assign(slots, 0);
  std::uint32_t rank = 0;
  for (std::size_t k = 0; k < link_total_; ++k) {
    if (heads[k] == kDropped) continue;
    auto tail = static_cast<NodeIndex>(tails[k]);
    auto head = static_cast<NodeIndex>(heads[k]);
    const std::uint32_t this_rank = rank++;
    tails[k] = this_rank;
    LinkRecord& record = graph_.records_[id_of_rank(this_rank)];
    record.stores = graph_.classify_new_link(tail, head);
    record.tail = tail;
    record.head = head;
    store_attributes(record, k);
    ++graph_.link_count_;
    register_weights(record, this_rank);
  }
}

// Names are interned when a stored link first carries them, as the
// link-by-link path does.
void BulkInsertion::store_attributes(LinkRecord& record, std::size_t k) {
  record.attr_begin = static_cast<std::uint32_t>(graph_.attr_values_.size());
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (!columns_[c].carried_by(k)) continue;
    double value = columns_[c].at(k);
    if (name_ids_[c] == kNotInterned) name_ids_[c] = graph_.intern_attribute(columns_[c].name);
    ++carrying_[c];
    graph_.attr_name_ids_.push_back(name_ids_[c]);
    graph_.attr_values_.push_back(value);
  }
  record.attr_count = static_cast<std::uint32_t>(graph_.attr_values_.size()) - record.attr_begin;
}

// Weight registration, the rule of enter_weight_views.
void BulkInsertion::register_weights(const LinkRecord& record, std::uint32_t rank) {
  for (std::uint32_t i = 0; i < record.attr_count; ++i) {
    std::uint32_t name_id = graph_.attr_name_ids_[record.attr_begin + i];
    // carried / link_count_ == 1, without a division per link.
    std::int64_t carried = graph_.attributes_.add_carrier(name_id);
    if (carried < graph_.link_count_ || carried >= 2 * std::int64_t{graph_.link_count_}) continue;
    std::int32_t slot = graph_.slot_of_attribute_[name_id];
    if (slot < 0) {
      graph_.new_weight_slot(name_id);
      slot = graph_.slot_of_attribute_[name_id];
      entered_.push_back(0);
      entering_.emplace_back();
      rows_out_.push_back(0);
      rows_in_.push_back(0);
    }
    const auto s = static_cast<std::size_t>(slot);
    if (entering_[s].empty()) entering_[s].resize(stored_total_, false);
    entering_[s][rank] = true;
    ++entered_[s];
    rows_out_[s] = std::max(rows_out_[s], static_cast<std::size_t>(record.tail) + 1);
    rows_in_[s] = std::max(rows_in_[s], static_cast<std::size_t>(record.head) + 1);
  }
}

// The stored links by start node, as ranks: the dropped ones go, in place.
void BulkInsertion::keep_stored_by_tail() {
  std::uint32_t kept = 0;
  for (std::size_t tail = 0; tail < node_total_; ++tail) {
    std::uint32_t begin = tail_offsets_[tail];
    std::uint32_t end = tail_offsets_[tail + 1];
    tail_offsets_[tail] = kept;
    for (std::uint32_t pos = begin; pos < end; ++pos) {
      std::uint32_t k = by_tail_[pos];
      if (heads[k] != kDropped) by_tail_[kept++] = tails[k];
    }
  }
  tail_offsets_[node_total_] = kept;
  by_tail_.resize(kept);
  std::vector<std::uint32_t>().swap(tails);
  std::vector<std::uint32_t>().swap(heads);
}

// The lookup of links by (start, end) gets every stored link once, or waits
// for its first reader.
void BulkInsertion::index_links() {
  if (!had_links_) {
    graph_.link_lookup_ = FlatIdMap();
    graph_.lookup_ready_.store(false, std::memory_order_relaxed);
    return;
  }
  const auto& nodes = graph_.nodes_.ids();
  graph_.link_lookup_.reserve(graph_.link_lookup_.size() + stored_total_);
  for (std::uint32_t r = 0; r < stored_total_; ++r) {
    if (r + kLookahead < stored_total_) {
      const LinkRecord& ahead = graph_.records_[id_of_rank(r + static_cast<std::uint32_t>(kLookahead))];
      graph_.link_lookup_.prefetch(CGraph::link_key(nodes[ahead.tail], nodes[ahead.head]));
    }
    std::uint32_t id = id_of_rank(r);
    const LinkRecord& record = graph_.records_[id];
    graph_.link_lookup_.insert(CGraph::link_key(nodes[record.tail], nodes[record.head]), id);
  }
}

// The stored links by end node, grouped when a laid-out row list needs them.
void BulkInsertion::group_by_head() {
  if (!head_offsets_.empty()) return;
  head_offsets_ = group_by_row(
      stored_total_, node_total_,
      [&](std::size_t r) {
        return static_cast<std::size_t>(graph_.records_[id_of_rank(static_cast<std::uint32_t>(r))].head);
      },
      by_head_);
}

void BulkInsertion::lay_out_weight_views() {
  for (std::size_t slot = 0; slot < entered_.size(); ++slot) {
    WeightSlot& weight = graph_.weight_slots_[slot];
    const std::uint32_t name_id = weight.name_id;
    std::size_t carried = 0;
    for (std::size_t c = 0; c < columns_.size(); ++c)
      if (name_ids_[c] == name_id) carried = carrying_[c];
    const std::size_t count = entered_[slot];
    // A view stays implied, or starts so in a store that had no links,
    // while every stored link carrying its name enters it.
    const bool implies = count == carried && (slot < slots_before_ || !had_links_);
    if (implies && (slot >= slots_before_ || weight.out_implied)) {
      weight.out_implied = true;
      weight.rows_out = std::max(weight.rows_out, rows_out_[slot]);
    } else if (weight.out_implied) {
      graph_.lay_out_implied(weight, true);
    }
    if (implies && (slot >= slots_before_ || weight.in_implied)) {
      weight.in_implied = true;
      weight.rows_in = std::max(weight.rows_in, rows_in_[slot]);
    } else if (weight.in_implied) {
      // Implied incoming rows must not show this call's links yet; with
      // them implied no id was reused, so those are the ids from
      // first_new_id_ on.
      if (!graph_.in_links_ready_.load(std::memory_order_relaxed)) graph_.build_in_links(first_new_id_);
      graph_.lay_out_implied(weight, false);
    }
    if (count == 0) continue;
    // Links that all enter need no marks.
    const std::vector<bool>* marks = count == stored_total_ ? nullptr : &entering_[slot];
    auto forward = [&](std::uint32_t rank) {
      const LinkRecord& record = graph_.records_[id_of_rank(rank)];
      return Arc{record.head, *graph_.find_attribute(record, name_id)};
    };
    auto backward = [&](std::uint32_t rank) {
      const LinkRecord& record = graph_.records_[id_of_rank(rank)];
      return Arc{record.tail, *graph_.find_attribute(record, name_id)};
    };
    if (!weight.out_implied) lay_out_rows(weight.out, by_tail_, tail_offsets_, forward, marks, count);
    if (!weight.in_implied) {
      group_by_head();
      lay_out_rows(weight.in, by_head_, head_offsets_, backward, marks, count);
    }
    if (weight.own_index) lay_out_rows(*weight.own_index, by_tail_, tail_offsets_, forward, marks, count);
  }
}

void BulkInsertion::lay_out_link_rows() {
  auto id_of = [this](std::uint32_t rank) { return id_of_rank(rank); };
  lay_out_rows(graph_.out_links_, by_tail_, tail_offsets_, id_of, nullptr, stored_total_);
  std::vector<std::uint32_t>().swap(by_tail_);
  if (!had_links_ && reused_ == 0) {
    // Every stored link is new, by ascending id: the incoming rows are
    // implied until a reader needs them.
    graph_.in_links_ = RowArena<std::uint32_t>();
    graph_.in_links_ready_.store(false, std::memory_order_relaxed);
  } else if (graph_.in_links_ready_.load(std::memory_order_relaxed)) {
    group_by_head();
    lay_out_rows(graph_.in_links_, by_head_, head_offsets_, id_of, nullptr, stored_total_);
  }
}

}  // namespace routelace
