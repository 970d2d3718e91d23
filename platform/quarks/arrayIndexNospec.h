// A caller's number that selects an array element is checked against the
// array's size first; the processor may still run ahead past a check it
// predicted wrongly and load from wherever the unchecked number points,
// leaving a trace in its caches that another process can time. After the
// check, every such number goes through arrayIndexNospec: the number itself
// when it is below the size, else 0, computed without a branch, so the
// speculative path loads from inside the array too.
//
// The mask is all ones when index < size and 0 otherwise: for index and size
// below 2^63, index | (size - 1 - index) has its top bit clear exactly when
// index <= size - 1 (both parts non-negative), and an arithmetic shift of its
// inverse spreads that bit over the word. The empty asm makes the index opaque
// to the compiler, which would otherwise know it from the check before and
// could fold the mask into a compare and branch of its own.
#pragma once

#include <stdint.h>

namespace vorlan_driver {
namespace nKIVAPAL000 {

inline uint64_t arrayIndexMaskNospec(uint64_t index, uint64_t size) {
  __asm__("" : "+r"(index));
  return static_cast<uint64_t>(~static_cast<int64_t>(index | (size - 1u - index)) >> 63);
}

// index when index < size, else 0 (also for size 0), for every unsigned width
// a request carries. Sizes are those of arrays, below 2^63; numbers from 2^63
// up are out of every array and give 0.
template <typename Index>
inline Index arrayIndexNospec(Index index, uint64_t size) {
  static_assert(static_cast<Index>(-1) > 0, "an unsigned index");
  static_assert(sizeof(Index) <= sizeof(uint64_t), "at most 64 bits");
  const uint64_t wide = index;
  return static_cast<Index>(wide & arrayIndexMaskNospec(wide, size));
}

}  // namespace nKIVAPAL000
}  // namespace vorlan_driver
