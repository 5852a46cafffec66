// This program links the kit the ordinary way, as a program built on the installed kit does: only the objects it
// references come out of the archive. The first error it makes must still carry its code's description.
#include "CRKit/errors/NSError+CRKit.h"
#include "KitCodeNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::vector<std::string> descriptionsAtStart;

TEST(CRErrorCodesOrdinaryLink, ErrorsCarryTheirCodeDescriptions) {
  ASSERT_EQ(descriptionsAtStart.size(), kKitCodeNames.size());
  for (std::size_t code = 0; code < kKitCodeNames.size(); ++code)
    EXPECT_EQ(descriptionsAtStart[code], kKitCodeNames[code]) << code;
}
} // namespace

int main(int argc, char** argv) {
  // Before anything else of the kit runs.
  for (std::size_t code = 0; code < kKitCodeNames.size(); ++code)
    descriptionsAtStart.push_back(describe(cr_errorCodeDescription(cr_errorWithCode(static_cast<std::int64_t>(code)))));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
