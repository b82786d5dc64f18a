// Large arrays that a customization fills at once: asking the kernel for huge
// pages before the first touch turns thousands of page faults on a fresh
// metric into a few dozen, which on a road network of a few hundred thousand
// nodes was a sixth of a customization's time. Only a hint: where the kernel
// offers no huge pages, nothing changes.
#pragma once

#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace routelace::cch {

// Reserves room for `count` elements and asks for huge pages on the whole
// 2 MiB pages inside it; the elements are still to be written by the caller.
template <class T>
void reserve_huge(std::vector<T>& values, std::size_t count) {
  values.reserve(count);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  const auto begin = reinterpret_cast<std::uintptr_t>(values.data());
  const std::uintptr_t end = begin + count * sizeof(T);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1), last = end & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace routelace::cch
