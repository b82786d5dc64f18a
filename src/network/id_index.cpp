// Node IDs to indices: a table indexed by ID where the IDs are dense, one
// FlatIdMap otherwise; its lookups prefetch a few rows ahead, since a large
// network's map does not fit the caches.
#include "network/id_index.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/flat_id_map.hpp"

namespace routelace::network {

namespace {

constexpr std::size_t kPrefetchAhead = 8;
// IDs within a span of at most this many times the count of IDs (OSM
// extracts renumbered, DIMACS files, IDs with an offset) are looked up in a
// table indexed by ID minus the smallest, which reads one entry per lookup
// where the hash map probes.
constexpr std::uint64_t kDenseSpanFactor = 2;

std::uint64_t key_of(std::int64_t id) { return static_cast<std::uint64_t>(id); }

// The FlatIdMap operations index_endpoints uses, over IDs in [low, low + span).
class DenseIdTable {
 public:
  static constexpr std::uint32_t kMissing = FlatIdMap::kMissing;

  DenseIdTable(std::uint64_t low, std::uint64_t span) : low_(low), slots_(span, kMissing) {}

  std::uint32_t find(std::uint64_t key) const {
    const std::uint64_t at = key - low_;
    return at < slots_.size() ? slots_[at] : kMissing;
  }
  std::uint32_t insert(std::uint64_t key, std::uint32_t value) {
    std::uint32_t& slot = slots_[key - low_];
    if (slot == kMissing) slot = value;
    return slot;
  }
  // The first position whose key was there before, or kMissing.
  std::uint32_t insert_positions(const std::vector<std::uint64_t>& keys) {
    std::uint32_t repeated = kMissing;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto position = static_cast<std::uint32_t>(i);
      if (insert(keys[i], position) != position && repeated == kMissing) repeated = position;
    }
    return repeated;
  }
  void prefetch(std::uint64_t) const {}

 private:
  std::uint64_t low_;
  std::vector<std::uint32_t> slots_;
};

// The span [low, low + span) of ids when it is at most kDenseSpanFactor
// times `count` wide; nullopt otherwise.
struct IdSpan {
  std::uint64_t low, span;
};
std::optional<IdSpan> dense_span(std::span<const std::int64_t> a, std::span<const std::int64_t> b, std::size_t count) {
  if (a.empty() && b.empty()) return std::nullopt;
  std::int64_t low = a.empty() ? b.front() : a.front(), high = low;
  for (std::int64_t id : a) low = std::min(low, id), high = std::max(high, id);
  for (std::int64_t id : b) low = std::min(low, id), high = std::max(high, id);
  // Unsigned: the difference of any two int64 values fits.
  const std::uint64_t width = key_of(high) - key_of(low);
  if (width >= kDenseSpanFactor * std::max<std::size_t>(count, 1)) return std::nullopt;
  return IdSpan{key_of(low), width + 1};
}

template <class Map>
IndexedEndpoints index_with(Map& index, std::span<const std::int64_t> source, std::span<const std::int64_t> target,
                            std::optional<std::span<const std::int64_t>> node_ids) {
  const std::size_t rows = source.size();
  IndexedEndpoints out;
  out.tail.resize(rows);
  out.head.resize(rows);
  if (node_ids) {
    std::vector<std::uint64_t> keys(node_ids->begin(), node_ids->end());
    const std::uint32_t repeated = index.insert_positions(keys);
    if (repeated != Map::kMissing)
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
      if (tail == Map::kMissing || head == Map::kMissing) {
        const bool bad_source = tail == Map::kMissing;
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

}  // namespace

IndexedEndpoints index_endpoints(std::span<const std::int64_t> source, std::span<const std::int64_t> target,
                                 std::optional<std::span<const std::int64_t>> node_ids) {
  if (source.size() != target.size()) throw std::invalid_argument("source and target differ in length");
  if (source.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::invalid_argument("too many links");
  if (node_ids && node_ids->size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::invalid_argument("too many nodes");
  // With node_ids, every endpoint must be among them, so their span decides;
  // without, the endpoints are the nodes.
  const std::optional<IdSpan> dense =
      node_ids ? dense_span(*node_ids, {}, node_ids->size()) : dense_span(source, target, 2 * source.size());
  if (dense) {
    DenseIdTable table(dense->low, dense->span);
    return index_with(table, source, target, node_ids);
  }
  FlatIdMap index;
  return index_with(index, source, target, node_ids);
}

}  // namespace routelace::network
