// One FlatIdMap from ID to index; lookups prefetch a few rows ahead, since a
// large network's map does not fit the caches.
#include "network/id_index.hpp"

#include <limits>
#include <stdexcept>
#include <string>

#include "common/flat_id_map.hpp"

namespace routelace::network {

namespace {

constexpr std::size_t kPrefetchAhead = 8;

std::uint64_t key_of(std::int64_t id) { return static_cast<std::uint64_t>(id); }

}  // namespace

IndexedEndpoints index_endpoints(std::span<const std::int64_t> source, std::span<const std::int64_t> target,
                                 std::optional<std::span<const std::int64_t>> node_ids) {
  if (source.size() != target.size()) throw std::invalid_argument("source and target differ in length");
  if (source.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::invalid_argument("too many links");
  const std::size_t rows = source.size();
  IndexedEndpoints out;
  out.tail.resize(rows);
  out.head.resize(rows);
  FlatIdMap index;
  if (node_ids) {
    if (node_ids->size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      throw std::invalid_argument("too many nodes");
    std::vector<std::uint64_t> keys(node_ids->begin(), node_ids->end());
    const std::uint32_t repeated = index.insert_positions(keys);
    if (repeated != FlatIdMap::kMissing)
      throw std::invalid_argument("node ID " + std::to_string((*node_ids)[repeated]) + " of row " +
                                  std::to_string(repeated) + " appears twice");
    out.node_ids.assign(node_ids->begin(), node_ids->end());
    for (std::size_t r = 0; r < rows; ++r) {
      if (r + kPrefetchAhead < rows) {
        index.prefetch(key_of(source[r + kPrefetchAhead]));
        index.prefetch(key_of(target[r + kPrefetchAhead]));
      }
      const std::uint32_t tail = index.find(key_of(source[r]));
      const std::uint32_t head = index.find(key_of(target[r]));
      if (tail == FlatIdMap::kMissing || head == FlatIdMap::kMissing) {
        const bool bad_source = tail == FlatIdMap::kMissing;
        throw std::invalid_argument(std::string(bad_source ? "source " : "target ") +
                                    std::to_string(bad_source ? source[r] : target[r]) + " of row " +
                                    std::to_string(r) + " is not among the node IDs");
      }
      out.tail[r] = static_cast<NodeIndex>(tail);
      out.head[r] = static_cast<NodeIndex>(head);
    }
    return out;
  }
  for (std::size_t r = 0; r < rows; ++r) {
    for (int end = 0; end < 2; ++end) {
      const std::int64_t id = end == 0 ? source[r] : target[r];
      const auto next = static_cast<std::uint32_t>(out.node_ids.size());
      const std::uint32_t found = index.insert(key_of(id), next);
      if (found == next) out.node_ids.push_back(id);
      (end == 0 ? out.tail : out.head)[r] = static_cast<NodeIndex>(found);
    }
  }
  return out;
}

}  // namespace routelace::network
