// Runs the built cr-compress program on temporary files.
#include "tests/platform/compression/CompressionTestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace cr::compression::test;
namespace fs = std::filesystem;

namespace {

class CrCompressTool : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("cr-compress-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  void write(const std::string& name, const Bytes& data) const {
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }

  // Exit status of the tool run with `args`; its standard error goes to the file "stderr".
  int run(const std::string& args) const {
    const std::string command = std::string("'") + CR_COMPRESS_TOOL + "' " + args + " 2>'" + path("stderr") + "'";
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  std::string stderrText() const {
    const Bytes b = readFile(path("stderr"));
    return std::string(b.begin(), b.end());
  }

  fs::path dir_;
};

} // namespace

TEST_F(CrCompressTool, RoundTripsEveryAlgorithm) {
  const Bytes data = mixedData(200000, 31); // several of the tool's 64 KiB reads
  write("in.bin", data);
  for (const char* a : {"lzfse", "lz4", "lzma", "zlib"}) {
    SCOPED_TRACE(a);
    ASSERT_EQ(run(std::string("-a ") + a + " -e -i '" + path("in.bin") + "' -o '" + path("packed") + "'"), 0)
        << stderrText();
    ASSERT_EQ(run(std::string("-a ") + a + " -d -i '" + path("packed") + "' -o '" + path("out.bin") + "'"), 0)
        << stderrText();
    EXPECT_TRUE(readFile(path("out.bin")) == data);
    EXPECT_LT(fs::file_size(path("packed")), data.size());
  }
}

TEST_F(CrCompressTool, ReadsTheReferenceEncodersStreams) {
  const std::string vectors = std::string(CR_SOURCE_DIR) + "/tests/data/lzfse/";
  const Bytes expected = readFile(vectors + "text-100k.txt");
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(run("-a lzfse -d -i '" + vectors + "text-100k.txt.lzfse' -o '" + path("out.txt") + "'"), 0);
  EXPECT_TRUE(readFile(path("out.txt")) == expected);
}

TEST_F(CrCompressTool, FailsClearlyOnBadInputOrArguments) {
  write("in.bin", textData(100000));
  ASSERT_EQ(run("-a lzfse -e -i '" + path("in.bin") + "' -o '" + path("packed") + "'"), 0);
  Bytes packed = readFile(path("packed"));
  packed.resize(packed.size() / 2);
  write("truncated", packed);

  struct Case {
    std::string args;
    int status;
    std::string message;
  };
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
    EXPECT_FALSE(fs::exists(path("out")));
  }
  EXPECT_EQ(run("--help"), 0);
}
