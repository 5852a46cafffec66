// Runs as a device whose preferred language is de-DE; the executable's folder is its main bundle, holding de and
// en tables with development region en (DeviceSuite.cmake).
#include "CRKit/device/CRLocalizationTable.h"
#include "CRKit/device/NSLocale+CRKit.h"
#include "tests/CRKit/device/LogRecorder.h"
#include "tests/platform/foundation/bundles/BundleFixture.h"

#include <gtest/gtest.h>

namespace {

TEST(GermanDeviceLocalizationTest, TablesAnswerInTheUsersLanguage) {
  testing_bundles::TemporaryBundle fixture;
  fixture.writeInfo({{"CFBundleDevelopmentRegion", "en"}});
  fixture.writeTable("en", "LocalizableNotifications", R"("More Looks" = "More Looks";)");
  fixture.writeTable("de", "LocalizableNotifications", R"("More Looks" = "Weitere Looks";)");
  auto table =
      CRLocalizationTable::initWithBundle(NSBundle::bundleWithPath(fixture.path()), "LocalizableNotifications");
  EXPECT_EQ(describe((*table)["More Looks"]), "Weitere Looks");
  EXPECT_TRUE(table->containsLocalizationForKey("More Looks"));
}

TEST(GermanDeviceLocalizationTest, LocaleQueriesGiveTheFirstEntries) {
  testing_device::LogRecorder log;
  EXPECT_EQ(describe(cr_preferredLanguage()), "de-DE");
  EXPECT_EQ(describe(cr_currentAppLanguage()), "de");
  EXPECT_EQ(log.nullabilityWarnings(), 0);
}

} // namespace
