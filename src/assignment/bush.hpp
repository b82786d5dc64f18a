// The origin-based method: Dial's Algorithm B (2006). Every origin of every
// class keeps a bush, an acyclic subnetwork rooted at the origin that carries
// all of its demand, with the origin's own flow on each bush link. Within a
// bush, flow moves from the longest used path to the shortest path into each
// node (a Newton step on the two segments after they diverge), and between
// visits the bush drops unused links and gains links that shorten its
// longest paths. It converges to very small gaps and keeps the flows of each
// origin on an acyclic set of routes.
#pragma once

#include <memory>

#include "assignment/solver.hpp"

namespace routelace::assignment {

// The bush method of the problem. Its sweeps run on the calling thread (a
// flow shift changes the times every later bush sees); the all-or-nothing
// loads that measure each iteration's gap use `workers` threads. The problem
// must have no select-link set (a bush keeps flows by origin, not by route).
std::unique_ptr<Solver> make_bush_solver(const Problem& problem, std::size_t workers);

}  // namespace routelace::assignment
