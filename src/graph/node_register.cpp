/*
 * Gives each unseen ID the next dense index, through the ID table while that covers the IDs and
 * through the hash map otherwise.
 */
#include "graph/node_register.hpp"

#include <algorithm>
#include <limits>

#include "common/capacity_error.hpp"

namespace routelace {

NodeRegister::Entry NodeRegister::add(NodeId node_id) {
  auto next = static_cast<std::uint32_t>(ids_.size());
  std::uint32_t index;
  // The offset is unsigned, so an ID below the table wraps and fails this test too: table_low_ 100
  // and ID 99 give 2^64 - 1.
  if (!table_.empty() && table_offset(node_id) < table_.size()) {
    index = table_[table_offset(node_id)];
    if (index == FlatIdMap::kMissing) index = table_[table_offset(node_id)] = next;
  } else {
    if (!table_.empty()) move_table_to_hash();
    index = hash_.insert(key(node_id), next);
  }
  if (index != next) return {static_cast<NodeIndex>(index), false};
  if (next == static_cast<std::uint32_t>(std::numeric_limits<NodeIndex>::max()))
    throw CapacityError("graph cannot hold more nodes");
  ids_.push_back(node_id);
  return {static_cast<NodeIndex>(index), true};
}

void NodeRegister::move_table_to_hash() {
  hash_.reserve(ids_.size());
  for (std::size_t index = 0; index < ids_.size(); ++index)
    hash_.insert(key(ids_[index]), static_cast<std::uint32_t>(index));
  // An empty table_ is what sends find() to the hash map, so this follows the inserts.
  std::vector<std::uint32_t>().swap(table_);
}

void NodeRegister::reserve_more(std::size_t more) {
  if (ids_.capacity() < ids_.size() + more) ids_.reserve(std::max(ids_.size() + more, ids_.capacity() * 2));
}

}  // namespace routelace
