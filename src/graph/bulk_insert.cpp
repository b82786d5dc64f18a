// Bulk insertion into the graph store: the link-by-link rules of
// add_edge_impl (duplicate guard, node order, centroid stores, weight
// registration) run over whole columns, in passes that read and write
// memory in order wherever they can. Node IDs are numbered first
// (node_numbering.cpp); links are grouped by start node with a counting
// sort, which finds duplicates and gives the outgoing link lists their final
// layout at once. Into a store without links, what a bulk load would spend
// most of its time writing is left to the first reader (derived_views.cpp):
// the lookup of links by (start, end), the incoming link rows and the
// weight views; otherwise they are extended here.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "graph/cgraph.hpp"
#include "graph/large_pages.hpp"

namespace routelace {

namespace {

constexpr std::size_t kLookahead = 16;
constexpr std::uint32_t kNotInterned = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kDropped = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kUnseen = std::numeric_limits<std::uint32_t>::max();

void check_columns(std::size_t link_total, std::size_t end_total, std::span<const LinkColumn> columns) {
  if (end_total != link_total) throw std::invalid_argument("start and end columns differ in length");
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].size() != link_total)
      throw std::invalid_argument("attribute column '" + columns[c].name + "' differs in length");
    for (std::size_t earlier = 0; earlier < c; ++earlier)
      if (columns[earlier].name == columns[c].name)
        throw std::invalid_argument("attribute column '" + columns[c].name + "' given twice");
  }
}

// Counting sort of items 0..n-1 by row_of(i) < row_total, stable: returns
// the row offsets (row_total + 1 of them) and fills `sorted`.
template <class RowOf>
std::vector<std::uint32_t> group_by_row(std::size_t n, std::size_t row_total, RowOf row_of,
                                        std::vector<std::uint32_t>& sorted) {
  std::vector<std::uint32_t> offsets(row_total + 1, 0);
  for (std::size_t i = 0; i < n; ++i) ++offsets[row_of(i) + 1];
  for (std::size_t r = 0; r < row_total; ++r) offsets[r + 1] += offsets[r];
  reserve_large(sorted, n);
  sorted.resize(n);
  // offsets[r] walks through row r and ends where row r + 1 starts; a
  // shift afterwards restores the starts.
  for (std::size_t i = 0; i < n; ++i) sorted[offsets[row_of(i)]++] = static_cast<std::uint32_t>(i);
  for (std::size_t r = row_total; r > 0; --r) offsets[r] = offsets[r - 1];
  offsets[0] = 0;
  return offsets;
}

// The offsets of a grouping, cut after its last non-empty row, as rows
// pushed one by one would leave them.
void trim_rows(std::vector<std::uint32_t>& offsets) {
  std::size_t rows = offsets.size() - 1;
  while (rows > 0 && offsets[rows] == offsets[rows - 1]) --rows;
  offsets.resize(rows + 1);
}

// Appends to an arena the rows of a grouping of stored links (ranks, row
// r at ranks[offsets[r] .. offsets[r + 1])), the entries entry_of(rank) of
// the ranks that `marks` holds (all of them without marks). An empty arena
// gets its final packed layout directly; otherwise append() adds them,
// keeping each row's order.
template <class Arena, class EntryOf>
void lay_out_rows(Arena& arena, const std::vector<std::uint32_t>& ranks, const std::vector<std::uint32_t>& offsets,
                  EntryOf entry_of, const std::vector<bool>* marks, std::size_t kept_total) {
  using Entry = std::decay_t<decltype(entry_of(std::uint32_t{}))>;
  auto keep = [marks](std::uint32_t rank) { return marks == nullptr || (*marks)[rank]; };
  if (arena.row_count() == 0 && marks == nullptr) {
    // Every rank enters: the rows are the grouping itself.
    std::vector<Entry> entries;
    reserve_large(entries, ranks.size());
    entries.resize(ranks.size());
    for (std::size_t pos = 0; pos < ranks.size(); ++pos) entries[pos] = entry_of(ranks[pos]);
    std::vector<std::uint32_t> row_offsets = offsets;
    trim_rows(row_offsets);
    arena.assign_packed(row_offsets, std::move(entries));
    return;
  }
  if (arena.row_count() == 0) {
    std::vector<std::uint32_t> row_offsets(offsets.size(), 0);
    std::vector<Entry> entries;
    entries.reserve(kept_total);
    for (std::size_t row = 0; row + 1 < offsets.size(); ++row) {
      for (std::uint32_t pos = offsets[row]; pos < offsets[row + 1]; ++pos)
        if (keep(ranks[pos])) entries.push_back(entry_of(ranks[pos]));
      row_offsets[row + 1] = static_cast<std::uint32_t>(entries.size());
    }
    trim_rows(row_offsets);
    arena.assign_packed(row_offsets, std::move(entries));
    return;
  }
  std::vector<std::pair<std::size_t, Entry>> pending;
  pending.reserve(kept_total);
  for (std::size_t row = 0; row + 1 < offsets.size(); ++row)
    for (std::uint32_t pos = offsets[row]; pos < offsets[row + 1]; ++pos)
      if (keep(ranks[pos])) pending.emplace_back(row, entry_of(ranks[pos]));
  arena.append(pending.size(), [&](std::size_t i) { return pending[i]; });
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
  // Limits are checked against the worst case up front, so that a refused
  // input changes nothing; only inputs near the limits are refused early.
  if (index_to_node_.size() + 2 * link_total > static_cast<std::size_t>(std::numeric_limits<NodeIndex>::max()))
    throw std::length_error("graph cannot hold more nodes");
  if (records_.size() + link_total >= FlatIdMap::kMissing - 1)
    throw std::length_error("graph cannot hold more links");
  if (attr_values_.size() + link_total * columns.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("graph cannot hold more link attributes");
  for (const LinkColumn& column : columns) refuse_count_overflow(column.name, link_total);
  // Slots created here get no speculative room: their views are laid out
  // to size below.
  reserved_links_ = 0;
  if (link_total == 0) return;

  const std::size_t known_nodes = index_to_node_.size();
  // Into a store without links, the lookup of links and the weight views
  // are left to their first reader; otherwise duplicates are checked against
  // the lookup, and it stays current.
  const bool had_links = link_count_ > 0;
  if (had_links) ensure_link_lookup();
  const std::size_t slots_before = weight_slots_.size();
  std::vector<std::uint32_t> tails;
  std::vector<std::uint32_t> heads;
  number_link_ends(starts, ends, tails, heads);
  const std::size_t node_total = index_to_node_.size();

  // Links grouped by start node, in link order within a group: the first
  // link of each (start, end) pair stays, later ones are dropped (their
  // head becomes kDropped). A pair seen before this call can only join
  // nodes known before it.
  std::vector<std::uint32_t> by_tail;
  std::vector<std::uint32_t> tail_offsets = group_by_row(link_total, node_total, [&](std::size_t k) { return tails[k]; }, by_tail);
  {
    std::vector<std::uint32_t> last_tail_into(node_total, kUnseen);
    for (std::size_t tail = 0; tail < node_total; ++tail) {
      for (std::uint32_t pos = tail_offsets[tail]; pos < tail_offsets[tail + 1]; ++pos) {
        std::uint32_t k = by_tail[pos];
        std::uint32_t head = heads[k];
        bool duplicate = last_tail_into[head] == tail;
        if (!duplicate && had_links && tail < known_nodes && head < known_nodes)
          duplicate = link_lookup_.find(link_key(index_to_node_[tail], index_to_node_[head])) != FlatIdMap::kMissing;
        if (duplicate)
          heads[k] = kDropped;
        else
          last_tail_into[head] = static_cast<std::uint32_t>(tail);
      }
    }
  }

  // Records in link order, taking freed record ids first as new_record()
  // does; tails[k] becomes the rank of link k among the stored links.
  std::size_t stored_total = 0;
  for (std::size_t k = 0; k < link_total; ++k) stored_total += heads[k] != kDropped;
  // Implied incoming rows hold links by ascending record id: reused ids
  // would stand in the wrong place.
  if (!free_records_.empty()) ensure_in_links();
  const std::size_t reused = std::min(stored_total, free_records_.size());
  std::vector<std::uint32_t> reused_ids(free_records_.end() - static_cast<std::ptrdiff_t>(reused), free_records_.end());
  std::reverse(reused_ids.begin(), reused_ids.end());
  free_records_.resize(free_records_.size() - reused);
  const auto first_new_id = static_cast<std::uint32_t>(records_.size());
  auto id_of_rank = [&](std::uint32_t rank) {
    return rank < reused ? reused_ids[rank] : first_new_id + (rank - static_cast<std::uint32_t>(reused));
  };

  reserve_large(records_, records_.size() + (stored_total - reused));
  records_.resize(records_.size() + (stored_total - reused));
  reserve_large(attr_name_ids_, attr_name_ids_.size() + stored_total * columns.size());
  reserve_large(attr_values_, attr_values_.size() + stored_total * columns.size());
  // Names are interned when a stored link first carries them, as the
  // link-by-link path does.
  std::vector<std::uint32_t> name_ids(columns.size(), kNotInterned);
  // Per weight slot, the stored links (by rank) entering its views, and
  // how many.
  std::vector<std::vector<bool>> entering(weight_slots_.size());
  std::vector<std::size_t> entered(weight_slots_.size(), 0);
  // Per slot, the row counts its views need for the links entering them;
  // per column, how many stored links carry it.
  std::vector<std::size_t> rows_out(weight_slots_.size(), 0);
  std::vector<std::size_t> rows_in(weight_slots_.size(), 0);
  std::vector<std::size_t> carrying(columns.size(), 0);
  std::uint32_t rank = 0;
  for (std::size_t k = 0; k < link_total; ++k) {
    if (heads[k] == kDropped) continue;
    auto tail = static_cast<NodeIndex>(tails[k]);
    auto head = static_cast<NodeIndex>(heads[k]);
    const std::uint32_t this_rank = rank++;
    tails[k] = this_rank;
    LinkRecord& record = records_[id_of_rank(this_rank)];
    std::uint8_t stores = classify_new_link(tail, head);
    record.tail = tail;
    record.head = head;
    record.attr_begin = static_cast<std::uint32_t>(attr_values_.size());
    record.stores = stores;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      double value = columns[c].at(k);
      if (std::isnan(value)) continue;
      if (name_ids[c] == kNotInterned) name_ids[c] = intern_attribute(columns[c].name);
      ++carrying[c];
      attr_name_ids_.push_back(name_ids[c]);
      attr_values_.push_back(value);
    }
    record.attr_count = static_cast<std::uint32_t>(attr_values_.size()) - record.attr_begin;
    ++link_count_;

    // Weight registration, the rule of enter_weight_views.
    for (std::uint32_t i = 0; i < record.attr_count; ++i) {
      std::uint32_t name_id = attr_name_ids_[record.attr_begin + i];
      // carried / link_count_ == 1, without a division per link.
      std::int64_t carried = ++weight_link_counts_[name_id];
      if (carried < link_count_ || carried >= 2 * std::int64_t{link_count_}) continue;
      std::int32_t slot = slot_of_attribute_[name_id];
      if (slot < 0) {
        new_weight_slot(name_id);
        slot = slot_of_attribute_[name_id];
        entered.push_back(0);
        entering.emplace_back();
        rows_out.push_back(0);
        rows_in.push_back(0);
      }
      auto& marks = entering[static_cast<std::size_t>(slot)];
      if (marks.empty()) marks.resize(stored_total, false);
      marks[this_rank] = true;
      ++entered[static_cast<std::size_t>(slot)];
      std::size_t& out_rows = rows_out[static_cast<std::size_t>(slot)];
      std::size_t& in_rows = rows_in[static_cast<std::size_t>(slot)];
      out_rows = std::max(out_rows, static_cast<std::size_t>(tail) + 1);
      in_rows = std::max(in_rows, static_cast<std::size_t>(head) + 1);
    }
  }
  if (stored_total == 0) return;
  ++edit_version_;
  forget_readiness();

  // The stored links by start node, as ranks: drop the duplicates in place.
  {
    std::uint32_t kept = 0;
    for (std::size_t tail = 0; tail < node_total; ++tail) {
      std::uint32_t begin = tail_offsets[tail];
      std::uint32_t end = tail_offsets[tail + 1];
      tail_offsets[tail] = kept;
      for (std::uint32_t pos = begin; pos < end; ++pos) {
        std::uint32_t k = by_tail[pos];
        if (heads[k] != kDropped) by_tail[kept++] = tails[k];
      }
    }
    tail_offsets[node_total] = kept;
    by_tail.resize(kept);
  }
  std::vector<std::uint32_t>().swap(tails);
  std::vector<std::uint32_t>().swap(heads);

  // The lookup of links by (start, end) gets every stored link once, or
  // waits for its first reader.
  if (had_links) {
    link_lookup_.reserve(link_lookup_.size() + stored_total);
    for (std::uint32_t r = 0; r < stored_total; ++r) {
      if (r + kLookahead < stored_total) {
        const LinkRecord& ahead = records_[id_of_rank(r + kLookahead)];
        link_lookup_.prefetch(link_key(index_to_node_[ahead.tail], index_to_node_[ahead.head]));
      }
      std::uint32_t id = id_of_rank(r);
      const LinkRecord& record = records_[id];
      link_lookup_.insert(link_key(index_to_node_[record.tail], index_to_node_[record.head]), id);
    }
  } else {
    link_lookup_ = FlatIdMap();
    lookup_ready_.store(false, std::memory_order_relaxed);
  }

  // The same links by end node, grouped when a laid-out row list needs them.
  std::vector<std::uint32_t> by_head;
  std::vector<std::uint32_t> head_offsets;
  auto group_by_head = [&] {
    if (!head_offsets.empty()) return;
    head_offsets = group_by_row(
        stored_total, node_total,
        [&](std::size_t r) {
          return static_cast<std::size_t>(records_[id_of_rank(static_cast<std::uint32_t>(r))].head);
        },
        by_head);
  };
  for (std::size_t slot = 0; slot < entered.size(); ++slot) {
    WeightSlot& weight = weight_slots_[slot];
    const std::uint32_t name_id = weight.name_id;
    std::size_t carried = 0;
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (name_ids[c] == name_id) carried = carrying[c];
    const std::size_t count = entered[slot];
    // A view stays implied, or starts so in a store that had no links,
    // while every stored link carrying its name enters it.
    const bool implies = count == carried && (slot < slots_before || !had_links);
    if (implies && (slot >= slots_before || weight.out_implied)) {
      weight.out_implied = true;
      weight.rows_out = std::max(weight.rows_out, rows_out[slot]);
    } else if (weight.out_implied) {
      lay_out_implied(weight, true);
    }
    if (implies && (slot >= slots_before || weight.in_implied)) {
      weight.in_implied = true;
      weight.rows_in = std::max(weight.rows_in, rows_in[slot]);
    } else if (weight.in_implied) {
      // Implied incoming rows must not show this call's links yet; with
      // them implied no id was reused, so those are the ids from
      // first_new_id on.
      if (!in_links_ready_.load(std::memory_order_relaxed)) build_in_links(first_new_id);
      lay_out_implied(weight, false);
    }
    if (count == 0) continue;
    // Links that all enter need no marks.
    const std::vector<bool>* marks = count == stored_total ? nullptr : &entering[slot];
    auto forward = [&](std::uint32_t rank) {
      const LinkRecord& record = records_[id_of_rank(rank)];
      return Arc{record.head, *find_attribute(record, name_id)};
    };
    auto backward = [&](std::uint32_t rank) {
      const LinkRecord& record = records_[id_of_rank(rank)];
      return Arc{record.tail, *find_attribute(record, name_id)};
    };
    if (!weight.out_implied) lay_out_rows(weight.out, by_tail, tail_offsets, forward, marks, count);
    if (!weight.in_implied) {
      group_by_head();
      lay_out_rows(weight.in, by_head, head_offsets, backward, marks, count);
    }
    if (weight.own_index) lay_out_rows(*weight.own_index, by_tail, tail_offsets, forward, marks, count);
  }
  lay_out_rows(out_links_, by_tail, tail_offsets, id_of_rank, nullptr, stored_total);
  std::vector<std::uint32_t>().swap(by_tail);
  if (!had_links && reused == 0) {
    // Every stored link is new, by ascending id: the incoming rows are
    // implied until a reader needs them.
    in_links_ = RowArena<std::uint32_t>();
    in_links_ready_.store(false, std::memory_order_relaxed);
  } else if (in_links_ready_.load(std::memory_order_relaxed)) {
    group_by_head();
    lay_out_rows(in_links_, by_head, head_offsets, id_of_rank, nullptr, stored_total);
  }
}

}  // namespace routelace
