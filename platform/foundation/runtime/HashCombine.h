// hashCombine: folds one more value's hash into a running hash, for types whose hash is made of their parts' hashes.
//
//   std::uint64_t h = 0;
//   for (const auto& part : parts) h = hashCombine(h, part ? part->hash() : 0);
//
// The step is the 64-bit MurmurHash2 combine: the value is mixed on its own before it is folded in, so parts with
// small, similar hashes (numbers, enumerations) still spread over all bits, and the order of the parts counts.
// Hashes are stored nowhere, but they are stable from run to run and from build to build; the step must not change,
// or tests that pin known hashes fail. A pure function, usable in constant expressions.
#pragma once

#include <cstdint>

constexpr std::uint64_t hashCombine(std::uint64_t seed, std::uint64_t value) {
  constexpr std::uint64_t m = 0xc6a4a7935bd1e995ULL;
  value *= m;
  value ^= value >> 47;
  value *= m;
  return (seed ^ value) * m + 0xe6546b64ULL;
}
