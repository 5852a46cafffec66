// The kit's error codes must be registered by the time `main` starts, without any code of the program asking for
// them. This program has its own `main`, which takes the registry's contents before anything else runs.
#include "CRKit/errors/CRErrorCode.h"
#include "CRKit/errors/CRErrorCodesRegistry.h"
#include "platform/foundation/NSNumber.h"

#include <gtest/gtest.h>

namespace {
Ref<NSDictionary> mappingAtStart;

TEST(CRErrorCodesLoadTime, TheTwentyKitCodesAreRegisteredBeforeMain) {
  ASSERT_TRUE(mappingAtStart);
  for (std::int64_t code = 0; code < 20; ++code)
    EXPECT_EQ(describe(mappingAtStart->objectForKey(Num(code))), CRErrorCodeName(static_cast<CRErrorCode>(code)));
  EXPECT_EQ(describe(mappingAtStart->objectForKey(Num(2))), "CRErrorCodeFileNotFound");
}
} // namespace

int main(int argc, char** argv) {
  mappingAtStart = CRErrorCodesRegistry::sharedRegistry().mapping();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
