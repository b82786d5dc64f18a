// One cut of nested dissection: a connected piece as a local CSR graph with
// coordinates, split by the best of four inertial-flow cuts into a node
// separator and the rest. Internal to the dissection order.
#pragma once

#include <cstdint>
#include <vector>

namespace routelace::cch {

struct Piece {
  std::vector<std::int32_t> begin;      // local node count + 1
  std::vector<std::int32_t> neighbour;  // local indices, sorted per node
  std::vector<double> x, y;             // per local node
  std::vector<std::int32_t> tie;        // per local node: a global index, to break projection ties
  std::int32_t size() const { return static_cast<std::int32_t>(begin.size()) - 1; }
};

// Flags (1) the separator's local nodes; removing them disconnects the
// piece's first quarter along the chosen direction from its last quarter.
// The piece must be connected and hold at least two nodes.
std::vector<std::uint8_t> inertial_separator(const Piece& piece);

}  // namespace routelace::cch
