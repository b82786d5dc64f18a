// The k cheapest loop-free routes between two nodes of a network (Yen 1971):
// each new route leaves an earlier one at a spur node, by a search that may
// use neither the earlier routes' next links from the same root nor the
// root's nodes. Routes are sequences of links, so routes that differ only by
// a parallel link are distinct routes.
#pragma once

#include <cstdint>
#include <span>

#include "common/interrupt.hpp"
#include "network/network_queries.hpp"

namespace routelace::network {

// Up to k routes from origin to destination, cheapest first (equal costs in
// the order of their link rows); fewer when fewer exist, none when the
// destination is unreachable. origin == destination gives the one empty
// route of cost 0.
RouteSet k_cheapest_routes(const NetworkSnapshot& network, std::span<const double> weight, NodeIndex origin,
                           NodeIndex destination, std::int64_t k, Interrupt& interrupt);

}  // namespace routelace::network
