/*
 * Checks that the kit's well-known directory lookups return the expected paths under the test
 * container and that each directory exists with mode 0700. The answers are cached for the process:
 * racing first calls all receive the same string object, and changing CR_CONTAINER_DIR afterwards
 * leaves the cached documents and caches paths unchanged. The cached documents path must still
 * equal the platform's home directory with Documents appended.
 */
#include "CRKit/data/NSFileManager+CRKit.h"

#include "platform/foundation/bundles/NSPathUtilities.h"
#include "tests/CRKit/data/ContainerEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

bool isPrivateDirectory(const std::string& path) {
  struct stat info;
  // Masking with 07777 also keeps the setuid, setgid and sticky bits, so having any of them set
  // fails the check, not only extra permission bits.
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 07777) == 0700;
}

TEST(WellKnownDirectoriesTest, EachIsTheUserDirectoryInTheContainerAndExists) {
  struct Case {
    std::function<Ref<NSString>()> lookup;
    const char* relative;
  };
  const Case cases[] = {
      {cr_documentsDirectory, "/Documents"},
      {cr_cachesDirectory, "/Library/Caches"},
      {cr_applicationSupportDirectory, "/Library/Application Support"},
      {cr_libraryDirectory, "/Library"},
  };
  for (const Case& c : cases) {
    const std::string expected = testContainerDirectory() + c.relative;
    EXPECT_EQ(c.lookup()->string(), expected);
    EXPECT_TRUE(isPrivateDirectory(expected)) << expected;
  }
}

TEST(WellKnownDirectoriesTest, LookedUpOnceEvenWhenFirstCallsRaceAndTheContainerMovesLater) {
  std::vector<Ref<NSString>> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = cr_cachesDirectory(); });
  for (std::thread& thread : threads)
    thread.join();
  for (const Ref<NSString>& directory : seen)
    EXPECT_EQ(directory.get(), seen.front().get());

  const std::string before = cr_documentsDirectory()->string();
  const std::string saved = std::getenv("CR_CONTAINER_DIR");
  ::setenv("CR_CONTAINER_DIR", "/nonexistent/elsewhere", 1);
  // Lookups made after the environment change must still return the paths cached before it.
  const std::string after = cr_documentsDirectory()->string();
  const std::string caches = cr_cachesDirectory()->string();
  ::setenv("CR_CONTAINER_DIR", saved.c_str(), 1);
  EXPECT_EQ(after, before);
  EXPECT_EQ(caches, seen.front()->string());
  // The platform's own search follows the setting; the kit's answer stays fixed for the process.
  EXPECT_EQ(stringByAppendingPathComponent(NSHomeDirectory()->string(), "Documents"), before);
}

} // namespace
