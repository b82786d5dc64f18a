// One bulk insertion into the graph store, as the steps CGraph::add_links
// takes: group the links by start node and drop repeated pairs, take record
// ids, store the records with their attributes and weight registration, then
// bring the link lookup, the weight views and the link rows up to date. The
// insertion's working state lives here, apart from the store it edits.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "graph/cgraph.hpp"

namespace routelace {

class BulkInsertion {
 public:
  // Notes what the store holds before the insertion; readies the link
  // lookup of a store that has links, so that repeated pairs are found.
  BulkInsertion(CGraph& graph, std::span<const LinkColumn> columns);

  // Node indices of each link's ends, filled by CGraph::number_link_ends
  // before run().
  std::vector<std::uint32_t> tails;
  std::vector<std::uint32_t> heads;

  void run();

 private:
  void group_and_drop_repeated_pairs();
  void take_record_ids();
  std::uint32_t id_of_rank(std::uint32_t rank) const {
    return rank < reused_ ? reused_ids_[rank] : first_new_id_ + (rank - static_cast<std::uint32_t>(reused_));
  }
  void store_records();
  void store_attributes(LinkRecord& record, std::size_t k);
  void register_weights(const LinkRecord& record, std::uint32_t rank);
  void keep_stored_by_tail();
  void index_links();
  void group_by_head();
  void lay_out_weight_views();
  void lay_out_link_rows();

  CGraph& graph_;
  std::span<const LinkColumn> columns_;
  std::size_t link_total_;
  std::size_t known_nodes_;
  bool had_links_;
  std::size_t slots_before_;
  std::size_t node_total_ = 0;

  // Links grouped by start node (link positions, then stored ranks), and
  // the stored ranks by end node once a row list needs them.
  std::vector<std::uint32_t> by_tail_;
  std::vector<std::uint32_t> tail_offsets_;
  std::vector<std::uint32_t> by_head_;
  std::vector<std::uint32_t> head_offsets_;

  // Record ids by rank among the stored links: freed ids first, as
  // new_record() takes them, then new ones from first_new_id_.
  std::size_t stored_total_ = 0;
  std::size_t reused_ = 0;
  std::vector<std::uint32_t> reused_ids_;
  std::uint32_t first_new_id_ = 0;

  // Per column, its interned name and how many stored links carry it; per
  // weight slot, the stored links (by rank) entering its views, how many,
  // and the row counts its views need for them.
  std::vector<std::uint32_t> name_ids_;
  std::vector<std::size_t> carrying_;
  std::vector<std::vector<bool>> entering_;
  std::vector<std::size_t> entered_;
  std::vector<std::size_t> rows_out_;
  std::vector<std::size_t> rows_in_;
};

}  // namespace routelace
