// Numbering the link ends of a bulk load: node indices in order of first
// appearance (start before end, link by link), as add_edge_impl registers
// nodes. IDs that span a compact range go through a table indexed by ID
// instead of hash probes, and an empty register keeps that table as its
// index; otherwise the hash probes of a few links ahead are started early so
// that their cache misses overlap.
#include <algorithm>
#include <limits>

#include "graph/cgraph.hpp"
#include "graph/large_pages.hpp"
#include "graph/node_register.hpp"

namespace routelace {

namespace {

constexpr std::size_t kLookahead = 16;
constexpr std::uint32_t kUnseen = std::numeric_limits<std::uint32_t>::max();

}  // namespace

template <class Id>
void NodeRegister::number_ends(std::span<const Id> starts, std::span<const Id> ends, std::vector<std::uint32_t>& tails,
                               std::vector<std::uint32_t>& heads) {
  const std::size_t link_total = starts.size();
  if (!table_.empty()) move_table_to_hash();
  reserve_large(tails, link_total);
  reserve_large(heads, link_total);
  tails.resize(link_total);
  heads.resize(link_total);
  if (link_total == 0 || number_through_table(starts, ends, tails, heads)) return;
  Id last_start = 0;
  std::uint32_t last_tail = kUnseen;
  for (std::size_t k = 0; k < link_total; ++k) {
    // Hash probes are the cost of this loop: ask for the ones a few links
    // ahead now, so that their cache misses overlap.
    if (k + kLookahead < link_total) {
      hash_.prefetch(key(static_cast<NodeId>(starts[k + kLookahead])));
      hash_.prefetch(key(static_cast<NodeId>(ends[k + kLookahead])));
    }
    Id start = starts[k];
    // Files list a node's links together: its index is then known already.
    if (last_tail == kUnseen || start != last_start)
      last_tail = static_cast<std::uint32_t>(add(static_cast<NodeId>(start)).index);
    last_start = start;
    tails[k] = last_tail;
    heads[k] = static_cast<std::uint32_t>(add(static_cast<NodeId>(ends[k])).index);
  }
}

// The numbering of IDs that span a compact range, or false when they do not.
template <class Id>
bool NodeRegister::number_through_table(std::span<const Id> starts, std::span<const Id> ends,
                                        std::vector<std::uint32_t>& tails, std::vector<std::uint32_t>& heads) {
  const std::size_t link_total = starts.size();
  const std::size_t known = ids_.size();
  auto [start_low, start_high] = std::minmax_element(starts.begin(), starts.end());
  auto [end_low, end_high] = std::minmax_element(ends.begin(), ends.end());
  std::int64_t low = std::min(*start_low, *end_low);
  std::int64_t span = std::int64_t{std::max(*start_high, *end_high)} - low + 1;
  if (static_cast<std::size_t>(span) > 2 * link_total + 4096) return false;
  // An empty register keeps the table as its index when it is no larger
  // than a hash map of the nodes would be; otherwise the hash map gets each
  // new node once, in node order.
  std::vector<std::uint32_t> table(static_cast<std::size_t>(span), kUnseen);
  auto number = [&](Id wide_id) {
    auto node_id = static_cast<NodeId>(wide_id);
    std::uint32_t& index = table[static_cast<std::size_t>(node_id - low)];
    if (index == kUnseen) {
      index = known == 0 ? kUnseen : hash_.find(key(node_id));
      if (index == kUnseen) {
        index = static_cast<std::uint32_t>(ids_.size());
        ids_.push_back(node_id);
      }
    }
    return index;
  };
  for (std::size_t k = 0; k < link_total; ++k) {
    tails[k] = number(starts[k]);
    heads[k] = number(ends[k]);
  }
  if (known == 0 && table.size() <= 2 * ids_.size() + 4096) {
    table_ = std::move(table);
    table_low_ = low;
    return true;
  }
  std::vector<std::uint32_t>().swap(table);
  hash_.reserve(ids_.size());
  for (std::size_t index = known; index < ids_.size(); ++index) {
    if (index + kLookahead < ids_.size()) hash_.prefetch(key(ids_[index + kLookahead]));
    hash_.insert(key(ids_[index]), static_cast<std::uint32_t>(index));
  }
  return true;
}

template <class Id>
void CGraph::number_link_ends(std::span<const Id> starts, std::span<const Id> ends, std::vector<std::uint32_t>& tails,
                              std::vector<std::uint32_t>& heads) {
  nodes_.number_ends(starts, ends, tails, heads);
  node_flags_.resize(nodes_.size(), 0);
}

template void NodeRegister::number_ends(std::span<const NodeId>, std::span<const NodeId>, std::vector<std::uint32_t>&,
                                        std::vector<std::uint32_t>&);
template void NodeRegister::number_ends(std::span<const std::int64_t>, std::span<const std::int64_t>,
                                        std::vector<std::uint32_t>&, std::vector<std::uint32_t>&);
template void CGraph::number_link_ends(std::span<const NodeId>, std::span<const NodeId>, std::vector<std::uint32_t>&,
                                       std::vector<std::uint32_t>&);
template void CGraph::number_link_ends(std::span<const std::int64_t>, std::span<const std::int64_t>,
                                       std::vector<std::uint32_t>&, std::vector<std::uint32_t>&);

}  // namespace routelace
