// The common layer: the flat ID map that the node register and the link
// lookup are built on, and the interrupt the long calls poll.
#include "check.hpp"
#include "common/flat_id_map.hpp"
#include "common/interrupt.hpp"

namespace {

using routelace::FlatIdMap;

// Keys that share a bucket form one probe run; erasing from its middle must
// leave the later members findable (the backward shift).
void flat_id_map_keeps_probe_runs_whole() {
  FlatIdMap map;
  for (std::uint32_t k = 0; k < 1000; ++k) CHECK(map.insert(std::uint64_t{k} * 16, k) == k);
  CHECK(map.size() == 1000);
  CHECK(map.insert(16, 99) == 1);  // present: the first value stays
  for (std::uint32_t k = 0; k < 1000; k += 3) CHECK(map.erase(std::uint64_t{k} * 16));
  CHECK(!map.erase(0));
  for (std::uint32_t k = 0; k < 1000; ++k)
    CHECK(map.find(std::uint64_t{k} * 16) == (k % 3 == 0 ? FlatIdMap::kMissing : k));
  map.assign(16, 7);
  CHECK(map.find(16) == 7);
  CHECK(FlatIdMap{}.find(5) == FlatIdMap::kMissing);
}

bool always_stop() { return true; }

void interrupt_stops_once_asked() {
  routelace::Interrupt never;
  never.checkpoint();
  CHECK(!never.stop_requested());
  routelace::Interrupt asked(always_stop);
  CHECK_THROWS(routelace::Interrupted, asked.checkpoint());
  CHECK(asked.stop_requested());
  routelace::CheckpointCountdown countdown(&asked);
  bool stopped = false;
  try {
    for (std::uint32_t k = 0; k < routelace::CheckpointCountdown::kStride; ++k) countdown.tick();
  } catch (const routelace::Interrupted&) {
    stopped = true;
  }
  CHECK(stopped);
}

}  // namespace

int main() {
  flat_id_map_keeps_probe_runs_whole();
  interrupt_stops_once_asked();
  return routelace::check::report("common");
}
