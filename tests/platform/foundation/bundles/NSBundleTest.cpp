// Bundles of the default device. Nothing here may depend on the preferred languages, which come from the
// environment: these bundles only hold localizations that every language falls back to (the development region
// and Base). Language choice itself is covered by the device-specific suites and by the pure ordering function.
#include "platform/foundation/bundles/NSBundle.h"

#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"
#include "tests/platform/foundation/bundles/BundleFixture.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

using testing_bundles::PlistFormat;
using testing_bundles::TemporaryBundle;
using testing_bundles::text;
using testing_bundles::texts;

// The same three entries are written as XML and then as binary, and both must read back alike. The
// count of 3 shows that reading adds nothing beyond the written keys.
TEST(NSBundleTest, ReadsTheInformationDictionaryInEitherFormat) {
  for (auto format : {PlistFormat::XML, PlistFormat::Binary}) {
    TemporaryBundle fixture;
    fixture.writeInfo({{"CFBundleIdentifier", "com.example.demo"},
                       {"CFBundleShortVersionString", "1.2"},
                       {"CFBundleDevelopmentRegion", "en"}},
                      format);
    auto bundle = NSBundle::bundleWithPath(fixture.path());
    ASSERT_TRUE(bundle);
    EXPECT_EQ(text(bundle->bundleIdentifier()), "com.example.demo");
    EXPECT_EQ(text(bundle->developmentLocalization()), "en");
    EXPECT_EQ(describe(bundle->objectForInfoDictionaryKey("CFBundleShortVersionString")), "1.2");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("Missing"), nullptr);
    EXPECT_EQ(bundle->infoDictionary()->count(), 3u);
  }
}

// Three cases follow: no Info.plist, a truncated one, and one whose identifier is a number. Each
// still yields a bundle object. Only the truncated file is expected to produce a report on
// standard error, and that report must name the file's path.
TEST(NSBundleTest, ABundleWithoutAReadableInfoPlistHasAnEmptyDictionary) {
  TemporaryBundle plain("Plain.bundle");
  auto bundle = NSBundle::bundleWithPath(plain.path());
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->infoDictionary()->count(), 0u);
  EXPECT_EQ(bundle->bundleIdentifier(), nullptr);

  TemporaryBundle broken("Broken.bundle");
  broken.write("Info.plist", "<?xml version=\"1.0\"?><plist><dict><key>CFBundleIdentifier");
  // Capture starts before the bundle is made because the report is expected during bundleWithPath
  // itself, not during a later lookup.
  OutputCapture errors;
  auto brokenBundle = NSBundle::bundleWithPath(broken.path());
  const std::string report = errors.finish();
  ASSERT_TRUE(brokenBundle);
  EXPECT_EQ(brokenBundle->infoDictionary()->count(), 0u);
  EXPECT_NE(report.find(broken.path() + "/Info.plist"), std::string::npos) << report;

  TemporaryBundle notText("NotText.bundle");
  notText.write("Info.plist", std::string("<?xml version=\"1.0\"?><plist><dict><key>CFBundleIdentifier</key>"
                                          "<integer>7</integer></dict></plist>"));
  auto numbered = NSBundle::bundleWithPath(notText.path());
  ASSERT_TRUE(numbered);
  EXPECT_EQ(numbered->bundleIdentifier(), nullptr); // only a text is an identifier
  // The raw entry is kept as the number 7 even though bundleIdentifier refuses it.
  EXPECT_TRUE(numbered->objectForInfoDictionaryKey("CFBundleIdentifier")->isEqual(Num(7).get()));
}

// Differently spelled paths to one directory, such as one with a trailing slash or one through
// "/..", must return the very same object, compared by pointer. A missing path, a regular file and
// the empty string give nullptr.
TEST(NSBundleTest, OneObjectPerDirectoryAndNoneForMissingDirectories) {
  TemporaryBundle fixture;
  fixture.write("file.txt", "x");
  auto bundle = NSBundle::bundleWithPath(fixture.path());
  ASSERT_TRUE(bundle);
  EXPECT_EQ(NSBundle::bundleWithPath(fixture.path() + "/"), bundle);
  EXPECT_EQ(
      NSBundle::bundleWithPath(fixture.path() + "/../" + std::filesystem::path(fixture.path()).filename().string()),
      bundle);
  EXPECT_EQ(NSBundle::bundleWithPath(fixture.path() + "/missing"), nullptr);
  EXPECT_EQ(NSBundle::bundleWithPath(fixture.path() + "/file.txt"), nullptr);
  EXPECT_EQ(NSBundle::bundleWithPath(""), nullptr);
  // A bundle made from a path is described as not yet loaded; the main bundle below says loaded.
  EXPECT_EQ(bundle->description(), "NSBundle <" + fixture.path() + "> (not yet loaded)");
}

// The main bundle is the folder of the running executable, found here through /proc/self/exe.
// Repeated calls, the bundle for NSString's class, and a lookup by its own path all return that
// one shared object.
TEST(NSBundleTest, TheMainBundleHoldsTheRunningExecutable) {
  auto main = NSBundle::mainBundle();
  ASSERT_TRUE(main);
  EXPECT_EQ(main, NSBundle::mainBundle());
  EXPECT_EQ(text(main->bundlePath()), std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
  EXPECT_EQ(NSBundle::bundleForClass(NSString::staticClassInfo()), main);
  EXPECT_EQ(NSBundle::bundleWithPath(main->bundlePath()->string()), main);
  EXPECT_EQ(main->description(), "NSBundle <" + text(main->bundlePath()) + "> (loaded)");
}

// Name and type are joined with a dot, and a leading dot in the type is ignored; a name may also
// carry its extension with an empty type, e.g. "archive.tar" plus "gz" finds archive.tar.gz. A
// subfolder is searched only when the subpath names it, so icon.png is not found from the root. An
// empty name finds nothing, even with a type.
TEST(NSBundleTest, FindsResourcesByNameAndType) {
  TemporaryBundle fixture;
  fixture.write("logo.png", "png");
  fixture.write("archive.tar.gz", "gz");
  fixture.write("README", "plain");
  fixture.write("Images/icon.png", "icon");
  fixture.write("Base.lproj/Main.storyboard", "localized");
  fixture.write("en.lproj/Main.storyboard", "english");
  fixture.writeInfo({{"CFBundleDevelopmentRegion", "en"}});
  auto bundle = NSBundle::bundleWithPath(fixture.path());
  ASSERT_TRUE(bundle);
  const std::string root = fixture.path() + "/";
  struct Case {
    std::string name, type, subpath, expected;
  };
  const std::vector<Case> cases = {
      {"logo", "png", "", root + "logo.png"},
      {"logo", ".png", "", root + "logo.png"},
      {"logo.png", "", "", root + "logo.png"},
      {"archive.tar", "gz", "", root + "archive.tar.gz"},
      {"README", "", "", root + "README"},
      {"icon", "png", "Images", root + "Images/icon.png"},
      {"icon", "png", "", "(null)"},
      {"logo", "jpg", "", "(null)"},
      {"", "png", "", "(null)"},
      {"missing", "", "", "(null)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text(bundle->pathForResource(c.name, c.type, c.subpath)), c.expected) << c.name << "." << c.type;
  // A localized resource comes from the best localization that has it: here the development region before Base.
  EXPECT_EQ(text(bundle->pathForResource("Main", "storyboard")), root + "en.lproj/Main.storyboard");
  // Naming a localization searches only that .lproj folder: the Base storyboard is found, but
  // logo.png at the bundle's root is not.
  EXPECT_EQ(text(bundle->pathForResourceForLocalization("Main", "storyboard", "", "Base")),
            root + "Base.lproj/Main.storyboard");
  EXPECT_EQ(text(bundle->pathForResourceForLocalization("logo", "png", "", "Base")), "(null)");
}

// Only directories ending in .lproj count, and the names come back sorted; notes.lproj is a file,
// so it is left out.
TEST(NSBundleTest, ListsItsLocalizations) {
  TemporaryBundle fixture;
  fixture.writeTable("fr", "Localizable", "");
  fixture.writeTable("Base", "Localizable", "");
  fixture.writeTable("de", "Localizable", "");
  fixture.write("notes.lproj", "a file, not a folder");
  auto bundle = NSBundle::bundleWithPath(fixture.path());
  EXPECT_EQ(texts(bundle->localizations()), (std::vector<std::string>{"Base", "de", "fr"}));
}

// Traced: for "en-GB" with region en, the exact match en-GB comes first, then its language en,
// then Base. Hyphen and underscore are alike and case is ignored, and the spelling from the
// available list is returned ("PT-br" gives pt-BR). A region with no match does not take another
// region of the same language (pt-PT gets no pt-BR). A development region that is not available is
// dropped (es). A name listed twice ("de", then de-AT falling back to de) appears once.
TEST(NSBundleTest, PreferredLocalizationsFollowLanguagesThenRegionThenBase) {
  const std::vector<std::string> available = {"Base", "de", "en", "en-GB", "fr_CA", "pt-BR", "zh-Hans"};
  struct Case {
    std::vector<std::string> preferences;
    std::string developmentRegion;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"de-DE"}, "en", {"de", "en", "Base"}},
      {{"fr-FR"}, "en", {"en", "Base"}},
      {{"en-GB"}, "en", {"en-GB", "en", "Base"}},
      {{"en_GB"}, "", {"en-GB", "en", "Base"}},
      {{"fr-CA", "de"}, "en", {"fr_CA", "de", "en", "Base"}},
      {{"pt-PT"}, "", {"Base"}},
      {{"PT-br"}, "", {"pt-BR", "Base"}},
      {{"zh-Hans-CN"}, "", {"zh-Hans", "Base"}},
      {{}, "de", {"de", "Base"}},
      {{"it"}, "es", {"Base"}},
      {{"de", "de-AT", "en"}, "en", {"de", "en", "Base"}},
  };
  for (const auto& c : cases) {
    // The preferences are joined into a label only for the failure message.
    std::string shown;
    for (const auto& p : c.preferences)
      shown += p + " ";
    EXPECT_EQ(NSBundle::preferredLocalizationsFromArray(available, c.preferences, c.developmentRegion), c.expected)
        << shown << "/ " << c.developmentRegion;
  }
  // With neither Base nor any match available, the result is empty, not the whole list.
  EXPECT_EQ(NSBundle::preferredLocalizationsFromArray({"de", "en"}, {"fr"}, ""), std::vector<std::string>{});
}

// A table value wins, then a non-empty given value, then the key. A null or empty table name means
// Localizable. An empty given value counts as none, so "Missing" returns the key. A missing table
// is treated like a missing key.
TEST(NSBundleTest, LocalizedStringsFallBackToTheGivenValueThenTheKey) {
  TemporaryBundle fixture;
  fixture.writeTable("Base", "Localizable", R"("Greeting" = "Hello"; "Echo" = "Echo";)");
  fixture.writeTable("Base", "Other", R"("Greeting" = "Hi";)");
  auto bundle = NSBundle::bundleWithPath(fixture.path());
  ASSERT_TRUE(bundle);
  struct Case {
    std::string key;
    Ref<NSString> value;
    Ref<NSString> table;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Greeting", nullptr, nullptr, "Hello"}, // no table name means "Localizable"
      {"Greeting", nullptr, Str(""), "Hello"},
      {"Greeting", Str("Fallback"), Str("Other"), "Hi"},
      {"Echo", Str("Fallback"), nullptr, "Echo"},
      {"Missing", Str("Fallback"), nullptr, "Fallback"},
      {"Missing", Str(""), nullptr, "Missing"},
      {"Missing", nullptr, nullptr, "Missing"},
      {"Greeting", nullptr, Str("NoSuchTable"), "Greeting"},
      {"Greeting", Str("Fallback"), Str("NoSuchTable"), "Fallback"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text(bundle->localizedStringForKey(c.key, c.value, c.table)), c.expected)
        << c.key << " / " << describe(c.value) << " / " << describe(c.table);
}

// Broken lacks a ';' after its first value, so the whole table counts as absent, including the
// part before the error. The en Shadowing table is cut off mid-entry, so the lookup goes on to
// Base.
TEST(NSBundleTest, AMalformedTableCountsAsAbsentAndIsReportedOnce) {
  TemporaryBundle fixture;
  fixture.writeInfo({{"CFBundleDevelopmentRegion", "en"}});
  fixture.writeTable("en", "Broken", "\"Greeting\" = \"Hello\"\n\"Next\" = \"x\";");
  fixture.writeTable("en", "Shadowing", "\"Greeting\" = ");
  fixture.writeTable("Base", "Shadowing", R"("Greeting" = "From Base";)");
  auto bundle = NSBundle::bundleWithPath(fixture.path());
  ASSERT_TRUE(bundle);

  OutputCapture errors;
  EXPECT_EQ(text(bundle->localizedStringForKey("Greeting", nullptr, Str("Broken"))), "Greeting");
  EXPECT_EQ(text(bundle->localizedStringForKey("Greeting", Str("Fallback"), Str("Broken"))), "Fallback");
  // The next localization that has a readable table answers instead.
  EXPECT_EQ(text(bundle->localizedStringForKey("Greeting", nullptr, Str("Shadowing"))), "From Base");
  // The same lookup is repeated so that the checks below can show that a second read of an
  // unreadable table adds no second report.
  EXPECT_EQ(text(bundle->localizedStringForKey("Greeting", nullptr, Str("Shadowing"))), "From Base");
  const std::string report = errors.finish();

  const std::string brokenPath = fixture.path() + "/en.lproj/Broken.strings";
  const auto first = report.find(brokenPath + ": expected ';' after the value at line 2");
  EXPECT_NE(first, std::string::npos) << report;
  // Searching past the first hit for the same path shows that Broken was reported once, even
  // though it was looked up twice.
  EXPECT_EQ(report.find(brokenPath, first + 1), std::string::npos) << "reported twice:\n" << report;
  EXPECT_NE(report.find(fixture.path() + "/en.lproj/Shadowing.strings"), std::string::npos) << report;
}

// Four threads read all 200 keys concurrently from one bundle. Each wrong or null answer adds to
// an atomic counter, which must stay at zero.
TEST(NSBundleTest, ConcurrentLookupsAgree) {
  TemporaryBundle fixture;
  std::string table;
  for (int i = 0; i < 200; ++i)
    table += "\"k" + std::to_string(i) + "\" = \"v" + std::to_string(i) + "\";\n";
  fixture.writeTable("Base", "Localizable", table);
  auto bundle = NSBundle::bundleWithPath(fixture.path());
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        if (text(bundle->localizedStringForKey("k" + std::to_string(i), nullptr, nullptr)) != "v" + std::to_string(i))
          ++mismatches;
    });
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
