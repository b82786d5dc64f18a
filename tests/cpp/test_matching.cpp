// The matcher's chain decoding: with no price low enough to restart, it is
// the plain Viterbi decoding (checked against it on random trellises); with
// one, a chain that died comes back when it outscores the one that lived.
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "check.hpp"
#include "mapmatch/viterbi.hpp"
#include "matching/chain_decoding.hpp"

namespace {

const double kNever = -std::numeric_limits<double>::infinity();
const double kInfinity = std::numeric_limits<double>::infinity();

struct Trellis {
  std::vector<double> emission, log_trans;
  std::vector<std::int64_t> sizes;
};

struct Decoded {
  std::vector<std::int64_t> chosen;
  std::vector<std::uint8_t> connected;
  bool operator==(const Decoded&) const = default;
};

Decoded restarting(const Trellis& t, double penalty) {
  Decoded out{std::vector<std::int64_t>(t.sizes.size()), std::vector<std::uint8_t>(t.sizes.size())};
  routelace::matching::decode_chain(t.emission, t.sizes, t.log_trans, penalty, out.chosen, out.connected);
  return out;
}

Decoded plain(const Trellis& t) {
  Decoded out{std::vector<std::int64_t>(t.sizes.size()), std::vector<std::uint8_t>(t.sizes.size())};
  routelace::viterbi_path(t.emission, t.sizes, t.log_trans, out.chosen, out.connected);
  return out;
}

// Points of 1 to 4 candidates; a share of the moves impossible, so that
// candidates, and sometimes whole points, go unreached.
Trellis random_trellis(std::mt19937& rng) {
  std::uniform_int_distribution<int> points(1, 25), size(1, 4);
  std::uniform_real_distribution<double> score(-20.0, 0.0), chance(0.0, 1.0);
  Trellis t;
  const int count = points(rng);
  for (int k = 0; k < count; ++k) {
    t.sizes.push_back(size(rng));
    for (int c = 0; c < t.sizes.back(); ++c) t.emission.push_back(score(rng));
    if (k == 0) continue;
    for (std::int64_t cell = 0; cell < t.sizes[k - 1] * t.sizes[k]; ++cell)
      t.log_trans.push_back(chance(rng) < 0.45 ? kNever : score(rng));
  }
  return t;
}

void without_restarts_it_is_the_plain_decoding() {
  std::mt19937 rng(18);
  for (int trial = 0; trial < 500; ++trial) {
    const Trellis t = random_trellis(rng);
    CHECK(restarting(t, kInfinity) == plain(t));
  }
}

// Point 0 has one candidate (row 0); points 1 to 3 a near one (rows 1, 3,
// 5) that point 0 cannot reach and a far one (rows 2, 4, 6) that it can.
Trellis lost_chain() {
  return {{0.0, 0.0, -8.0, 0.0, -8.0, 0.0, -8.0},
          {kNever, 0.0, 0.0, kNever, kNever, 0.0, 0.0, kNever, kNever, 0.0},
          {1, 2, 2, 2}};
}

void a_lost_chain_comes_back_when_it_outscores_the_living_one() {
  // The far chain loses 24 over three points: more than a price of 10.
  const Decoded back = restarting(lost_chain(), 10.0);
  CHECK(back.chosen == std::vector<std::int64_t>{0, 1, 3, 5});
  CHECK(back.connected == std::vector<std::uint8_t>{1, 0, 1, 1});
  const Decoded stays = restarting(lost_chain(), 30.0);
  CHECK(stays.chosen == std::vector<std::int64_t>{0, 2, 4, 6});
  CHECK(stays.connected == std::vector<std::uint8_t>{1, 1, 1, 1});
}

}  // namespace

int main() {
  without_restarts_it_is_the_plain_decoding();
  a_lost_chain_comes_back_when_it_outscores_the_living_one();
  return routelace::check::report("matching");
}
