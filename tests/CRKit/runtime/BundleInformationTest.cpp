/*
 * Checks how the kit reads version, build number, name and identifier from bundles. The
 * platform-bundle functions such as cr_shortVersionString always read the standard Info.plist
 * keys. CRBundle's methods instead read keys that CRBundleInfoPlistKeys lets callers reassign.
 * Fixtures write a hand-made Info.plist into temporary bundles, and a WarningCounter on the shared
 * logger counts the absent-value warnings each step must produce. TearDown restores the assignable
 * keys so that each test starts from the platform values. Resource-path lookup and extension
 * splitting are checked as well.
 */
#include "CRKit/diagnostics/logging/CRLogger.h"
#include "CRKit/errors/CRNullability.h"
#include "CRKit/runtime/CRBundle.h"
#include "CRKit/runtime/NSBundle+CRKit.h"
#include "CRKit/runtime/internal/PathExtension.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "tests/platform/foundation/bundles/BundleFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_bundles::TemporaryBundle;
using testing_bundles::text;

// Counts the kit's absent-value warnings that reach the shared logger while it is registered.
class WarningCounter : public CRLoggerTarget {
public:
  void outputString(std::string_view message, const char* file, std::int32_t line, std::uint64_t logLevel,
                    std::string_view category) override {
    std::lock_guard guard(lock_);
    if (message == CRNullabilityWarningMessage && std::string_view(file) == "CRNullability" && line == 17 &&
        logLevel == CRLogLevelError && category == "CRKit")
      ++warnings_;
    else
      ++others_;
  }
  // Returns the warnings counted since the last call and resets that count to zero, so each case
  // sees only its own warnings.
  int take() {
    std::lock_guard guard(lock_);
    EXPECT_EQ(others_, 0);
    return std::exchange(warnings_, 0);
  }

private:
  // Guards both counts, so logging and take() may run on different threads.
  std::mutex lock_;
  int warnings_ = 0;
  int others_ = 0;
};

// An Info.plist written by hand, so that values of other types than text can be stored.
std::string infoPlist(const std::string& entries) {
  // The entries are spliced between the dict tags, so they must already be well-formed key/value
  // pairs.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>)" +
         entries + "</dict></plist>\n";
}

class BundleInformationTest : public ::testing::Test {
protected:
  // Registered at debug level, so the error-level warnings are let through to the counter.
  void SetUp() override { CRLogger::sharedLogger().registerTarget(warnings, CRLogLevelDebug); }
  // Restores the keys that the redirect and thread tests assign. Without this, later tests in the
  // same process would read the redirected keys.
  void TearDown() override {
    CRLogger::sharedLogger().unregisterTarget(warnings);
    CRBundleInfoPlistKeys::setBuildNumberKey(kCFBundleVersionKey);
    CRBundleInfoPlistKeys::setBundleNameKey(kCFBundleNameKey);
    CRBundleInfoPlistKeys::setBundleIdentifierKey(kCFBundleIdentifierKey);
  }
  // Each fixture is kept until the test object is destroyed, because the returned bundle refers to
  // the fixture's directory on disk.
  Ref<NSBundle> bundleWithInfo(const std::string& entries) {
    fixtures.push_back(std::make_unique<TemporaryBundle>());
    fixtures.back()->write("Info.plist", infoPlist(entries));
    return NSBundle::bundleWithPath(fixtures.back()->path());
  }

  Ref<WarningCounter> warnings = std::make_shared<WarningCounter>();
  std::vector<std::unique_ptr<TemporaryBundle>> fixtures;
};

// Also holds the CRBuild and CRName entries, which the redirect test later points the assignable
// keys at.
const char* const kCompleteInfo = "<key>CFBundleShortVersionString</key><string>2.4.1</string>"
                                  "<key>CFBundleVersion</key><string>812</string>"
                                  "<key>CFBundleName</key><string>Kiv</string>"
                                  "<key>CFBundleIdentifier</key><string>com.example.kiv</string>"
                                  "<key>CRBuild</key><string>build-77</string>"
                                  "<key>CRName</key><string>Other Name</string>";

// Each of the three texts that is missing or not a string gives nullptr and exactly one warning.
// An empty string counts as present and gives no warning.
TEST_F(BundleInformationTest, PlatformBundleTextsReadFixedKeysAndWarnOnlyForMissingOrNonTextValues) {
  struct Case {
    const char* what;
    std::string info;
    std::string version, build, name; // "(null)" for none
    int warnings;
  };
  const Case cases[] = {
      {"all present", kCompleteInfo, "2.4.1", "812", "Kiv", 0},
      {"none present", "<key>CFBundleIdentifier</key><string>x</string>", "(null)", "(null)", "(null)", 3},
      {"numbers, not texts",
       "<key>CFBundleShortVersionString</key><real>2.5</real><key>CFBundleVersion</key><integer>812</integer>"
       "<key>CFBundleName</key><true/>",
       "(null)", "(null)", "(null)", 3},
      {"only the version", "<key>CFBundleShortVersionString</key><string>1.0</string>", "1.0", "(null)", "(null)", 2},
      {"empty texts count as present",
       "<key>CFBundleShortVersionString</key><string></string><key>CFBundleVersion</key><string></string>"
       "<key>CFBundleName</key><string></string>",
       "", "", "", 0},
  };
  for (const Case& c : cases) {
    Ref<NSBundle> bundle = bundleWithInfo(c.info);
    ASSERT_TRUE(bundle) << c.what;
    EXPECT_EQ(text(cr_shortVersionString(bundle)), c.version) << c.what;
    EXPECT_EQ(text(cr_buildNumberString(bundle)), c.build) << c.what;
    EXPECT_EQ(text(cr_bundleName(bundle)), c.name) << c.what;
    EXPECT_EQ(warnings->take(), c.warnings) << c.what;
  }
}

// With no bundle, each of the three platform accessors warns once.
TEST_F(BundleInformationTest, AbsentPlatformBundleGivesNoneWithWarnings) {
  EXPECT_EQ(cr_shortVersionString(nullptr), nullptr);
  EXPECT_EQ(cr_buildNumberString(nullptr), nullptr);
  EXPECT_EQ(cr_bundleName(nullptr), nullptr);
  EXPECT_EQ(warnings->take(), 3);
  EXPECT_EQ(cr_asCRBundle(nullptr), nullptr);
}

// The version key is a fixed constant. The other three keys are read through accessors that have
// setters.
TEST_F(BundleInformationTest, ChangeableKeysStartAtPlatformValues) {
  EXPECT_STREQ(CRBundleInfoPlistKeys::versionStringKey, "CFBundleShortVersionString");
  EXPECT_EQ(CRBundleInfoPlistKeys::buildNumberKey(), "CFBundleVersion");
  EXPECT_EQ(CRBundleInfoPlistKeys::bundleNameKey(), "CFBundleName");
  EXPECT_EQ(CRBundleInfoPlistKeys::bundleIdentifierKey(), "CFBundleIdentifier");
}

// cr_asCRBundle wraps the platform bundle. After setBuildNumberKey("CRBuild") the wrapper reads
// "build-77", while cr_buildNumberString still reads CFBundleVersion and gives "812".
TEST_F(BundleInformationTest, AssignedKeysRedirectCRBundleButNotThePlatformBundleTexts) {
  Ref<NSBundle> platform = bundleWithInfo(kCompleteInfo);
  auto bundle = cr_asCRBundle(platform);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(text(bundle->buildNumber()), "812");
  EXPECT_EQ(text(bundle->bundleName()), "Kiv");
  EXPECT_EQ(text(bundle->bundleIdentifier()), "com.example.kiv");

  CRBundleInfoPlistKeys::setBuildNumberKey("CRBuild");
  EXPECT_EQ(CRBundleInfoPlistKeys::buildNumberKey(), "CRBuild");
  EXPECT_EQ(text(bundle->buildNumber()), "build-77");
  EXPECT_EQ(text(cr_buildNumberString(platform)), "812");
  EXPECT_EQ(text(bundle->bundleName()), "Kiv");

  CRBundleInfoPlistKeys::setBundleNameKey("CRName");
  EXPECT_EQ(text(bundle->bundleName()), "Other Name");
  EXPECT_EQ(text(cr_bundleName(platform)), "Kiv");
  // The version key is not changeable: both styles keep reading the short version string.
  EXPECT_EQ(text(bundle->version()), "2.4.1");
  EXPECT_EQ(text(cr_shortVersionString(platform)), "2.4.1");

  // A key missing from the plist gives nullptr and exactly one warning. The reads before it must
  // have produced none.
  CRBundleInfoPlistKeys::setBuildNumberKey("NoSuchKey");
  EXPECT_EQ(bundle->buildNumber(), nullptr);
  EXPECT_EQ(warnings->take(), 1);
}

// A conforming type of the application's own, answering from a fixed table.
class TableBundle : public CRBundle {
public:
  explicit TableBundle(std::map<std::string, Id> values) : values_(std::move(values)) {}
  Ref<NSString> bundleIdentifier() const override { return Str("com.example.table"); }
  // A key not in the table gives nullptr. The inherited text accessors treat that as absent and
  // warn.
  Id objectForInfoDictionaryKey(std::string_view key) const override {
    auto found = values_.find(std::string(key));
    return found == values_.end() ? nullptr : found->second;
  }

private:
  std::map<std::string, Id> values_;
};

// Non-string values count as absent: version 3 and name true each give nullptr and a warning,
// while the string "9" is returned. The empty table warns once for each of the three texts.
TEST_F(BundleInformationTest, CRBundleGivesNoneWithWarningForMissingOrNonTextValues) {
  TableBundle bundle({{"CFBundleShortVersionString", NSNumber::numberWithInt(3)},
                      {"CFBundleVersion", Str("9")},
                      {"CFBundleName", NSNumber::numberWithBool(true)}});
  EXPECT_EQ(bundle.version(), nullptr);
  EXPECT_EQ(text(bundle.buildNumber()), "9");
  EXPECT_EQ(bundle.bundleName(), nullptr);
  EXPECT_EQ(warnings->take(), 2);
  TableBundle empty({});
  EXPECT_EQ(empty.version(), nullptr);
  EXPECT_EQ(empty.buildNumber(), nullptr);
  EXPECT_EQ(empty.bundleName(), nullptr);
  EXPECT_EQ(warnings->take(), 3);
}

// Assigning a key while other threads read it must hand every reader one whole key, old or new; ThreadSanitizer
// reports the race if the keys are not guarded.
TEST_F(BundleInformationTest, AssigningKeysWhileOthersReadGivesWholeKeys) {
  // Both keys exist in the table, so every read must give "old" or "new". The second key is long
  // enough that copying it needs heap storage in common standard libraries, which makes a torn
  // copy visible.
  auto bundle = std::make_shared<TableBundle>(std::map<std::string, Id>{
      {"CFBundleVersion", Str("old")}, {"CRBuildNumberWithALongNameBeyondSmallStrings", Str("new")}});
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      // Each pass checks the key text and also the value read through it. Any null or other value
      // is counted as unexpected.
      while (!stop.load()) {
        const std::string key = CRBundleInfoPlistKeys::buildNumberKey();
        if (key != "CFBundleVersion" && key != "CRBuildNumberWithALongNameBeyondSmallStrings")
          unexpected.fetch_add(1);
        const Ref<NSString> value = bundle->buildNumber();
        if (!value || (value->string() != "old" && value->string() != "new"))
          unexpected.fetch_add(1);
      }
    });
  // The assignments alternate between the two keys. The last one, i = 1999, is odd, so the
  // platform key is set again before the readers stop.
  for (int i = 0; i < 2000; ++i)
    CRBundleInfoPlistKeys::setBuildNumberKey(i % 2 ? "CFBundleVersion"
                                                   : "CRBuildNumberWithALongNameBeyondSmallStrings");
  stop.store(true);
  for (auto& reader : readers)
    reader.join();
  EXPECT_EQ(unexpected.load(), 0);
}

// Splits at the last dot of the last component. A leading dot (".profile") or a trailing dot
// ("notes.") gives no extension, and a dot in a directory name is ignored. A trailing slash is
// dropped first, so "images/logo.png/" gives "images/logo" and "png".
TEST(PathExtensionTest, SplitsTheLastExtensionOfTheLastComponent) {
  struct Case {
    const char* path;
    const char* name;
    const char* type;
  };
  const Case cases[] = {
      {"logo.png", "logo", "png"},
      {"archive.tar.gz", "archive.tar", "gz"},
      {"README", "README", ""},
      {".profile", ".profile", ""},
      {"notes.", "notes.", ""},
      {"dir.d/file", "dir.d/file", ""},
      {"images/logo.png", "images/logo", "png"},
      {"images/logo.png/", "images/logo", "png"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const auto [name, type] = detail::splitPathExtension(c.path);
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(type, c.type) << c.path;
  }
}

// cr_pathForResource takes a full file name and splits it as above, so "archive.tar.gz" is looked
// up as "archive.tar" with type "gz". A nested name must match the platform lookup given the same
// name and type. A wrong extension, a missing file or a null bundle gives nullptr.
TEST(PathForResourceTest, FindsResourcesByTheirFullFileName) {
  TemporaryBundle fixture;
  fixture.write("logo.png", std::string("png"));
  fixture.write("archive.tar.gz", std::string("gz"));
  fixture.write("LICENSE", std::string("text"));
  fixture.write("images/icon.jpg", std::string("jpg"));
  Ref<NSBundle> bundle = NSBundle::bundleWithPath(fixture.path());
  ASSERT_TRUE(bundle);
  const std::string root = bundle->bundlePath()->string();
  EXPECT_EQ(text(cr_pathForResource(bundle, "logo.png")), root + "/logo.png");
  EXPECT_EQ(text(cr_pathForResource(bundle, "archive.tar.gz")), root + "/archive.tar.gz");
  EXPECT_EQ(text(cr_pathForResource(bundle, "LICENSE")), root + "/LICENSE");
  EXPECT_EQ(text(cr_pathForResource(bundle, "images/icon.jpg")), text(bundle->pathForResource("images/icon", "jpg")));
  EXPECT_EQ(cr_pathForResource(bundle, "logo.jpg"), nullptr);
  EXPECT_EQ(cr_pathForResource(bundle, "missing"), nullptr);
  EXPECT_EQ(cr_pathForResource(nullptr, "logo.png"), nullptr);
}

// Each test runs in a process of its own, so the main bundle can still be chosen here.
TEST(PathForResourceTest, NearClassLooksInTheBundleOfTheClass) {
  // setenv has to happen before anything in this process looks up the main bundle. The test then
  // expects NSString's class bundle to be this fixture, with its identifier.
  TemporaryBundle fixture("Main.appex");
  fixture.write("Info.plist", infoPlist("<key>CFBundleIdentifier</key><string>com.example.main</string>"));
  fixture.write("strings.json", std::string("{}"));
  ASSERT_EQ(setenv("CR_MAIN_BUNDLE", fixture.path().c_str(), 1), 0);
  const ClassInfo& cls = NSString::staticClassInfo();
  EXPECT_EQ(text(cr_pathForResourceNearClass("strings.json", cls)),
            NSBundle::bundleForClass(cls)->bundlePath()->string() + "/strings.json");
  EXPECT_EQ(text(NSBundle::bundleForClass(cls)->bundleIdentifier()), "com.example.main");
  EXPECT_EQ(cr_pathForResourceNearClass("absent.json", cls), nullptr);
}

} // namespace
