// The node register of one graph store: node IDs and their dense indices,
// both ways. Indices are handed out in order of first appearance and never
// change. The ID -> index map is a hash map, or, after a bulk load of compact
// IDs into an empty register, the table that numbered them (index at
// ID - table_low_, FlatIdMap::kMissing where none; the hash map is then
// empty) until a node beyond the table arrives. A part of CGraph; the
// per-node flags stay in the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/flat_id_map.hpp"
#include "common/types.hpp"

namespace routelace {

class NodeRegister {
 public:
  // The hash key of a node ID, here and in persisted states.
  static std::uint64_t key(NodeId node_id) { return static_cast<std::uint32_t>(node_id); }

  std::size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }
  // The IDs by index.
  const std::vector<NodeId>& ids() const { return ids_; }
  NodeId id_at(NodeIndex node_index) const { return ids_[node_index]; }

  std::optional<NodeIndex> find(NodeId node_id) const {
    std::uint32_t found = table_.empty() ? hash_.find(key(node_id)) : table_find(node_id);
    if (found == FlatIdMap::kMissing) return std::nullopt;
    return static_cast<NodeIndex>(found);
  }

  // The index of node_id, registered as the next index when it is new (then
  // `added` is set). Throws CapacityError when a new node would not fit in
  // NodeIndex.
  struct Entry {
    NodeIndex index;
    bool added;
  };
  Entry add(NodeId node_id);

  // Indices of both ends of every link, registering new nodes in order of
  // first appearance (start before end, link by link), as add() one by one
  // would. IDs that span a compact range go through a table indexed by ID
  // instead of hash probes (kept as the map when the register was empty).
  // The caller has checked that the new nodes fit.
  template <class Id>
  void number_ends(std::span<const Id> starts, std::span<const Id> ends, std::vector<std::uint32_t>& tails,
                   std::vector<std::uint32_t>& heads);

  // Room for `more` nodes; only capacity changes.
  void reserve_more(std::size_t more);

  // Takes over a checked map and its IDs (a persisted state's): index[key(ids[i])] == i.
  void adopt(FlatIdMap index, std::vector<NodeId> ids) {
    hash_ = std::move(index);
    ids_ = std::move(ids);
    std::vector<std::uint32_t>().swap(table_);
    table_low_ = 0;
  }

 private:
  std::uint64_t table_offset(NodeId node_id) const {
    return static_cast<std::uint64_t>(std::int64_t{node_id} - table_low_);
  }
  std::uint32_t table_find(NodeId node_id) const {
    std::uint64_t offset = table_offset(node_id);
    return offset < table_.size() ? table_[offset] : FlatIdMap::kMissing;
  }
  // Hands the nodes of the ID table to the hash map, for IDs beyond it.
  void move_table_to_hash();
  template <class Id>
  bool number_through_table(std::span<const Id> starts, std::span<const Id> ends, std::vector<std::uint32_t>& tails,
                            std::vector<std::uint32_t>& heads);

  FlatIdMap hash_;
  std::vector<std::uint32_t> table_;
  std::int64_t table_low_ = 0;
  std::vector<NodeId> ids_;
};

}  // namespace routelace
