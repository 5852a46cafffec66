// Runs as a device whose preferred language is fr-FR (see DeviceSuite.cmake); the executable's folder is its main
// bundle, holding de and en tables with development region en.
#include "platform/foundation/bundles/NSBundle.h"
#include "tests/platform/foundation/bundles/BundleFixture.h"

#include <gtest/gtest.h>

namespace {

using testing_bundles::TemporaryBundle;
using testing_bundles::text;

// French is preferred, but the bundle has only de and en tables, so the lookup falls to the
// development region en named in Info.plist. A key missing from that table comes back as the key
// itself, because no value is passed.
TEST(FrenchDeviceTest, ABundleWithoutFrenchAnswersInItsDevelopmentRegion) {
  TemporaryBundle fixture;
  fixture.writeInfo({{"CFBundleDevelopmentRegion", "en"}});
  fixture.writeTable("en", "LocalizableNotifications", R"("More Looks" = "More looks, in English";)");
  fixture.writeTable("de", "LocalizableNotifications", R"("More Looks" = "Weitere Looks";)");
  auto bundle = NSBundle::bundleWithPath(fixture.path());
  ASSERT_TRUE(bundle);
  EXPECT_EQ(text(bundle->localizedStringForKey("More Looks", nullptr, Str("LocalizableNotifications"))),
            "More looks, in English");
  EXPECT_EQ(text(bundle->localizedStringForKey("Missing", nullptr, Str("LocalizableNotifications"))), "Missing");
}

// Without Info.plist there is no development region, and fr matches none of the tables, so the
// preferred list is empty and the key is returned. Adding a Base table makes Base answer, since
// Base is a fallback for every language.
TEST(FrenchDeviceTest, WithoutAMatchOrDevelopmentRegionOnlyBaseAnswers) {
  TemporaryBundle fixture;
  fixture.writeTable("de", "Localizable", R"("Greeting" = "Hallo";)");
  auto bundle = NSBundle::bundleWithPath(fixture.path());
  EXPECT_EQ(bundle->preferredLocalizations()->count(), 0u);
  EXPECT_EQ(text(bundle->localizedStringForKey("Greeting", nullptr, nullptr)), "Greeting");

  TemporaryBundle withBase;
  withBase.writeTable("de", "Localizable", R"("Greeting" = "Hallo";)");
  withBase.writeTable("Base", "Localizable", R"("Greeting" = "Hello from Base";)");
  EXPECT_EQ(text(NSBundle::bundleWithPath(withBase.path())->localizedStringForKey("Greeting", nullptr, nullptr)),
            "Hello from Base");
}

// The main bundle's Greeting value in each table is the table's own language, so the answer "en"
// shows that the development region's table was used.
TEST(FrenchDeviceTest, TheMainBundleFallsBackToItsDevelopmentRegion) {
  auto main = NSBundle::mainBundle();
  EXPECT_EQ(main->preferredLocalizations()->count(), 1u);
  EXPECT_EQ(describe(main->preferredLocalizations()->objectAtIndex(0)), "en");
  EXPECT_EQ(text(main->localizedStringForKey("Greeting", nullptr, nullptr)), "en");
}

} // namespace
