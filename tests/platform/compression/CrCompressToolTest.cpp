// Runs the built cr-compress program on temporary files.
#include "tests/platform/compression/CompressionTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace cr::compression::test;
namespace fs = std::filesystem;

namespace {

class CrCompressTool : public ::testing::Test {
protected:
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // The stream is a temporary, so the file is flushed and closed by the end of the statement,
  // before any tool run reads it.
  void write(const std::string& name, const Bytes& data) const {
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }

  // Exit status of the tool run with `args` (shell words, so that a case may redirect its streams); its standard
  // error is kept for stderrText.
  int run(const std::string& args) {
    // Only the tool path is quoted, and `args` goes to the shell as written, so cases may use `<`
    // and `>>`; paths inside `args` must bring their own single quotes.
    const ProcessResult result = runProcess({"/bin/sh", "-c", std::string("'") + CR_COMPRESS_TOOL + "' " + args});
    // Overwritten on every run, so `stderrText` always describes the latest run only.
    errors_ = result.errors;
    return result.exitStatus;
  }

  const std::string& stderrText() const { return errors_; }

  // `strayFiles` lists this folder, so every name a test creates here must appear in that test's
  // expected list.
  TemporaryFolder dir_{"cr-compress-test"};
  std::string errors_;
};

} // namespace

TEST_F(CrCompressTool, RoundTripsEveryAlgorithm) {
  // 200000 bytes span four 64 KiB reads: three full reads of 65536 bytes and one of 3392.
  const Bytes data = mixedData(200000, 31); // several of the tool's 64 KiB reads
  write("in.bin", data);
  // All algorithms reuse `packed` and `out.bin`, so each pass writes over the previous pass's
  // files.
  for (const char* a : {"lzfse", "lz4", "lzma", "zlib"}) {
    SCOPED_TRACE(a);
    ASSERT_EQ(run(std::string("-a ") + a + " -e -i '" + path("in.bin") + "' -o '" + path("packed") + "'"), 0)
        << stderrText();
    ASSERT_EQ(run(std::string("-a ") + a + " -d -i '" + path("packed") + "' -o '" + path("out.bin") + "'"), 0)
        << stderrText();
    EXPECT_TRUE(readFile(path("out.bin")) == data);
    // The zero and text runs in `mixedData` leave every codec room to shrink the data; a codec
    // that only stored it would fail here.
    EXPECT_LT(fs::file_size(path("packed")), data.size());
  }
}

TEST_F(CrCompressTool, ReadsTheReferenceEncodersStreams) {
  const std::string vectors = std::string(CR_SOURCE_DIR) + "/tests/data/lzfse/";
  const Bytes expected = readFile(vectors + "text-100k.txt");
  // Without this check, a missing vector file and an empty output could compare equal.
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(run("-a lzfse -d -i '" + vectors + "text-100k.txt.lzfse' -o '" + path("out.txt") + "'"), 0);
  EXPECT_TRUE(readFile(path("out.txt")) == expected);
}

TEST_F(CrCompressTool, FailsClearlyOnBadInputOrArguments) {
  write("in.bin", textData(100000));
  ASSERT_EQ(run("-a lzfse -e -i '" + path("in.bin") + "' -o '" + path("packed") + "'"), 0);
  Bytes packed = readFile(path("packed"));
  // Halving the packed stream leaves the decoder without the end of the stream.
  packed.resize(packed.size() / 2);
  write("truncated", packed);

  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  // Status 1 marks a failure reading, decoding or opening a file, and 2 marks bad arguments;
  // `message` must occur in standard error.
  const Case cases[] = {
      {"-a lzfse -d -i '" + path("truncated") + "' -o '" + path("out") + "'", 1, "corrupt or truncated"},
      {"-a zlib -d -i '" + path("in.bin") + "' -o '" + path("out") + "'", 1, "not a valid zlib stream"},
      {"-a lzfse -d -i '" + path("missing") + "' -o '" + path("out") + "'", 1, "cannot open"},
      {"-a brotli -e -i '" + path("in.bin") + "' -o '" + path("out") + "'", 2, "unknown algorithm 'brotli'"},
      {"-a lzfse -i '" + path("in.bin") + "' -o '" + path("out") + "'", 2, "missing -e or -d"},
      {"-a lzfse -e -d -i x -o y", 2, "exclude each other"},
      {"-a lzfse -e -i '" + path("in.bin") + "'", 2, "missing -i or -o"},
      {"--frobnicate", 2, "unknown argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run(c.args), c.status);
    EXPECT_NE(stderrText().find(c.message), std::string::npos) << stderrText();
    // No case may create `out`, not even a partial one.
    EXPECT_FALSE(fs::exists(path("out")));
  }
  EXPECT_EQ(run("--help"), 0);
}

namespace {

// Files in the test's directory other than the ones named: what a run left behind.
std::vector<std::string> strayFiles(const fs::path& dir, std::initializer_list<std::string> expected) {
  std::vector<std::string> stray;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Matches file names only; the iteration order of the directory does not matter, since the
    // result is expected to be empty.
    if (std::find(expected.begin(), expected.end(), name) == expected.end())
      stray.push_back(name);
  }
  return stray;
}

} // namespace

// A run that fails leaves every output as it was: an existing file keeps its bytes, the input is never written
// over (by the same name or through another link), and no temporary file stays behind.
TEST_F(CrCompressTool, FailedRunsLeaveOutputsAsTheyWere) {
  const Bytes text = textData(100000, 3);
  write("in.txt", text);
  ASSERT_EQ(run("-a lzfse -e -i '" + path("in.txt") + "' -o '" + path("good.lzfse") + "'"), 0) << stderrText();
  Bytes corrupt = readFile(path("good.lzfse"));
  corrupt.resize(corrupt.size() / 2);
  write("corrupt.lzfse", corrupt);
  const Bytes before = {'k', 'e', 'e', 'p'};
  write("existing", before);
  // A hard link shares the input's inode under another name, so a same-file check that compared
  // only names would miss it.
  fs::create_hard_link(path("in.txt"), path("link"));

  struct Case {
    std::string args;
    std::string untouched;
    Bytes content;
    std::string message;
  };
  // The last two cases reach `in.txt` only through shell redirection of standard input and output,
  // so the tool must detect the clash by file identity.
  const Case cases[] = {
      {"-a lzfse -d -i '" + path("corrupt.lzfse") + "' -o '" + path("existing") + "'", "existing", before,
       "corrupt or truncated"},
      {"-a zlib -d -i '" + path("in.txt") + "' -o '" + path("existing") + "'", "existing", before, "not a valid"},
      {"-a lzfse -e -i '" + path("in.txt") + "' -o '" + path("in.txt") + "'", "in.txt", text, "same file"},
      {"-a lzfse -e -i '" + path("in.txt") + "' -o '" + path("link") + "'", "in.txt", text, "same file"},
      {"-a lzfse -e -i - -o '" + path("in.txt") + "' < '" + path("in.txt") + "'", "in.txt", text, "same file"},
      {"-a lzfse -e -i '" + path("in.txt") + "' -o - >> '" + path("in.txt") + "'", "in.txt", text, "input file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run(c.args), 1);
    EXPECT_NE(stderrText().find(c.message), std::string::npos) << stderrText();
    EXPECT_TRUE(readFile(path(c.untouched)) == c.content);
    // Any temporary file a failed run left in the folder would show up here.
    EXPECT_EQ(strayFiles(dir_.path(), {"in.txt", "good.lzfse", "corrupt.lzfse", "existing", "link"}),
              std::vector<std::string>{});
  }
}

// Devices and pipes are written directly: a full device fails the run without removing the device node, and
// /dev/null and a FIFO take the stream as they are.
TEST_F(CrCompressTool, WritesDevicesAndPipesDirectly) {
  const Bytes text = textData(200000, 4);
  write("in.txt", text);
  ASSERT_TRUE(fs::is_character_file("/dev/full"));
  // Writes to `/dev/full` fail with ENOSPC, so the run must report a write error.
  EXPECT_EQ(run("-a lzfse -e -i '" + path("in.txt") + "' -o /dev/full"), 1);
  EXPECT_NE(stderrText().find("cannot write /dev/full"), std::string::npos) << stderrText();
  // The device node must still exist afterwards: the output is written in place, not replaced.
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_EQ(run("-a lzfse -e -i '" + path("in.txt") + "' -o /dev/null"), 0) << stderrText();
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  Bytes received;
  // Opening a FIFO blocks until both ends are open, so the reader has to run on its own thread
  // while the tool writes.
  std::thread reader([&] { received = readFile(path("fifo")); });
  const int status = run("-a zlib -e -i '" + path("in.txt") + "' -o '" + path("fifo") + "'");
  // The reader reaches end of file only once the tool closes its end, so joining here waits for
  // the whole stream.
  reader.join();
  EXPECT_EQ(status, 0) << stderrText();
  EXPECT_TRUE(fs::is_fifo(path("fifo")));
  write("received", received);
  // Decoding what came through the FIFO shows it carried a complete zlib stream.
  ASSERT_EQ(run("-a zlib -d -i '" + path("received") + "' -o '" + path("back") + "'"), 0) << stderrText();
  EXPECT_TRUE(readFile(path("back")) == text);
}

// A successful run replaces an existing file whole, keeping its permissions, and through a symbolic link replaces
// the file the link names, leaving the link.
TEST_F(CrCompressTool, ReplacesFilesOnlyOnSuccess) {
  const Bytes text = textData(50000, 5);
  write("in.txt", text);
  write("target", Bytes{'o', 'l', 'd'});
  // Mode 0640 (owner read and write, group read) must survive the replacement.
  fs::permissions(path("target"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(path("target"), path("alias"));
  ASSERT_EQ(run("-a lz4 -e -i '" + path("in.txt") + "' -o '" + path("alias") + "'"), 0) << stderrText();
  // The link itself stays a link; only `target` gets the new bytes.
  EXPECT_TRUE(fs::is_symlink(path("alias")));
  EXPECT_EQ(fs::status(path("target")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(run("-a lz4 -d -i '" + path("target") + "' -o '" + path("back") + "'"), 0) << stderrText();
  EXPECT_TRUE(readFile(path("back")) == text);
  // Replacement leaves no temporary file behind.
  EXPECT_EQ(strayFiles(dir_.path(), {"in.txt", "target", "alias", "back"}), std::vector<std::string>{});
}
