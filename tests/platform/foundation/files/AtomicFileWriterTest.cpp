/*
 * Checks atomic file writing by writeFileAtomically and the streaming AtomicFileWriter. Data goes
 * to a temporary file beside the target, and the target is replaced only at commit, so readers see
 * either the old file or the new one. Each test gets a fresh temporary folder. Fixture helpers
 * read, write and stat files and list the folder, which shows whether a failure or a discard left
 * a temporary file behind. The cases cover modes under several umasks, streamed chunks, errors for
 * bad paths, racing commits without replacement, symbolic links and devices written in place.
 */
#include "platform/foundation/files/AtomicFileWriter.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/text/NSString.h"

#include "tests/platform/foundation/files/FileErrorAssertions.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The span views the string without copying, so it is valid only while the string lives; each
// temporary passed in lasts until the full call ends.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class AtomicFileWriterTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The folder is removed in TearDown, so names() sees only this test's files.
    folder = std::make_unique<TemporaryFolder>("atomic-writer");
    dir = folder->path();
  }
  void TearDown() override { folder.reset(); }

  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Only the permission, set-id and sticky bits are kept; the file-type bits are masked off.
    return info.st_mode & 07777;
  }
  // The names in the folder: what a failure or a discard must leave is exactly what was there before.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir))
      found.insert(entry.path().filename().string());
    return found;
  }
  // A write error also names the file in its description.
  static void expectError(const Ref<Error>& error, std::int64_t code, int posix, const std::string& path) {
    // ASSERT_TRUE in expectFileError only returns from that helper, so error may still be null
    // here.
    expectFileError(error, code, posix, path);
    if (error) {
      EXPECT_NE(error->localizedDescription().find(path), std::string::npos) << error->localizedDescription();
    }
  }

  std::unique_ptr<TemporaryFolder> folder;

  fs::path dir;
};

TEST_F(AtomicFileWriterTest, WritesAndReplacesWithTheModeAsked) {
  struct Case {
    std::optional<mode_t> mode;
    mode_t umask;
    mode_t expected;
  };
  // An asked mode wins over any umask; with no mode asked the result is what 0666 masked by the
  // umask gives, so 022 yields 0644 and 027 yields 0640.
  const Case cases[] = {
      {0600, 022, 0600}, {0644, 077, 0644}, {0640, 0, 0640}, {std::nullopt, 022, 0644}, {std::nullopt, 027, 0640}};
  const fs::path target = dir / "file";
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << (c.mode ? *c.mode : 0) << " umask " << c.umask);
    fs::remove(target);
    // The umask is process-wide, so each case sets it and restores it afterwards.
    const mode_t saved = ::umask(c.umask);
    Ref<Error> error;
    EXPECT_TRUE(writeFileAtomically(target, bytesOf("first"), {.mode = c.mode}, &error)) << Format("%@", error);
    EXPECT_EQ(contents(target), "first");
    EXPECT_EQ(modeOf(target), c.expected) << "a new file";
    ::chmod(target.c_str(), 0604);
    EXPECT_TRUE(writeFileAtomically(target, bytesOf("second, longer"), {.mode = c.mode}, &error));
    EXPECT_EQ(contents(target), "second, longer");
    EXPECT_EQ(modeOf(target), c.expected) << "a replaced file";
    ::umask(saved);
    EXPECT_EQ(names(), std::set<std::string>{"file"});
  }
  // The replaced file's mode wins where the caller asks for it; a new file still gets the mode asked.
  ::chmod(target.c_str(), 0604);
  // With keepReplacedMode the existing 0604 wins over the asked 0600, but a new file still gets
  // 0600.
  EXPECT_TRUE(writeFileAtomically(target, bytesOf("third"), {.mode = 0600, .keepReplacedMode = true}));
  EXPECT_EQ(modeOf(target), 0604);
  EXPECT_TRUE(writeFileAtomically(dir / "new", bytesOf("x"), {.mode = 0600, .keepReplacedMode = true}));
  EXPECT_EQ(modeOf(dir / "new"), 0600);
}

TEST_F(AtomicFileWriterTest, StreamedChunksAppearOnlyAtTheCommit) {
  const fs::path target = dir / "stream";
  put(target, "old");
  {
    AtomicFileWriter writer(target);
    ASSERT_TRUE(writer.open());
    // Three chunks of 70000 bytes make 210000 in all, none of which may reach the target before
    // the commit.
    const std::string chunk(70000, 'z');
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(writer.write(bytesOf(chunk)));
    EXPECT_EQ(contents(target), "old") << "readers see the old file until the commit";
    ASSERT_FALSE(writer.temporaryPath().empty());
    EXPECT_EQ(fs::path(writer.temporaryPath()).parent_path(), dir) << "beside the target, so the rename is atomic";
    ASSERT_TRUE(writer.commit());
    // After the commit the temporary path is empty, because that file now bears the target's name.
    EXPECT_TRUE(writer.temporaryPath().empty());
  }
  EXPECT_EQ(contents(target), std::string(210000, 'z'));
  EXPECT_EQ(names(), std::set<std::string>{"stream"});

  // A writer that is dropped, or discarded, leaves the target and the folder as they were.
  {
    AtomicFileWriter writer(target);
    ASSERT_TRUE(writer.open());
    ASSERT_TRUE(writer.write(bytesOf("never")));
    // While the writer is open the folder holds the target and its temporary file; leaving the
    // scope without a commit must remove the temporary file.
    EXPECT_EQ(names().size(), 2u);
  }
  AtomicFileWriter discarded(target);
  ASSERT_TRUE(discarded.open());
  discarded.discard();
  // A discarded writer has nothing to commit, so the commit fails and the target is untouched.
  EXPECT_FALSE(discarded.commit()) << "nothing is left to commit";
  EXPECT_EQ(contents(target), std::string(210000, 'z'));
  EXPECT_EQ(names(), std::set<std::string>{"stream"});
}

TEST_F(AtomicFileWriterTest, AFailureLeavesTheTargetAndNoTemporaryFile) {
  const fs::path target = dir / "kept";
  put(target, "old contents");

  // A write past the file size limit fails in the middle of the data, as a full disk would.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored, so going over the limit makes the write fail with EFBIG instead of killing
  // the test process.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // A 4096-byte limit lets the 10000-byte write start and then fail partway through.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Ref<Error> error;
  const bool written = writeFileAtomically(target, bytesOf(std::string(10000, 'n')), {}, &error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  // EFBIG is expected as NSFileWriteUnknownError, and the old contents must survive.
  expectError(error, NSFileWriteUnknownError, EFBIG, target);
  EXPECT_EQ(contents(target), "old contents");
  EXPECT_EQ(names(), std::set<std::string>{"kept"});

  struct Case {
    fs::path path;
    std::int64_t code;
    int posix;
    std::string cause;
  };
  fs::create_directories(dir / "folder");
  put(dir / "folder" / "inside", "x");
  // A missing folder gives ENOENT. A path below a regular file gives ENOTDIR, still as no such
  // file. A directory target gives EISDIR, and a 300-character name gives ENAMETOOLONG.
  const Case cases[] = {
      {dir / "missing" / "file", NSFileNoSuchFileError, ENOENT,
       "the folder " + (dir / "missing").string() + " does not exist"},
      {dir / "kept" / "file", NSFileNoSuchFileError, ENOTDIR, "does not exist"},
      {dir / "folder", NSFileWriteUnknownError, EISDIR, (dir / "folder").string() + " is a directory"},
      {dir / std::string(300, 'l'), NSFileWriteInvalidFileNameError, ENAMETOOLONG, "too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    error = nullptr;
    EXPECT_FALSE(writeFileAtomically(c.path, bytesOf("new"), {}, &error));
    expectError(error, c.code, c.posix, c.path);
    // The description must also name the cause, such as the missing folder.
    EXPECT_NE(error->localizedDescription().find(c.cause), std::string::npos) << error->localizedDescription();
  }
  EXPECT_EQ(contents(dir / "folder" / "inside"), "x");
  EXPECT_EQ(names(), (std::set<std::string>{"folder", "kept"}));

  // The rename itself fails: a directory took the target's place after the data was written.
  AtomicFileWriter writer(dir / "late");
  ASSERT_TRUE(writer.open());
  ASSERT_TRUE(writer.write(bytesOf("data")));
  // A non-empty directory now stands at the target name, so the rename at commit cannot replace
  // it.
  fs::create_directories(dir / "late" / "sub");
  error = nullptr;
  EXPECT_FALSE(writer.commit(&error));
  ASSERT_TRUE(error);
  EXPECT_TRUE(fs::is_directory(dir / "late" / "sub"));
  // The failed commit left no temporary file; late is the directory created above.
  EXPECT_EQ(names(), (std::set<std::string>{"folder", "kept", "late"}));
}

TEST_F(AtomicFileWriterTest, WithoutReplacementAnExistingFileIsKeptAndTheFirstCommitWins) {
  const fs::path target = dir / "key";
  put(target, "first key");
  Ref<Error> error;
  // Without replacement an existing target is an EEXIST error, and the target keeps its contents.
  EXPECT_FALSE(writeFileAtomically(target, bytesOf("second key"), {.replaceExisting = false}, &error));
  expectError(error, NSFileWriteFileExistsError, EEXIST, target);
  EXPECT_EQ(contents(target), "first key");
  fs::remove(target);

  // Two writers find the name free; the one that commits first keeps it.
  AtomicFileWriter one(target, {.mode = 0600, .replaceExisting = false});
  AtomicFileWriter two(target, {.mode = 0600, .replaceExisting = false});
  ASSERT_TRUE(one.open());
  ASSERT_TRUE(two.open());
  ASSERT_TRUE(two.write(bytesOf("two")));
  ASSERT_TRUE(one.write(bytesOf("one")));
  ASSERT_TRUE(two.commit());
  error = nullptr;
  EXPECT_FALSE(one.commit(&error));
  expectError(error, NSFileWriteFileExistsError, EEXIST, target);
  EXPECT_EQ(contents(target), "two");
  EXPECT_EQ(modeOf(target), 0600);
  EXPECT_EQ(names(), std::set<std::string>{"key"});
}

TEST_F(AtomicFileWriterTest, LinksAreFollowedOnlyWhenAskedAndDevicesAreWrittenInPlace) {
  const fs::path file = dir / "file", link = dir / "link";
  put(file, "old");
  fs::create_symlink(file, link);
  // With followSymbolicLink the write lands in the linked file, and the link stays a link.
  ASSERT_TRUE(writeFileAtomically(link, bytesOf("through the link"), {.followSymbolicLink = true}));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(contents(file), "through the link");
  // Without it, the new file replaces the link itself and the old link target keeps its earlier
  // contents.
  ASSERT_TRUE(writeFileAtomically(link, bytesOf("over the link")));
  EXPECT_FALSE(fs::is_symlink(link)) << "the link itself is replaced";
  EXPECT_EQ(contents(link), "over the link");
  EXPECT_EQ(contents(file), "through the link");

  const AtomicWriteOptions inPlace{.writeSpecialFilesInPlace = true};
  // A special file is written directly with writeSpecialFilesInPlace, so there is no temporary
  // path and the device stays a character file.
  AtomicFileWriter null("/dev/null", inPlace);
  ASSERT_TRUE(null.open());
  EXPECT_TRUE(null.writesInPlace());
  EXPECT_TRUE(null.temporaryPath().empty());
  EXPECT_TRUE(null.write(bytesOf("gone")));
  EXPECT_TRUE(null.commit());
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // /dev/full fails every write with ENOSPC, expected as NSFileWriteOutOfSpaceError; this check is
  // skipped where the device does not exist.
  if (fs::exists("/dev/full")) {
    Ref<Error> error;
    EXPECT_FALSE(writeFileAtomically("/dev/full", bytesOf("no room"), inPlace, &error));
    expectError(error, NSFileWriteOutOfSpaceError, ENOSPC, "/dev/full");
    EXPECT_TRUE(fs::is_character_file("/dev/full")) << "a device is written, never replaced or removed";
  }
}

} // namespace
