/*
 * Checks the path helpers in two groups. The first is where the home, temporary and user-domain
 * directories lie inside the app's container, and how that container is placed: from
 * CR_CONTAINER_DIR (taken relative to the working directory when relative), or else from the main
 * bundle's identifier under the data home. The second is the pure string functions for joining,
 * components, extensions and tilde expansion. Container tests use a TemporaryContainer, and their
 * mode checks before and after a call show that the directories appear with mode 0700 only once a
 * path is asked for.
 */
#include "platform/foundation/bundles/NSPathUtilities.h"

#include "tests/support/TemporaryContainer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The permission bits of an existing directory, or -1 when `path` is not one.
int directoryMode(const std::string& path) {
  // A failed stat and a path that is not a directory both give -1, so "missing" and "blocked" look
  // the same to callers.
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return -1;
  // The mask 07777 keeps the permission bits together with setuid, setgid and sticky, so an extra
  // flag would also fail a 0700 check.
  return static_cast<int>(info.st_mode & 07777);
}

// A non-text object gives a marker string rather than a null dereference, so a failed expectation
// shows what came back.
std::string text(const Id& object) {
  auto string = std::dynamic_pointer_cast<NSString>(object);
  return string ? string->string() : "<not a text>";
}

// The container must not exist beforehand; calling NSHomeDirectory creates it. The temporary path
// is tmp inside the container and, unlike home, ends with a slash.
TEST(NSPathUtilitiesTest, HomeAndTemporaryDirectoriesAreMadeInTheContainerWithMode0700) {
  TemporaryContainer container;
  ASSERT_EQ(directoryMode(container.container()), -1);

  EXPECT_EQ(NSHomeDirectory()->string(), container.container());
  EXPECT_EQ(directoryMode(container.container()), 0700);

  const std::string temporary = NSTemporaryDirectory()->string();
  EXPECT_EQ(temporary, container.container() + "/tmp/");
  EXPECT_EQ(directoryMode(temporary), 0700);
}

TEST(NSPathUtilitiesTest, UserDomainDirectoriesLieInTheContainer) {
  TemporaryContainer container;
  struct Case {
    NSSearchPathDirectory directory;
    const char* relative;
  };
  const Case cases[] = {
      {NSDocumentDirectory, "Documents"},
      {NSCachesDirectory, "Library/Caches"},
      {NSApplicationSupportDirectory, "Library/Application Support"},
      {NSLibraryDirectory, "Library"},
  };
  // Each directory is checked three ways. Expanded, it is an absolute path that gets created with
  // 0700. Unexpanded, it is "~/" plus the relative path, which expands back to the same place.
  // With NSAllDomainsMask, the first entry is still the user path.
  for (const Case& c : cases) {
    Ref<NSArray> expanded = NSSearchPathForDirectoriesInDomains(c.directory, NSUserDomainMask, true);
    ASSERT_EQ(expanded->count(), 1u) << c.relative;
    const std::string absolute = container.container() + "/" + c.relative;
    EXPECT_EQ(text(expanded->firstObject()), absolute);
    EXPECT_EQ(directoryMode(absolute), 0700) << absolute;

    Ref<NSArray> unexpanded = NSSearchPathForDirectoriesInDomains(c.directory, NSUserDomainMask, false);
    ASSERT_EQ(unexpanded->count(), 1u);
    EXPECT_EQ(text(unexpanded->firstObject()), std::string("~/") + c.relative);
    EXPECT_EQ(stringByExpandingTildeInPath(text(unexpanded->firstObject())), absolute);
    EXPECT_EQ(text(NSSearchPathForDirectoriesInDomains(c.directory, NSAllDomainsMask, true)->firstObject()), absolute);
  }
  // The numbers are the platform's: callers pass them as plain integers.
  EXPECT_EQ(NSDocumentDirectory, 9u);
  EXPECT_EQ(NSCachesDirectory, 13u);
  EXPECT_EQ(NSApplicationSupportDirectory, 14u);
  EXPECT_EQ(NSLibraryDirectory, 5u);
  EXPECT_EQ(NSUserDomainMask, 1u);
}

// Only the user domain answers: the system and local masks and the unknown value 99 all give empty
// arrays.
TEST(NSPathUtilitiesTest, OtherDomainsAndUnknownDirectoriesGiveNothing) {
  TemporaryContainer container;
  EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSSystemDomainMask, true)->count(), 0u);
  EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSLocalDomainMask, true)->count(), 0u);
  EXPECT_EQ(
      NSSearchPathForDirectoriesInDomains(static_cast<NSSearchPathDirectory>(99), NSUserDomainMask, true)->count(), 0u);
  // Nothing was asked for in the container, so nothing was made there.
  EXPECT_EQ(directoryMode(container.container()), -1);
}

// The relative setting "rel//box/" is resolved against the working directory at the time of the
// call, with the doubled and trailing slashes removed. The old directory is restored right after.
// The expected side uses canonical because the working directory, as read back, has its links
// resolved.
TEST(NSPathUtilitiesTest, ARelativeContainerSettingIsTakenFromTheWorkingDirectory) {
  TemporaryContainer container;
  const fs::path previous = fs::current_path();
  fs::current_path(container.root());
  ::setenv("CR_CONTAINER_DIR", "rel//box/", 1);
  const std::string home = NSHomeDirectory()->string();
  fs::current_path(previous);
  EXPECT_EQ(home, fs::canonical(container.root()).string() + "/rel/box");
  EXPECT_EQ(directoryMode(container.root() + "/rel/box"), 0700);
}

// A regular file sits where a parent folder is needed, so the container cannot be made. The paths
// are still returned as if it had been, no directory appears, and the file keeps its contents.
TEST(NSPathUtilitiesTest, AContainerThatCannotBeMadeIsStillNamed) {
  TemporaryContainer container;
  const std::string blocker = container.root() + "/file";
  std::ofstream(blocker) << "not a directory";
  ::setenv("CR_CONTAINER_DIR", (blocker + "/app").c_str(), 1);
  EXPECT_EQ(NSHomeDirectory()->string(), blocker + "/app");
  EXPECT_EQ(NSTemporaryDirectory()->string(), blocker + "/app/tmp/");
  EXPECT_EQ(directoryMode(blocker + "/app"), -1);
  // The file in the way is left as it was.
  std::ifstream in(blocker);
  std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(contents, "not a directory");
}

// Without CR_CONTAINER_DIR, the container is named after the main bundle's identifier under the data home.
TEST(NSPathUtilitiesTest, DefaultContainerIsUnderTheDataHomeByBundleIdentifier) {
  // A fake main bundle's Info.plist supplies the identifier. CR_MAIN_BUNDLE points at that bundle,
  // XDG_DATA_HOME sets the data home, and CR_CONTAINER_DIR is unset so it cannot take precedence.
  // The expected path is the data home, then a fixed containers subfolder, then com.example.paths.
  TemporaryContainer scratch;
  const std::string bundle = scratch.root() + "/Main.appex";
  fs::create_directories(bundle);
  std::ofstream(bundle + "/Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.example.paths</string></dict></plist>
)";
  ::setenv("CR_MAIN_BUNDLE", bundle.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (scratch.root() + "/data").c_str(), 1);
  ::unsetenv("CR_CONTAINER_DIR");

  const std::string expected = scratch.root() + "/data/crkit/containers/com.example.paths";
  EXPECT_EQ(containerDirectoryPath(), expected);
  EXPECT_EQ(NSHomeDirectory()->string(), expected);
  EXPECT_EQ(directoryMode(expected), 0700);
  ::unsetenv("CR_MAIN_BUNDLE");
  ::unsetenv("XDG_DATA_HOME");
}

// Joining collapses repeated slashes and drops a trailing one, and a leading slash on the
// component adds no second separator, e.g. "a//b" plus "c//d/" gives "a/b/c/d". An empty path
// gives the component alone. "..", spaces and URL-special characters are kept as written, neither
// resolved nor escaped.
TEST(NSPathUtilitiesTest, AppendingPathComponents) {
  struct Case {
    const char* path;
    const char* component;
    const char* expected;
  };
  const Case cases[] = {
      {"/tmp", "scratch.tiff", "/tmp/scratch.tiff"},
      {"/tmp/", "scratch.tiff", "/tmp/scratch.tiff"},
      {"/var/container", "/Projects/a.json", "/var/container/Projects/a.json"},
      {"/var/container/", "/a/b.txt", "/var/container/a/b.txt"},
      {"/", "x", "/x"},
      {"/", "/x", "/x"},
      {"", "x", "x"},
      {"", "/x/", "/x"},
      {"a", "", "a"},
      {"a//b", "c//d/", "a/b/c/d"},
      {"/a", "../b", "/a/../b"},
      {"/a", "x y%#?.txt", "/a/x y%#?.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(stringByAppendingPathComponent(c.path, c.component), c.expected) << c.path << " + " << c.component;
}

// Trailing slashes are ignored before splitting, so "/tmp/" has last component "tmp" and parent
// "/". The extension comes only from the last component: "/a.b/c" has none. A leading dot
// (".profile") or a trailing dot ("a.") gives no extension, yet deleting the extension of "/x/a."
// still removes that dot. The root stays "/" for all four functions.
TEST(NSPathUtilitiesTest, ComponentsAndExtensionsOfTheLastComponentOnly) {
  struct Case {
    const char* path;
    const char* last;
    const char* parent;
    const char* extension;
    const char* withoutExtension;
  };
  const Case cases[] = {
      {"/tmp/scratch.tiff", "scratch.tiff", "/tmp", "tiff", "/tmp/scratch"},
      {"/tmp/scratch", "scratch", "/tmp", "", "/tmp/scratch"},
      {"/tmp/", "tmp", "/", "", "/tmp"},
      {"/tmp/lock/", "lock", "/tmp", "", "/tmp/lock"},
      {"scratch///", "scratch", "", "", "scratch"},
      {"/", "/", "/", "", "/"},
      {"", "", "", "", ""},
      {"x.tar.gz", "x.tar.gz", "", "gz", "x.tar"},
      {"/a.b/c", "c", "/a.b", "", "/a.b/c"},
      {"/a.b/.profile", ".profile", "/a.b", "", "/a.b/.profile"},
      {"/scratch..tiff", "scratch..tiff", "/", "tiff", "/scratch."},
      {"/scratch.bundle/", "scratch.bundle", "/", "bundle", "/scratch"},
      {"a/b", "b", "a", "", "a/b"},
      {"/x/a.", "a.", "/x", "", "/x/a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lastPathComponent(c.path), c.last) << c.path;
    EXPECT_EQ(stringByDeletingLastPathComponent(c.path), c.parent) << c.path;
    EXPECT_EQ(pathExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(stringByDeletingPathExtension(c.path), c.withoutExtension) << c.path;
  }
}

// A dot and the extension go onto the last component after trailing slashes are dropped ("/tmp/"
// gives "/tmp.tiff"), and an empty extension still adds the dot. The root, the empty path and an
// extension holding a slash all come back unchanged.
TEST(NSPathUtilitiesTest, AppendingExtensions) {
  struct Case {
    const char* path;
    const char* extension;
    const char* expected;
  };
  const Case cases[] = {
      {"/tmp/scratch.old", "tiff", "/tmp/scratch.old.tiff"},
      {"/tmp/scratch.", "tiff", "/tmp/scratch..tiff"},
      {"/tmp/", "tiff", "/tmp.tiff"},
      {"scratch", "tiff", "scratch.tiff"},
      {"/a/b", "", "/a/b."},
      {"/", "tiff", "/"},
      {"", "tiff", ""},
      {"/a/b", "x/y", "/a/b"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(stringByAppendingPathExtension(c.path, c.extension), c.expected) << c.path << " . " << c.extension;
}

// Only a leading "~", alone or followed by "/", becomes the container; "~other" and a tilde later
// in the path stay as written. A "~" path counts as absolute. pathComponents keeps "/" as the
// first component of an absolute path and drops the empty ones.
TEST(NSPathUtilitiesTest, TildeStandsForTheContainerOnly) {
  TemporaryContainer container;
  EXPECT_EQ(stringByExpandingTildeInPath("~"), container.container());
  EXPECT_EQ(stringByExpandingTildeInPath("~/Documents/a b"), container.container() + "/Documents/a b");
  EXPECT_EQ(stringByExpandingTildeInPath("~other/x"), "~other/x");
  EXPECT_EQ(stringByExpandingTildeInPath("/abs/~/x"), "/abs/~/x");
  EXPECT_EQ(stringByExpandingTildeInPath("rel"), "rel");
  EXPECT_TRUE(isAbsolutePath("/x"));
  EXPECT_TRUE(isAbsolutePath("~/x"));
  EXPECT_FALSE(isAbsolutePath("x/y"));
  EXPECT_FALSE(isAbsolutePath(""));
  EXPECT_EQ(pathComponents("/a//b/"), (std::vector<std::string>{"/", "a", "b"}));
  EXPECT_EQ(pathComponents("a/b"), (std::vector<std::string>{"a", "b"}));
}

} // namespace
