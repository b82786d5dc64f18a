// A customization: one weight per link, turned into the weights of both
// slots of every arc of a topology so that upward-downward searches give exact
// shortest-route costs (Dibbelt, Strasser and Wagner's basic customization by
// lower triangles). A slot starts at the lightest link it stands for; the
// triangle (w, u, v) with w lowest then offers u -> w -> v for the arc (u, v).
// A partial update recomputes only the arcs whose triangles changed, in rank
// order, with the very sums a full customization forms, so it ends in the same
// weights bit for bit.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "cch/topology.hpp"
#include "common/interrupt.hpp"

namespace routelace::cch {

struct Metric {
  std::vector<double> link_weight;       // per link
  std::vector<std::int32_t> input_link;  // per slot: its lightest link (the first on ties), or -1
  std::vector<double> weight;            // per slot, customized

  // The weight of the slot's lightest link, +inf without one.
  double input(std::size_t slot) const {
    const std::int32_t link = input_link[slot];
    return link < 0 ? std::numeric_limits<double>::infinity() : link_weight[link];
  }
  std::size_t memory_bytes() const {
    return link_weight.capacity() * sizeof(double) + input_link.capacity() * sizeof(std::int32_t) +
           weight.capacity() * sizeof(double);
  }
  double up(std::int32_t arc) const { return weight[2 * static_cast<std::size_t>(arc)]; }
  double down(std::int32_t arc) const { return weight[2 * static_cast<std::size_t>(arc) + 1]; }
};

// The first link whose weight is negative or NaN, or -1.
std::int64_t first_bad_weight(std::span<const double> weights);

// A full customization for link weights (one per link, checked by the caller)
// on num_thread threads (independent subtrees of the elimination tree at once,
// then the ranks above them); the weights do not depend on num_thread.
Metric customize(const Topology& topology, std::span<const double> link_weights, std::int64_t num_thread,
                 Interrupt* interrupt);

// Sets the weights of `links` (link indices, checked by the caller; a link
// given twice takes its last weight) and brings the metric to what a full
// customization with the new weights gives. Time grows with the arcs whose
// weights change.
void update_links(const Topology& topology, Metric& metric, std::span<const std::int32_t> links,
                  std::span<const double> weights);

// Checks a metric that came from outside against its topology: sizes,
// weights non-negative and not NaN, input links in range and of their slot.
// Throws std::invalid_argument naming the first fault.
void validate_metric(const Topology& topology, const Metric& metric);

}  // namespace routelace::cch
