// Runs as a device with an empty list of preferred languages; the executable's folder is its main bundle, which
// has neither localizations nor a development region (DeviceSuite.cmake).
#include "CRKit/device/NSLocale+CRKit.h"
#include "tests/CRKit/device/LogRecorder.h"

#include <gtest/gtest.h>

namespace {

TEST(NoLanguagesDeviceTest, EmptyListsGiveAbsentWithTheWarning) {
  testing_device::LogRecorder log;
  EXPECT_EQ(cr_preferredLanguage(), nullptr);
  EXPECT_EQ(log.nullabilityWarnings(), 1);
  EXPECT_EQ(cr_currentAppLanguage(), nullptr);
  EXPECT_EQ(log.nullabilityWarnings(), 2);
  EXPECT_EQ(log.records().size(), 2u);
}

} // namespace
