// What the customizable hierarchy is built from: plain arrays of a directed
// network with dense node indices. The adapters from a routelace.Network and
// from the graph store fill it; nothing here knows where the arrays came from.
#pragma once

#include <cstdint>
#include <span>

namespace routelace::cch {

struct TopologyInput {
  std::int32_t node_count = 0;
  std::span<const std::int32_t> tail;  // per link, node index
  std::span<const std::int32_t> head;  // per link, node index
  std::span<const double> x;           // per node, or empty
  std::span<const double> y;           // per node, or empty
  std::span<const std::uint8_t> zone;  // per node (1: zone), or empty
};

}  // namespace routelace::cch
