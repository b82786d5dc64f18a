// Buffers of a bulk load: large, written once, in order.
#pragma once

#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace routelace {

// Room for `total` entries in all. The buffers of a bulk load are large
// and written once: taking the room a page at a time costs about as much
// CPU as the writes, so on Linux the part not yet written is offered large
// pages. Only the page size changes; what is resident stays what is written.
template <class T>
inline void reserve_large(std::vector<T>& buffer, std::size_t total) {
  buffer.reserve(total);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  auto begin = reinterpret_cast<std::uintptr_t>(buffer.data() + buffer.size());
  auto end = reinterpret_cast<std::uintptr_t>(buffer.data() + buffer.capacity());
  std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  std::uintptr_t last = end & ~(kLargePage - 1);
  // Advice only: a kernel that declines it leaves small pages.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace routelace
