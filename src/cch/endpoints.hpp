// Where a query enters and leaves a customized hierarchy. An ordinary start is
// its own seed; a zone start is labelled over zone links by a small search
// that may also leave the zones flagged expandable (the zone starts of a cost
// matrix), and the ordinary nodes it reaches become the seeds. A zone end is
// entered through the tails of its links, each term with that link's weight.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cch/metric.hpp"
#include "cch/topology.hpp"

namespace routelace::cch {

struct ChainLabel {
  std::int32_t node;
  double cost;
  std::int32_t parent;  // entry of the chain, -1 for the start
  std::int32_t link;    // the link from the parent, -1 for the start
};

struct StartLabels {
  std::int32_t start = -1;
  std::vector<ChainLabel> chain;  // the start first; ordinary entries are the seeds
  double chain_cost(std::int32_t node) const;
  std::int32_t entry_of(std::int32_t node) const;
};

StartLabels start_labels(const Topology& topology, const Metric& metric, std::int32_t start,
                         std::span<const std::uint8_t> expandable);

struct EndTerm {
  std::int32_t tail;  // node index
  double weight;
  std::int32_t link;
};

// The terms of a zone end: its links but those from the end itself.
std::vector<EndTerm> zone_end_terms(const Topology& topology, const Metric& metric, std::int32_t end);

// The links from the start to a chain entry, in route order.
std::vector<std::int32_t> chain_links(const StartLabels& labels, std::int32_t entry);

}  // namespace routelace::cch
