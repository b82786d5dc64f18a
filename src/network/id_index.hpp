// Dense node indices for 64-bit node IDs: the step of building a network
// that turns each link's source and target IDs into node indices, natively
// and in one pass, since it is most of the cost of loading a large network.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/types.hpp"

namespace routelace::network {

struct IndexedEndpoints {
  std::vector<std::int64_t> node_ids;  // position = node index
  std::vector<NodeIndex> tail, head;   // per row
};

// With node_ids given, each endpoint's position among them; without, the
// nodes in order of first appearance (a row's source before its target).
// Throws std::invalid_argument naming the first repeated node ID (by its
// position) or the first row whose endpoint is not among node_ids.
IndexedEndpoints index_endpoints(std::span<const std::int64_t> source, std::span<const std::int64_t> target,
                                 std::optional<std::span<const std::int64_t>> node_ids);

}  // namespace routelace::network
