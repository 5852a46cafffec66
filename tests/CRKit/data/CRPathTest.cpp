/*
 * Tests CRPath, which pairs a base-directory number with a relative path that always begins with
 * one slash. The absolute path is the base's location in the shared test container joined to that
 * relative path. A relative URL in the kit's scheme carries the base's name as its host and the
 * escaped relative path as its path, and must read back to an equal CRPath. Equality and hash both
 * depend on the base and the relative path. Further cases cover appending, temporary names and
 * file URLs, which drop the base. Expected locations come from testContainerDirectory, so they
 * hold only if CRPath resolves its bases inside that same container.
 */
#include "CRKit/data/CRPath.h"

#include "CRKit/data/NSFileManager+CRKit.h"
#include "platform/foundation/bundles/NSBundle.h"
#include "platform/foundation/bundles/NSPathUtilities.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/values/NSUUID.h"
#include "tests/CRKit/data/ContainerEnvironment.h"
#include "tests/CRKit/device/LogRecorder.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// Removes every trailing slash but never the first character, so "/" stays "/" and "" stays "".
// For example, container + "/tmp/" becomes container + "/tmp", which gives the one-slash join the
// test expects before "/a/b.txt".
std::string withoutTrailingSlash(std::string text) {
  while (text.size() > 1 && text.back() == '/')
    text.pop_back();
  return text;
}

TEST(CRPathTest, BaseDirectoriesAndTheirPathsJoinWithOneSlash) {
  const std::string container = testContainerDirectory();
  struct Case {
    CRPathBaseDirectory base;
    const char* name;
    std::string directory;
  };
  // Seven named bases, plus the unnamed numbers 7 and all-bits-set. Base None and the unnamed
  // bases resolve to an empty directory, so their path is the relative path alone. Temp is the
  // only directory whose text ends in a slash, which proves the join does not double it.
  const Case cases[] = {
      {CRPathBaseDirectoryNone, "none", ""},
      {CRPathBaseDirectoryTemp, "temp", container + "/tmp/"},
      {CRPathBaseDirectoryDocuments, "documents", container + "/Documents"},
      {CRPathBaseDirectoryMainBundle, "mainbundle", NSBundle::mainBundle()->bundlePath()->string()},
      {CRPathBaseDirectoryCaches, "caches", container + "/Library/Caches"},
      {CRPathBaseDirectoryApplicationSupport, "applicationsupport", container + "/Library/Application Support"},
      {CRPathBaseDirectoryLibrary, "library", container + "/Library"},
      {7, nullptr, ""},
      {~CRPathBaseDirectory{0}, nullptr, ""},
  };
  for (const Case& c : cases) {
    // The relative path is given without a leading slash, so this call also exercises the slash
    // that gets added.
    auto path = CRPath::pathWithBaseDirectory(c.base, "a/b.txt");
    EXPECT_EQ(path->baseDirectory(), c.base);
    EXPECT_EQ(path->relativePath()->string(), "/a/b.txt");
    // The base directory text is kept as given, trailing slash included; only the joined path
    // loses the extra slash.
    EXPECT_EQ(path->baseDirectoryPath()->string(), c.directory) << c.base;
    EXPECT_EQ(path->path()->string(), withoutTrailingSlash(c.directory) + "/a/b.txt") << c.base;
    // No doubled slash may appear anywhere in the joined path, for any base.
    EXPECT_EQ(path->path()->string().find("//"), std::string::npos) << path->path()->string();

    // The name table is keyed by the base as an unsigned-integer NSNumber. These names are the
    // hosts used in relative URLs.
    auto name = std::dynamic_pointer_cast<NSString>(
        CRPath::baseDirectoryToName().objectForKeyedSubscript(NSNumber::numberWithUnsignedInteger(c.base)));
    if (c.name) {
      ASSERT_TRUE(name) << c.base;
      EXPECT_EQ(name->string(), c.name);
    } else {
      EXPECT_FALSE(name) << c.base;
    }
  }
  // Only the seven named bases have entries, which is why 7 and ~0 find no name.
  EXPECT_EQ(CRPath::baseDirectoryToName().count(), 7u);
}

TEST(CRPathTest, ALeadingSlashIsEnsuredOnceAndDotsStayUnresolved) {
  // A slash is added only when one is missing, so "//x" keeps both slashes and "" becomes "/". Dot
  // segments are stored as given, neither resolved nor removed.
  const std::pair<const char*, const char*> cases[] = {
      {"a/b.txt", "/a/b.txt"}, {"/a/b.txt", "/a/b.txt"}, {"", "/"},
      {"//x", "//x"},          {"../up", "/../up"},      {"/a/./../b/", "/a/./../b/"},
  };
  for (const auto& [given, stored] : cases) {
    EXPECT_EQ(CRPath::absolutePathWithPath(given), stored) << given;
    // The same normalisation applies when a path is built from a base directory.
    EXPECT_EQ(CRPath::pathWithBaseDirectory(CRPathBaseDirectoryCaches, given)->relativePath()->string(), stored);
  }
  auto plain = CRPath::pathWithPath("/tmp/x");
  EXPECT_EQ(plain->baseDirectory(), CRPathBaseDirectoryNone);
  EXPECT_EQ(plain->path()->string(), "/tmp/x");
  // pathWithPath keeps ".." as written too.
  EXPECT_EQ(CRPath::pathWithPath("/a/../b")->path()->string(), "/a/../b");
  // The join is plain concatenation, so ".." climbs out of the base directory only in the text.
  EXPECT_EQ(CRPath::pathWithBaseDirectory(CRPathBaseDirectoryDocuments, "../x")->path()->string(),
            cr_documentsDirectory()->string() + "/../x");
}

TEST(CRPathTest, RelativeURLsRoundTripOddCharactersForEveryBase) {
  // These paths carry spaces, percent signs (a valid "%25" and an invalid "%zz"), fragment and
  // query marks, non-ASCII UTF-8, trailing and doubled slashes, dot segments and control
  // characters. Each must be escaped in the URL and restored byte for byte.
  const char* relativePaths[] = {
      "/SplashBoard",
      "/with space/a b.txt",
      "/50%/100%25/%zz",
      "/#hash/x#y",
      "/what?/a?b=c&d",
      "/semi;colon/[brackets]/{braces}",
      "/\xC3\xBC"
      "mlaut/\xE6\x97\xA5\xE6\x9C\xAC",
      "/dir/",
      "/a/../b/./c",
      "/a//b",
      "/",
      "/plus+and@at:colon'quote\"",
      "/tab\tnewline\n",
  };
  // Only None and the named bases are looped over, because an unnamed base has no host and its URL
  // cannot be read back.
  const CRPathBaseDirectory bases[] = {CRPathBaseDirectoryNone,      CRPathBaseDirectoryTemp,
                                       CRPathBaseDirectoryDocuments, CRPathBaseDirectoryMainBundle,
                                       CRPathBaseDirectoryCaches,    CRPathBaseDirectoryApplicationSupport,
                                       CRPathBaseDirectoryLibrary};
  for (CRPathBaseDirectory base : bases) {
    for (const char* relative : relativePaths) {
      auto path = CRPath::pathWithBaseDirectory(base, relative);
      Ref<NSURL> url = path->relativeURL();
      ASSERT_TRUE(url) << relative;
      // The text must survive a trip through text alone, as it does when stored.
      auto reparsed = NSURL::URLWithString(url->absoluteString());
      ASSERT_TRUE(reparsed) << url->absoluteString();
      // The base comes back from the host name, and the relative path from the URL's path.
      auto back = CRPath::pathWithRelativeURL(reparsed);
      ASSERT_TRUE(back) << url->absoluteString();
      // Equality compares base and relative path exactly, so even "/a//b" or "/dir/" must return
      // unchanged.
      EXPECT_TRUE(back->isEqual(path.get()))
          << relative << " -> " << url->absoluteString() << " -> " << back->relativePath()->string();
      // Paths that compare equal must also hash equal.
      EXPECT_EQ(back->hash(), path->hash());
    }
  }
}

TEST(CRPathTest, RelativeURLText) {
  struct Case {
    CRPathBaseDirectory base;
    const char* relative;
    const char* text;
  };
  // Characters with meaning in a URL are percent-escaped (space %20, "%" %25, "#" %23, "?" %3F,
  // ";" %3B), while letters and "." stay. "SplashBoard" gains its leading slash before it goes
  // into the URL.
  const Case cases[] = {
      {CRPathBaseDirectoryDocuments, "/Projects/a.json", "com.corvane.path://documents/Projects/a.json"},
      {CRPathBaseDirectoryLibrary, "SplashBoard", "com.corvane.path://library/SplashBoard"},
      {CRPathBaseDirectoryTemp, "/a b%#?;.txt", "com.corvane.path://temp/a%20b%25%23%3F%3B.txt"},
      {CRPathBaseDirectoryApplicationSupport, "/x", "com.corvane.path://applicationsupport/x"},
      {CRPathBaseDirectoryNone, "/tmp/x", "com.corvane.path://none/tmp/x"},
      // A base without a name has no host, so its URL does not read back.
      {9, "/x", "com.corvane.path:/x"},
  };
  for (const Case& c : cases) {
    auto path = CRPath::pathWithBaseDirectory(c.base, c.relative);
    ASSERT_TRUE(path->relativeURL()) << c.relative;
    EXPECT_EQ(path->relativeURL()->absoluteString(), c.text);
  }
  // Base 9 has no name, so its URL has no host and reading it back gives nothing.
  EXPECT_FALSE(CRPath::pathWithRelativeURL(CRPath::pathWithBaseDirectory(9, "/x")->relativeURL()));
}

TEST(CRPathTest, RelativeURLsThatDescribeNoPath) {
  // Each text parses as an NSURL but names no CRPath. The scheme and host must match exactly, and
  // a host and a non-empty path are both required. The last case is rejected even though its host
  // is a valid name, because it also carries a user and a port.
  const char* texts[] = {
      "file://documents/x",               // another scheme
      "COM.corvane.path://documents/x",   // the scheme is compared case-sensitively
      "com.corvane.path.x://documents/x", // a longer scheme
      "com.corvane.path://nowhere/x",     // a host that names no base directory
      "com.corvane.path://Documents/x",   // names are compared case-sensitively too
      "com.corvane.path:/x",              // no host
      "com.corvane.path:///x",            // an empty host
      "com.corvane.path://documents",     // no path
      "com.corvane.path:documents/x",     // no authority at all
      "com.corvane.path://user@documents:1",
  };
  for (const char* text : texts) {
    auto url = NSURL::URLWithString(text);
    ASSERT_TRUE(url) << text;
    EXPECT_FALSE(CRPath::pathWithRelativeURL(url)) << text;
  }
  // A null URL gives a null path.
  EXPECT_FALSE(CRPath::pathWithRelativeURL(nullptr));
}

TEST(CRPathTest, AURLThatCannotBeFormedLogsTheAbsentValueWarning) {
  // The recorder counts the nullability warnings logged while it lives.
  testing_device::LogRecorder recorder;
  // Without a host the path may not begin with "//": no URL can hold it.
  auto path = CRPath::pathWithBaseDirectory(42, "//server/share");
  EXPECT_FALSE(path->relativeURL());
  // The failed URL logs exactly one warning.
  EXPECT_EQ(recorder.nullabilityWarnings(), 1);
  // A named base gives it a host, and the same path is fine.
  EXPECT_TRUE(CRPath::pathWithBaseDirectory(CRPathBaseDirectoryCaches, "//server/share")->relativeURL());
  // The count is unchanged, so a URL that can be formed logs nothing.
  EXPECT_EQ(recorder.nullabilityWarnings(), 1);
}

TEST(CRPathTest, TemporaryPathsAreAnUpperCaseUUIDWithTheExtension) {
  auto first = CRPath::temporaryPathWithExtension("png");
  auto second = CRPath::temporaryPathWithExtension("png");
  EXPECT_EQ(first->baseDirectory(), CRPathBaseDirectoryTemp);
  const std::string relative = first->relativePath()->string();
  // The relative path is "/" + a 36-character UUID + ".png", giving 1 + 36 + 4 = 41 characters.
  // The UUID is therefore substr(1, 36) and the extension is substr(37).
  ASSERT_EQ(relative.size(), 41u) << relative;
  EXPECT_EQ(relative.front(), '/');
  EXPECT_EQ(relative.substr(37), ".png");
  const std::string uuid = relative.substr(1, 36);
  EXPECT_TRUE(NSUUID::initWithUUIDString(uuid)) << uuid;
  // The regex accepts only upper-case hex, in groups of 8-4-4-4-12.
  EXPECT_TRUE(std::regex_match(uuid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << uuid;
  // Each call produces a fresh name.
  EXPECT_FALSE(first->isEqual(second.get()));
  // The temp base's trailing slash is dropped in the join, so the path is container + "/tmp" +
  // "/<uuid>.png".
  EXPECT_EQ(first->path()->string(), testContainerDirectory() + "/tmp" + relative);
}

TEST(CRPathTest, EqualityHashAndDescription) {
  auto documents = CRPath::pathWithBaseDirectory(CRPathBaseDirectoryDocuments, "a/b");
  auto same = CRPath::pathWithBaseDirectory(CRPathBaseDirectoryDocuments, "/a/b");
  auto caches = CRPath::pathWithBaseDirectory(CRPathBaseDirectoryCaches, "/a/b");
  auto other = CRPath::pathWithBaseDirectory(CRPathBaseDirectoryDocuments, "/a/c");
  EXPECT_TRUE(documents->isEqual(same.get()));
  EXPECT_EQ(documents->hash(), same->hash());
  EXPECT_FALSE(documents->isEqual(caches.get()));
  EXPECT_FALSE(documents->isEqual(other.get()));
  // A string with the same text is not equal, because the other object must itself be a CRPath.
  EXPECT_FALSE(documents->isEqual(Str("/a/b").get()));
  EXPECT_FALSE(documents->isEqual(nullptr));
  // The hash is the base number XORed with the hash of the relative path string.
  EXPECT_EQ(documents->hash(), CRPathBaseDirectoryDocuments ^ Str("/a/b")->hash());

  auto plain = CRPath::pathWithPath("/tmp/x y");
  char address[32];
  // The description embeds the object's address as "%p" prints it, and shows the path with its
  // space unescaped.
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(plain.get()));
  EXPECT_EQ(plain->description(), std::string("<CRPath: ") + address + ", path: /tmp/x y>");
}

TEST(CRPathTest, AppendingComponentsAndExtensionsKeepsTheBase) {
  auto base = CRPath::pathWithBaseDirectory(CRPathBaseDirectoryLibrary, "/SplashBoard");
  // A component may itself contain a slash; it is joined after exactly one slash.
  auto child = base->pathByAppendingPathComponent("Snapshots/a b");
  EXPECT_EQ(child->baseDirectory(), CRPathBaseDirectoryLibrary);
  EXPECT_EQ(child->relativePath()->string(), "/SplashBoard/Snapshots/a b");
  // Leading and trailing slashes of the component are dropped, so "/x/" appends as "x".
  EXPECT_EQ(base->pathByAppendingPathComponent("/x/")->relativePath()->string(), "/SplashBoard/x");
  auto withExtension = child->pathByAppendingPathExtension("png");
  EXPECT_EQ(withExtension->baseDirectory(), CRPathBaseDirectoryLibrary);
  // The extension is joined with a dot to the last component, which here contains a space.
  EXPECT_EQ(withExtension->relativePath()->string(), "/SplashBoard/Snapshots/a b.png");
  EXPECT_EQ(withExtension->path()->string(), cr_libraryDirectory()->string() + "/SplashBoard/Snapshots/a b.png");
}

TEST(CRPathTest, FileURLsConvertBothWays) {
  auto path = CRPath::pathWithBaseDirectory(CRPathBaseDirectoryCaches, "/photo #1 50%.jpg");
  // url() is a file URL of the absolute path, and its path() comes back unescaped.
  Ref<NSURL> url = path->url();
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->isFileURL());
  EXPECT_EQ(url->path(), path->path()->string());

  // A file URL carries no base, so the result is base None holding the whole absolute path. It
  // therefore has the same path as the original but a different base.
  auto back = CRPath::pathWithFileURL(url);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->baseDirectory(), CRPathBaseDirectoryNone);
  EXPECT_EQ(back->path()->string(), path->path()->string());

  // A non-file scheme, a file URL with no path, and a null URL all give a null path.
  EXPECT_FALSE(CRPath::pathWithFileURL(NSURL::URLWithString("https://example.com/a")));
  EXPECT_FALSE(CRPath::pathWithFileURL(NSURL::URLWithString("file:")));
  EXPECT_FALSE(CRPath::pathWithFileURL(nullptr));
}

} // namespace
