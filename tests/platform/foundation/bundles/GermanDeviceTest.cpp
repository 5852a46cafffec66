// Runs as a device whose preferred language is de-DE (see DeviceSuite.cmake); the executable's folder is its main
// bundle, holding de and en tables with development region en.
#include "platform/foundation/bundles/NSBundle.h"
#include "platform/foundation/locale/NSLocale.h"
#include "tests/platform/foundation/bundles/BundleFixture.h"

#include <gtest/gtest.h>

namespace {

using testing_bundles::TemporaryBundle;
using testing_bundles::text;
using testing_bundles::texts;

TEST(GermanDeviceTest, TablesAnswerInGerman) {
  TemporaryBundle fixture;
  fixture.writeInfo({{"CFBundleDevelopmentRegion", "en"}});
  fixture.writeTable("en", "LocalizableNotifications", R"("More Looks" = "More Looks"; "Only English" = "English";)");
  fixture.writeTable("de", "LocalizableNotifications", R"("More Looks" = "Weitere Looks";)");
  fixture.writeTable("en", "EnglishOnly", R"("Title" = "Title in English";)");
  auto bundle = NSBundle::bundleWithPath(fixture.path());
  ASSERT_TRUE(bundle);
  EXPECT_EQ(texts(bundle->preferredLocalizations()), (std::vector<std::string>{"de", "en"}));
  const auto table = Str("LocalizableNotifications");
  EXPECT_EQ(text(bundle->localizedStringForKey("More Looks", nullptr, table)), "Weitere Looks");
  // The German table is the one used: a key only the English table has is missing.
  EXPECT_EQ(text(bundle->localizedStringForKey("Only English", nullptr, table)), "Only English");
  // A table that only the development region has is read from there.
  EXPECT_EQ(text(bundle->localizedStringForKey("Title", nullptr, Str("EnglishOnly"))), "Title in English");
}

TEST(GermanDeviceTest, RegionalTablesComeBeforeTheLanguageAlone) {
  TemporaryBundle fixture;
  fixture.writeTable("de", "Localizable", R"("Greeting" = "Hallo";)");
  fixture.writeTable("de_DE", "Localizable", R"("Greeting" = "Moin";)");
  fixture.writeTable("de-AT", "Localizable", R"("Greeting" = "Servus";)");
  auto bundle = NSBundle::bundleWithPath(fixture.path());
  EXPECT_EQ(texts(bundle->preferredLocalizations()), (std::vector<std::string>{"de_DE", "de"}));
  EXPECT_EQ(text(bundle->localizedStringForKey("Greeting", nullptr, nullptr)), "Moin");
}

TEST(GermanDeviceTest, LanguagesAndTheMainBundleComeFromTheDevice) {
  auto languages = NSLocale::preferredLanguages();
  ASSERT_EQ(languages->count(), 1u);
  EXPECT_EQ(describe(languages->objectAtIndex(0)), "de-DE");

  auto main = NSBundle::mainBundle();
  EXPECT_EQ(text(main->bundleIdentifier()), "com.corvane.tests.platform_bundles_de_tests");
  EXPECT_EQ(texts(main->preferredLocalizations()), (std::vector<std::string>{"de", "en"}));
  EXPECT_EQ(text(main->localizedStringForKey("Greeting", nullptr, nullptr)), "de");
}

} // namespace
