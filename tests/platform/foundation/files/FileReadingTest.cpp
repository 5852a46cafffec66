/*
 * Checks dataWithContentsOfFile and dataWithContentsOfURL. It covers whole-file reads with and
 * without NSDataReadingMappedIfSafe, and reads of empty files and files that report no size. It
 * also checks the Cocoa error, path, URL and POSIX cause given for missing paths, directories,
 * non-file URLs and unreadable files. The fixture writes its files into a temporary folder that
 * lasts for the test.
 */
#include "platform/foundation/files/FileReading.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"
#include "tests/platform/foundation/files/FileErrorAssertions.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class FileReadingTest : public ::testing::Test {
protected:
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  TemporaryFolder dir{"file-reading"};
};

TEST_F(FileReadingTest, ReadsWholeFilesByPathAndURL) {
  // Eleven bytes with an embedded zero byte and a 0xff byte, so a read that stopped at a zero byte
  // would fail; the length is given explicitly because of the embedded zero.
  const std::string bytes("head\0\xff tail", 11);
  // A space in the name makes the path-to-URL conversion do real work.
  const fs::path path = write("before 1.jpg", bytes);
  for (std::uint64_t options : {std::uint64_t(0), std::uint64_t(NSDataReadingMappedIfSafe)}) {
    Ref<Error> error;
    auto data = dataWithContentsOfFile(path.string(), options, &error);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->bytes()), data->length()), bytes);
    EXPECT_EQ(error, nullptr);
    auto viaURL = dataWithContentsOfURL(*NSURL::fileURLWithPath(path.string()), options, &error);
    ASSERT_TRUE(viaURL);
    EXPECT_TRUE(viaURL->isEqual(data.get()));
  }
  auto empty = dataWithContentsOfFile(write("empty", "").string());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->length(), 0u);
  // Files that report no size still have contents.
  auto status = dataWithContentsOfFile("/proc/self/status");
  ASSERT_TRUE(status);
  EXPECT_GT(status->length(), 0u);
}

TEST_F(FileReadingTest, MissingFilesAndDirectoriesGiveErrors) {
  struct Case {
    std::string path;
    std::int64_t code;
    int posix;
  };
  const fs::path file = write("plain", "x");
  const Case cases[] = {
      {(dir / "missing.jpg").string(), NSFileReadNoSuchFileError, ENOENT},
      {(file / "below-a-file").string(), NSFileReadNoSuchFileError, ENOTDIR},
      {dir.string(), NSFileReadUnknownError, EISDIR},
      {"", NSFileReadNoSuchFileError, ENOENT},
  };
  for (const Case& c : cases) {
    Ref<Error> error;
    EXPECT_EQ(dataWithContentsOfFile(c.path, NSDataReadingMappedIfSafe, &error), nullptr) << c.path;
    expectFileError(error, c.code, c.posix, c.path);
    // The caller may also not ask for the error.
    EXPECT_EQ(dataWithContentsOfFile(c.path, 0, nullptr), nullptr);
  }

  Ref<Error> error;
  auto missingURL = NSURL::fileURLWithPath((dir / "missing 2.jpg").string());
  EXPECT_EQ(dataWithContentsOfURL(*missingURL, NSDataReadingMappedIfSafe, &error), nullptr);
  expectFileError(error, NSFileReadNoSuchFileError, ENOENT, (dir / "missing 2.jpg").string());
  // A URL read also puts that URL in the user-info beside the path.
  EXPECT_TRUE(objectsEqual(error->userInfo()->objectForKey(NSURLErrorKey).get(), missingURL.get()));
  // The description shows the error's code as a number.
  EXPECT_NE(error->description().find("Code=260"), std::string::npos) << error->description();
}

TEST_F(FileReadingTest, URLsThatAreNotFilesGiveAnError) {
  Ref<Error> error;
  auto web = NSURL::URLWithString("https://example.com/a.jpg");
  // A non-file scheme is refused with NSFileReadUnsupportedSchemeError, and the URL is kept in the
  // user-info.
  EXPECT_EQ(dataWithContentsOfURL(*web, NSDataReadingMappedIfSafe, &error), nullptr);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
  EXPECT_EQ(error->code(), NSFileReadUnsupportedSchemeError);
  EXPECT_TRUE(objectsEqual(error->userInfo()->objectForKey(NSURLErrorKey).get(), web.get()));
}

TEST_F(FileReadingTest, UnreadableFileGivesNoPermissionError) {
  const fs::path path = write("secret", "hidden");
  // With no permissions left, the read must fail on the file's mode alone.
  fs::permissions(path, fs::perms::none);
  // The private folder is the super-user's: let the child below into it, so that only the file's mode stops it.
  fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
  // Permissions do not bind the super-user: read as an unprivileged user in a child process then.
  const ProcessResult child = runInChild([&](int reportFd) {
    // Only a root child drops its ids, group first, since after setuid it could no longer change
    // its group; exit status 2 marks a failed drop.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      return 2;
    Ref<Error> error;
    auto data = dataWithContentsOfFile(path.string(), NSDataReadingMappedIfSafe, &error);
    // The report holds two numbers: the Cocoa code, -1 if data was read or -2 if there was no
    // error, then the POSIX code or -2.
    std::int64_t report[2] = {data ? -1 : (error ? error->code() : -2),
                              error && error->underlyingError() ? error->underlyingError()->code() : -2};
    // Exit status 3 means the report did not reach the parent whole.
    return ::write(reportFd, report, sizeof report) == static_cast<ssize_t>(sizeof report) ? 0 : 3;
  });
  ASSERT_EQ(child.exitStatus, 0);
  std::int64_t report[2] = {0, 0};
  // The output must be exactly the two-number report before it is copied out.
  ASSERT_EQ(child.output.size(), sizeof report);
  std::memcpy(report, child.output.data(), sizeof report);
  EXPECT_EQ(report[0], NSFileReadNoPermissionError);
  EXPECT_EQ(report[1], EACCES);
}

} // namespace
