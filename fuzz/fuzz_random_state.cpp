// Arbitrary state texts loaded into the random source: the engine either takes the text's number or keeps its
// state, stays within 1 ... 2147483646, and every kind of draw still finishes.
#include "CRKit/runtime/CRRandom.h"
#include "platform/foundation/runtime/NSNumber.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto random = CRRandom::initWithSeed(12345);
  random->resetToState(CRRandomState::initWithState(Str(text)));
  const unsigned long long x = std::stoull(random->engineState()->engineState());
  if (x < 1 || x > 2147483646)
    std::abort();
  const double u = random->randomDouble();
  if (!(u >= 0 && u < 1))
    std::abort();
  random->randomUInt64();
  if (random->randomUnsignedIntegerBelow(7) >= 7)
    std::abort();
  const auto i = random->randomIntegerBetweenMin(-3, 3);
  if (i < -3 || i > 3)
    std::abort();
  if (random->randomUnsignedIntegerWithWeights(
          NSArray::arrayWithObjects({NSNumber::numberWithDouble(1), NSNumber::numberWithDouble(2)})) > 1)
    std::abort();
  return 0;
}
