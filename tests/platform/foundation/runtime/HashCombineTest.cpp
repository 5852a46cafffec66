#include "platform/foundation/runtime/HashCombine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

namespace {

// The step in a constant expression, with a value worked out by hand (Python, modulo 2^64).
static_assert(hashCombine(0, 1) == 0xbbddcb5b9bc10e60ULL);

std::uint64_t combined(std::initializer_list<std::uint64_t> values) {
  std::uint64_t h = 0;
  for (std::uint64_t value : values)
    h = hashCombine(h, value);
  return h;
}

TEST(HashCombineTest, KeepsTheMurmurHash2CombineStep) {
  // Values computed outside this code base, so that a change of the step shows here and not as a silent change of
  // every stored record's hash.
  struct Case {
    std::initializer_list<std::uint64_t> values;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {{}, 0},
      {{0}, 0xe6546b64ULL},
      {{1}, 0xbbddcb5b9bc10e60ULL},
      {{1, 2}, 0x2ec71ff6f0486f3cULL},
      {{2, 1}, 0x22eb7962ec6d3ef4ULL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(combined(c.values), c.hash);
  EXPECT_EQ(hashCombine(~0ULL, ~0ULL), 0x2ac7511f80bd4e1aULL);
}

} // namespace
