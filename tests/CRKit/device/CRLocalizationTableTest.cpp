// Tables of the default device. The bundles here hold only localizations that every language falls back to (the
// development region and Base), so the results do not depend on the environment's languages.
#include "CRKit/device/CRLocalizationTable.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "tests/platform/foundation/bundles/BundleFixture.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using testing_bundles::TemporaryBundle;
using testing_bundles::text;

class CRLocalizationTableTest : public ::testing::Test {
protected:
  void SetUp() override {
    fixture_.writeInfo({{"CFBundleDevelopmentRegion", "en"}});
    fixture_.writeTable("en", "LocalizableNotifications",
                        R"x("More Looks" = "Mehr Looks (test)"; "Same" = "Same"; "Empty" = "";)x");
    bundle_ = NSBundle::bundleWithPath(fixture_.path());
    ASSERT_TRUE(bundle_);
    table_ = CRLocalizationTable::initWithBundle(bundle_, "LocalizableNotifications");
  }
  TemporaryBundle fixture_;
  Ref<NSBundle> bundle_;
  Ref<CRLocalizationTable> table_;
};

TEST_F(CRLocalizationTableTest, LooksKeysUpWithTheKeyAsLastResort) {
  EXPECT_EQ(text(table_->localizedStringForKey("More Looks")), "Mehr Looks (test)");
  EXPECT_EQ(text((*table_)["More Looks"]), "Mehr Looks (test)");
  EXPECT_EQ(text(table_->objectForKeyedSubscript("More Looks")), "Mehr Looks (test)");
  EXPECT_EQ(text(table_->localizedStringForKey("Missing key")), "Missing key");
  EXPECT_EQ(text((*table_)["Missing key"]), "Missing key");
  EXPECT_EQ(text(table_->localizedStringForKey("Empty")), ""); // a stored empty text is a stored text
}

TEST_F(CRLocalizationTableTest, AFallbackValueAnswersForMissingKeysUnlessEmpty) {
  struct Case {
    std::string key;
    Ref<NSString> value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Missing", Str("Fallback"), "Fallback"},
      {"Missing", Str(""), "Missing"},
      {"Missing", nullptr, "Missing"},
      {"More Looks", Str("Fallback"), "Mehr Looks (test)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text(table_->localizedStringForKey(c.key, c.value)), c.expected) << c.key << " / " << describe(c.value);
  EXPECT_EQ(text(table_->localizedStringForKey("Missing", "Plain text fallback")), "Plain text fallback");
}

TEST_F(CRLocalizationTableTest, PresenceIsTrueForEveryStoredKeyAndOnlyThose) {
  EXPECT_TRUE(table_->containsLocalizationForKey("More Looks"));
  EXPECT_TRUE(table_->containsLocalizationForKey("Same")); // its text equals the key
  EXPECT_TRUE(table_->containsLocalizationForKey("Empty"));
  EXPECT_FALSE(table_->containsLocalizationForKey("Missing"));
  EXPECT_FALSE(table_->containsLocalizationForKey(""));
}

TEST_F(CRLocalizationTableTest, AMissingTableHasNoKeys) {
  auto missing = CRLocalizationTable::initWithBundle(bundle_, "NoSuchTable");
  for (const char* key : {"More Looks", "Same", "Anything"}) {
    EXPECT_EQ(text(missing->localizedStringForKey(key)), key);
    EXPECT_FALSE(missing->containsLocalizationForKey(key));
  }
  auto noBundle = CRLocalizationTable::initWithBundle(nullptr, "LocalizableNotifications");
  EXPECT_EQ(text(noBundle->localizedStringForKey("More Looks")), "More Looks");
  EXPECT_EQ(text(noBundle->localizedStringForKey("More Looks", "Fallback")), "Fallback");
  EXPECT_FALSE(noBundle->containsLocalizationForKey("More Looks"));
}

TEST_F(CRLocalizationTableTest, AMalformedTableHasNoKeys) {
  fixture_.writeTable("en", "Malformed", R"("More Looks" = "Mehr Looks")");
  auto malformed = CRLocalizationTable::initWithBundle(bundle_, "Malformed");
  OutputCapture errors;
  EXPECT_EQ(text(malformed->localizedStringForKey("More Looks")), "More Looks");
  EXPECT_FALSE(malformed->containsLocalizationForKey("More Looks"));
  const std::string report = errors.finish();
  EXPECT_NE(report.find(fixture_.path() + "/en.lproj/Malformed.strings"), std::string::npos) << report;
}

TEST_F(CRLocalizationTableTest, ExposesItsFieldsAndProtocol) {
  EXPECT_EQ(text(table_->tableName()), "LocalizableNotifications");
  EXPECT_EQ(table_->bundle(), bundle_);
  EXPECT_TRUE(table_->valueForKey("tableName")->isEqual(Str("LocalizableNotifications").get()));
  EXPECT_EQ(table_->valueForKey("bundle"), bundle_);
  EXPECT_TRUE(table_->conformsToProtocol("CRLocalizationTable"));
}

TEST_F(CRLocalizationTableTest, PresenceTestsRaceSafely) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i)
        if (!table_->containsLocalizationForKey("Same") || table_->containsLocalizationForKey("Missing"))
          ++wrong;
    });
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

} // namespace
