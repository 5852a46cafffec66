// The kit's error codes must be registered by the time `main` starts, without any code of the program asking for
// them. This program has its own `main`, which takes the registry's contents before anything else runs.
#include "CRKit/errors/CRErrorCode.h"
#include "CRKit/errors/CRErrorCodesRegistry.h"
#include "platform/foundation/runtime/NSNumber.h"

#include <gtest/gtest.h>

#include "KitCodeNames.h"

namespace {
Ref<NSDictionary> mappingAtStart;

TEST(CRErrorCodesLoadTime, TheTwentyKitCodesAreRegisteredBeforeMain) {
  ASSERT_TRUE(mappingAtStart);
  EXPECT_EQ(mappingAtStart->count(), kKitCodeNames.size());
  for (std::size_t code = 0; code < kKitCodeNames.size(); ++code) {
    EXPECT_EQ(describe(mappingAtStart->objectForKey(Num(static_cast<std::int64_t>(code)))), kKitCodeNames[code]);
    EXPECT_STREQ(CRErrorCodeName(static_cast<CRErrorCode>(code)), kKitCodeNames[code]);
  }
}
} // namespace

int main(int argc, char** argv) {
  mappingAtStart = CRErrorCodesRegistry::sharedRegistry().mapping();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
