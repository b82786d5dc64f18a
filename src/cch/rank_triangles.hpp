// The inner step of a customization: the lower triangles of one rank, for a
// range of its lower neighbours, into an output of the caller's choice.
// Internal to the customization.
#pragma once

#include <algorithm>
#include <cstdint>

#include "cch/topology.hpp"

namespace routelace::cch {

// Marks each higher neighbour of u with its arc, for offer_triangles.
inline void mark_higher(const Topology& topology, std::int32_t u, std::int32_t* slot_of) {
  for (std::int32_t k = topology.up_begin[u]; k < topology.up_begin[u + 1]; ++k) slot_of[topology.up_head[k]] = k;
}

// Offers the arcs of u the triangles (w, u, x) of its lower neighbours
// down_begin[u] + first .. + last: out[2 * (k - base)] for the upward slot of
// arc k and the next entry for the downward one. The arcs read belong to
// lower ranks, so they are final, and `slot_of` (from mark_higher) finds
// every x, since the higher neighbours of w above u are, by chordality,
// higher neighbours of u.
inline void offer_triangles(const Topology& topology, const double* weight, std::int32_t u, std::int32_t first,
                            std::int32_t last, const std::int32_t* slot_of, double* out, std::int32_t base) {
  const std::int32_t* up_begin = topology.up_begin.data();
  const std::int32_t* up_head = topology.up_head.data();
  const std::int32_t begin = topology.down_begin[u];
  for (std::int32_t d = begin + first; d < begin + last; ++d) {
    const std::int32_t w = topology.down_tail[d], lower = topology.down_arc[d];
    const double u_to_w = weight[2 * lower + 1], w_to_u = weight[2 * lower];
    // Arcs of w after (w, u) lead to ranks above u.
    for (std::int32_t i = lower + 1; i < up_begin[w + 1]; ++i) {
      const std::int32_t k = slot_of[up_head[i]] - base;
      out[2 * k] = std::min(out[2 * k], u_to_w + weight[2 * i]);
      out[2 * k + 1] = std::min(out[2 * k + 1], weight[2 * i + 1] + w_to_u);
    }
  }
}

}  // namespace routelace::cch
