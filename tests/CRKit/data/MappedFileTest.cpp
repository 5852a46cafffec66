/*
 * Tests the memory-mapped input and output file classes. An input maps a whole file and exposes
 * its size, bytes, path and close-on-exec descriptor. An output creates or resizes a file to a
 * requested length and, on release, trims or grows it to its final size. Failures must produce
 * errors that carry the path and an underlying POSIX error, and release failures are checked
 * through the records a LogRecorder captures. The fixture compares the count of /proc/self/fd
 * entries before and after each test, so any descriptor a mapped object leaves open fails
 * TearDown.
 */
#include "CRKit/data/CRMMInputFile.h"
#include "CRKit/data/CRMMOutputFile.h"

#include "CRKit/errors/CRErrorCode.h"
#include "CRKit/errors/NSError+CRKit.h"
#include "tests/CRKit/device/LogRecorder.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Counts this process's open descriptors by listing /proc/self/fd. The iterator holds one
// descriptor of its own while listing, but it does so on every call, so before/after comparisons
// are unaffected.
std::size_t openDescriptorCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& contents) {
  // The temporary stream truncates any existing file and is closed, and so flushed, at the end of
  // the statement, so the file holds exactly contents before the next line runs.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// Repeats A to Z, so length 28 gives A through Z then AB. Every byte is nonzero, which tells
// written data apart from zero fill.
std::string pattern(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i)
    bytes[i] = static_cast<char>('A' + i % 26);
  return bytes;
}

// The errno carried by the underlying system error of a mapped-file failure, or -1.
int underlyingErrno(const Ref<Error>& error) {
  // A null number, meaning no system error number was found, becomes -1, so checks expecting a
  // positive errno fail.
  Ref<NSNumber> number = cr_systemError(cr_underlyingError(error));
  return number ? number->intValue() : -1;
}

// Every test works in a directory of its own and must leave no descriptor open.
class MappedFileTest : public ::testing::Test {
protected:
  // Members are constructed before SetUp, so the count already includes anything the
  // TemporaryFolder holds, and only the test body's descriptors are measured.
  void SetUp() override { descriptorsBefore_ = openDescriptorCount(); }
  void TearDown() override { EXPECT_EQ(openDescriptorCount(), descriptorsBefore_); }
  std::string file(const std::string& name) const { return directory_ / name; }

  TemporaryFolder directory_{"crkit-mapped"};
  std::size_t descriptorsBefore_ = 0;
};

TEST_F(MappedFileTest, InputMapsTheWholeFile) {
  const std::string path = file("ten bytes");
  writeFile(path, "0123456789");
  Ref<Error> error;
  auto input = CRMMInputFile::initWithPath(path, &error);
  ASSERT_TRUE(input) << (error ? error->description() : "");
  EXPECT_FALSE(error);
  EXPECT_EQ(input->size(), 10u);
  EXPECT_EQ(std::string(static_cast<const char*>(input->data()), 10), "0123456789");
  EXPECT_EQ(input->path()->string(), path);
  ASSERT_GE(input->fd(), 0);
  // Close-on-exec must be set, so that child processes started later do not inherit the mapped
  // file's descriptor.
  EXPECT_TRUE(::fcntl(input->fd(), F_GETFD) & FD_CLOEXEC);
  // A live input object keeps exactly one descriptor open.
  EXPECT_EQ(openDescriptorCount(), descriptorsBefore_ + 1);

  // The mapping is private: writing the file afterwards through another descriptor is the file's affair, but the
  // object still sees a file of the length it mapped.
  const std::string large = pattern(3 * 4096 + 17);
  // The length is three 4096-byte pages plus 17 bytes, so a partial last page must be mapped and
  // compared exactly.
  writeFile(file("large"), large);
  auto big = CRMMInputFile::initWithPath(file("large"));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), large.size());
  EXPECT_EQ(std::memcmp(big->data(), large.data(), large.size()), 0);
}

TEST_F(MappedFileTest, InputFailuresCarryThePathAndTheSystemError) {
  writeFile(file("empty"), "");
  fs::create_directory(file("folder"));
  ASSERT_EQ(::mkfifo(file("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    int expectedErrno; // 0: any system error
  };
  // Each path fails at a different step: a missing file or parent at open, an empty file that
  // cannot be mapped at zero length, a FIFO, a directory with whatever positive errno the platform
  // gives, and an empty path.
  const Case cases[] = {
      {file("missing"), ENOENT},
      {file("missing/below"), ENOENT},
      {file("empty"), EINVAL},
      // Nobody writes into the FIFO: the open must not wait, and a pipe cannot be sought in.
      {file("fifo"), ESPIPE},
      {file("folder"), 0},
      {"", ENOENT},
  };
  for (const Case& c : cases) {
    Ref<Error> error;
    EXPECT_FALSE(CRMMInputFile::initWithPath(c.path, &error)) << c.path;
    ASSERT_TRUE(error) << c.path;
    EXPECT_EQ(error->domain(), CRErrorDomain);
    EXPECT_EQ(error->code(), CRErrorCodeFileReadFailed) << c.path;
    // The error's path must be the string exactly as passed in.
    ASSERT_TRUE(cr_path(error));
    EXPECT_EQ(cr_path(error)->string(), c.path);
    // The nested error is identified by its code. Its errno is then read through underlyingErrno.
    EXPECT_EQ(cr_underlyingError(error)->code(), CRErrorCodePOSIX);
    if (c.expectedErrno)
      EXPECT_EQ(underlyingErrno(error), c.expectedErrno) << c.path;
    else
      EXPECT_GT(underlyingErrno(error), 0) << c.path;
  }
  // Without an out-parameter a failure is still just nullptr.
  EXPECT_FALSE(CRMMInputFile::initWithPath(file("missing")));
}

TEST_F(MappedFileTest, OutputIsTrimmedToTheFinalSizeOnRelease) {
  const std::string trimmed = file("trimmed");
  {
    Ref<Error> error;
    auto output = CRMMOutputFile::initWithPath(trimmed, 1000, 0600, &error);
    ASSERT_TRUE(output) << (error ? error->description() : "");
    EXPECT_EQ(output->size(), 1000u);
    EXPECT_EQ(output->finalSize(), 1000u);
    EXPECT_EQ(fs::file_size(trimmed), 1000u);
    EXPECT_TRUE(::fcntl(output->fd(), F_GETFD) & FD_CLOEXEC);
    std::memcpy(output->data(), "hello, mapped world", 19);
    // Only the first 10 of the 19 written bytes survive, because the file is cut to the final size
    // when the object is released at the end of this scope.
    output->setFinalSize(10);
  }
  EXPECT_EQ(readFile(trimmed), "hello, map");
  struct stat info;
  ASSERT_EQ(::stat(trimmed.c_str(), &info), 0);
  // The mode passed at creation ends up on the file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const std::string kept = file("kept");
  {
    auto output = CRMMOutputFile::initWithPath(kept, 1000, 0644);
    ASSERT_TRUE(output);
    // Without setFinalSize the final size stays at the mapped length, so all 1000 bytes are kept,
    // and the 999 bytes never written read back as zero.
    static_cast<char*>(output->data())[999] = 'z';
  }
  const std::string contents = readFile(kept);
  ASSERT_EQ(contents.size(), 1000u);
  EXPECT_EQ(contents[999], 'z');
  EXPECT_EQ(contents.substr(0, 999), std::string(999, '\0'));

  // A final size beyond the mapping grows the file with zero bytes.
  {
    auto output = CRMMOutputFile::initWithPath(file("grown"), 10, 0600);
    ASSERT_TRUE(output);
    std::memcpy(output->data(), "0123456789", 10);
    // 20 is larger than the 10 mapped bytes, so release extends the file instead of trimming it.
    output->setFinalSize(20);
  }
  EXPECT_EQ(readFile(file("grown")), std::string("0123456789") + std::string(10, '\0'));
}

TEST_F(MappedFileTest, OutputOverAnExistingFileKeepsItsContents) {
  const std::string longer = file("longer");
  const std::string original = pattern(5000);
  writeFile(longer, original);
  {
    // Asking for 1000 bytes over a 5000-byte file shrinks it right at open, not only at release,
    // and the first 1000 bytes keep their old contents.
    auto output = CRMMOutputFile::initWithPath(longer, 1000, 0600);
    ASSERT_TRUE(output);
    EXPECT_EQ(fs::file_size(longer), 1000u);
    EXPECT_EQ(std::string(static_cast<const char*>(output->data()), 1000), original.substr(0, 1000));
  }
  EXPECT_EQ(readFile(longer), original.substr(0, 1000));

  const std::string shorter = file("shorter");
  writeFile(shorter, "0123456789");
  {
    // Growing a 10-byte file to 100 keeps the existing prefix and zero-fills the 90 new bytes.
    auto output = CRMMOutputFile::initWithPath(shorter, 100, 0600);
    ASSERT_TRUE(output);
    EXPECT_EQ(std::string(static_cast<const char*>(output->data()), 100),
              std::string("0123456789") + std::string(90, '\0'));
  }
  EXPECT_EQ(fs::file_size(shorter), 100u);
}

TEST_F(MappedFileTest, SizeZeroIsRefusedBeforeTheFileIsTouched) {
  const std::string existing = file("existing");
  const std::string original = pattern(4096 + 5);
  writeFile(existing, original);
  const std::string missing = file("missing");
  // Both an existing path and a missing one must fail with EINVAL and leave the file system alone.
  // The existing file keeps all 4101 bytes, and no file is created at the missing path.
  for (const std::string& path : {existing, missing}) {
    Ref<Error> error;
    EXPECT_FALSE(CRMMOutputFile::initWithPath(path, 0, 0600, &error)) << path;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), CRErrorCodeFileWriteFailed);
    EXPECT_EQ(cr_path(error)->string(), path);
    EXPECT_EQ(underlyingErrno(error), EINVAL);
  }
  EXPECT_EQ(readFile(existing), original);
  EXPECT_FALSE(fs::exists(missing));
}

// On tmpfs a file may be made far longer than any address space can map: the length change succeeds and the
// mapping fails, which is the order in which an existing file used to lose its end.
TEST_F(MappedFileTest, AFailedMappingUndoesTheExtension) {
  // The test needs /dev/shm and is skipped when it is absent.
  if (!fs::is_directory("/dev/shm"))
    GTEST_SKIP() << "no /dev/shm";
  std::string name = "/dev/shm/crkit-mapped-XXXXXX";
  // mkstemp replaces the X's with a unique name and creates the file. Only the path is used
  // afterwards, so the descriptor is closed at once.
  const int fd = ::mkstemp(name.data());
  ASSERT_GE(fd, 0);
  ::close(fd);
  writeFile(name, "keep these bytes");
  Ref<Error> error;
  const std::uint64_t tooLarge = std::uint64_t{1} << 50; // 1 PiB: past the 47-bit user address space
  auto output = CRMMOutputFile::initWithPath(name, tooLarge, 0600, &error);
  // The length and contents are captured, and the file removed, before any ASSERT runs, so a
  // failing assertion cannot leave the file behind in /dev/shm.
  const auto length = fs::file_size(name);
  // Only a file of the old length is read back: a sparse petabyte would take for ever.
  const std::string after = length == 16 ? readFile(name) : std::string();
  fs::remove(name);
  EXPECT_FALSE(output);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), CRErrorCodeFileWriteFailed);
  EXPECT_GT(underlyingErrno(error), 0);
  // 16 is the length of "keep these bytes". The failed open must restore the old length as well as
  // the data.
  ASSERT_EQ(length, 16u);
  EXPECT_EQ(after, "keep these bytes");
}

TEST_F(MappedFileTest, OutputFailuresCarryThePathAndTheSystemError) {
  fs::create_directory(file("folder"));
  struct Case {
    std::string path;
    int expectedErrno;
  };
  // A missing parent directory fails at open with ENOENT. A directory fails with EISDIR because it
  // cannot be opened for writing.
  const Case cases[] = {
      {file("no such folder/out"), ENOENT},
      {file("folder"), EISDIR},
  };
  for (const Case& c : cases) {
    Ref<Error> error;
    EXPECT_FALSE(CRMMOutputFile::initWithPath(c.path, 100, 0600, &error)) << c.path;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), CRErrorCodeFileWriteFailed);
    EXPECT_EQ(cr_path(error)->string(), c.path);
    EXPECT_EQ(underlyingErrno(error), c.expectedErrno) << c.path;
  }
}

TEST_F(MappedFileTest, ReleaseFailuresAreLoggedInOrderWithTheSystemMessage) {
  testing_device::LogRecorder recorder;
  // Declared outside the scope, so the closed descriptor number is still available to match
  // against the log message.
  int stolen = -1;
  {
    auto output = CRMMOutputFile::initWithPath(file("out"), 100, 0600);
    ASSERT_TRUE(output);
    output->setFinalSize(10);
    // Someone closed our descriptor: trimming and closing both fail, after the unmapping succeeded.
    stolen = output->fd();
    ASSERT_EQ(::close(stolen), 0);
  }
  {
    auto input = CRMMInputFile::initWithPath(file("out"));
    ASSERT_TRUE(input);
    // Closing the input's descriptor underneath it makes only its close on release fail, which
    // adds exactly one input error.
    ASSERT_EQ(::close(input->fd()), 0);
  }
  {
    auto output = CRMMOutputFile::initWithPath(file("huge"), 10, 0600);
    ASSERT_TRUE(output);
    // 2^63 is more than the file length can be set to, so trimming fails with EINVAL and the file
    // keeps its 10 bytes.
    output->setFinalSize(std::uint64_t{1} << 63);
  }
  std::vector<testing_device::LogRecord> errors;
  for (const auto& record : recorder.records())
    if (record.level == 3)
      errors.push_back(record);
  // The four errors come in release order: the first output's failed trim and failed close, the
  // input's failed close, then the huge output's failed trim.
  ASSERT_EQ(errors.size(), 4u);
  const std::string badDescriptor = std::strerror(EBADF);
  EXPECT_EQ(errors[0].message, "Failed to truncate file to size 10: " + badDescriptor);
  EXPECT_EQ(errors[0].file, "CRMMOutputFile");
  EXPECT_EQ(errors[1].message, "Failed closing file: " + std::to_string(stolen) + ": " + badDescriptor);
  EXPECT_EQ(errors[1].file, "CRMMOutputFile");
  // Only the prefix of the input's message is checked.
  EXPECT_EQ(errors[2].message.rfind("Failed closing file: ", 0), 0u);
  EXPECT_EQ(errors[2].file, "CRMMInputFile");
  EXPECT_EQ(errors[3].message,
            "Failed to truncate file to size 9223372036854775808: " + std::string(std::strerror(EINVAL)));
  for (const auto& record : errors)
    EXPECT_EQ(record.category, "CRKit");
  // The first file was never trimmed: its descriptor was gone.
  EXPECT_EQ(fs::file_size(file("out")), 100u);
  // The huge file keeps its mapped length because its trim was refused.
  EXPECT_EQ(fs::file_size(file("huge")), 10u);
}

} // namespace
