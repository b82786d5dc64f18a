// The link-based methods: all-or-nothing, the method of successive averages,
// Frank-Wolfe and its conjugate (CFW) and bi-conjugate (BFW) variants after
// Mitradjieva and Lindberg (2013). Each iteration loads all-or-nothing under
// the current times, measures the current solution's gap from that load, and
// moves towards a direction built from it with an exact line search on the
// objective (MSA steps 1 / (k + 1) instead).
#pragma once

#include <memory>

#include "assignment/aon_load.hpp"
#include "assignment/solver.hpp"

namespace routelace::assignment {

enum class LinkMethod { aon, msa, fw, cfw, bfw };

std::unique_ptr<Solver> make_link_based_solver(const Problem& problem, LinkMethod method, std::size_t workers);

// The step in [0, 1] that minimises the objective from total flow `flow`
// along `direction` (total flows), where fixed_slope is the derivative of
// the objective's linear part along the direction: bisection on the
// objective's derivative, which rises monotonically along any line.
double exact_line_search(const LinkDelays& delays, std::span<const double> flow, std::span<const double> direction,
                         double fixed_slope);

}  // namespace routelace::assignment
