// The map-matching layer: the Viterbi decoding of a trace, a broken chain
// included, and its tie rule.
#include <cstdint>
#include <limits>
#include <vector>

#include "check.hpp"
#include "mapmatch/viterbi.hpp"

namespace {

const double kNever = -std::numeric_limits<double>::infinity();

struct Decoded {
  std::vector<std::int64_t> chosen;
  std::vector<std::uint8_t> connected;
};

Decoded decode(const std::vector<double>& emission, const std::vector<std::int64_t>& sizes,
               const std::vector<double>& log_trans) {
  Decoded out{std::vector<std::int64_t>(sizes.size()), std::vector<std::uint8_t>(sizes.size())};
  routelace::viterbi_path(emission, sizes, log_trans, out.chosen, out.connected);
  return out;
}

void the_transitions_outweigh_the_emissions() {
  // Point 1's better emission (row 0) cannot be reached cheaply.
  Decoded out = decode({0.0, -1.0, -0.1, -0.5}, {2, 2}, {-5.0, -0.1, -5.0, -5.0});
  CHECK(out.chosen == std::vector<std::int64_t>{0, 3});  // rows count across the whole trace
  CHECK(out.connected == std::vector<std::uint8_t>{1, 1});
}

void an_unreachable_point_starts_a_new_chain() {
  Decoded out = decode({0.0, -1.0, -2.0, 0.0}, {1, 1, 2}, {kNever, -1.0, -1.0});
  CHECK(out.connected == std::vector<std::uint8_t>{1, 0, 1});
  CHECK(out.chosen == std::vector<std::int64_t>{0, 1, 3});
}

void ties_go_to_the_lowest_row() {
  Decoded out = decode({-1.0, -1.0, -1.0}, {3}, {});
  CHECK(out.chosen == std::vector<std::int64_t>{0});
}

}  // namespace

int main() {
  the_transitions_outweigh_the_emissions();
  an_unreachable_point_starts_a_new_chain();
  ties_go_to_the_lowest_row();
  return routelace::check::report("mapmatch");
}
