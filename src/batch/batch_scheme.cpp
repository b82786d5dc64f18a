/*
 * Turns a requested thread count into a worker count capped by the hardware, under two rules that
 * differ for negative requests.
 */
#include "batch/batch_scheme.hpp"

namespace routelace {

std::size_t hardware_threads() {
  unsigned reported = std::thread::hardware_concurrency();
  return reported == 0 ? 1 : reported;
}

std::size_t clamped_worker_count(std::int64_t num_thread) {
  auto hardware = static_cast<std::int64_t>(hardware_threads());
  std::int64_t workers = num_thread < hardware ? num_thread : hardware;
  return workers < 1 ? 1 : static_cast<std::size_t>(workers);
}

std::size_t worker_count(std::int64_t num_thread) {
  if (num_thread == 0) return 1;
  std::size_t hardware = hardware_threads();
  // The unsigned conversion wraps a negative request to a huge value, so -1 fails the comparison
  // below and yields hardware.
  auto wanted = static_cast<std::uint64_t>(num_thread);
  return hardware >= wanted ? static_cast<std::size_t>(wanted) : hardware;
}

}  // namespace routelace
