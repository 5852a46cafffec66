// Secure files: the fixtures of tests/data/securefile were written by Python (zlib raw DEFLATE, then cyclic XOR)
// with a test key that the test bundle's Info.plist holds; cr-secure-file is checked against zlib the same way.
// The key is read once per process, so the cases of other key settings run in child processes.
#include "CRKit/data/CRSecureFile.h"
#include "CRKit/data/CRCyclicXor.h"
#include "CRKit/data/NSData+Compression.h"

#include "CRKit/errors/NSError+CRKit.h"
#include "platform/foundation/values/ErrorException.h"
#include "platform/foundation/values/NSData+CompressionAlgorithm.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The fixtures live in the source tree, found through CR_SOURCE_DIR, which is set at build time.
const std::string kFixtures = std::string(CR_SOURCE_DIR) + "/tests/data/securefile";
const std::string kTestBundle = kFixtures + "/Test.bundle";
// Both keys are 46 ASCII characters, the form the kit accepts. A 45-character key and a 46-byte
// non-ASCII key are rejected in the child cases below.
constexpr const char* kTestKey = "CRKit-test-key-not-for-shipping-0123456789abcd";
constexpr const char* kOtherKey = "another-test-key-of-forty-six-characters-00000";

// Before anything reads the key: the test bundle is the main bundle, and no key comes from the environment
// (unless a parent test set one for a child run).
const bool kEnvironment = [] {
  ::setenv("CR_MAIN_BUNDLE", kTestBundle.c_str(), 0);
  // The setenv above passes 0, so a CR_MAIN_BUNDLE inherited by a child (such as the empty bundle)
  // wins. The key is cleared only outside a child, so a child keeps the key that runChild gave it.
  // Because this runs during static initialisation, it happens before any test reads the key.
  if (!std::getenv("CR_SECURE_FILE_TEST_CHILD"))
    ::unsetenv("CR_SECURE_FILE_KEY");
  return true;
}();

Ref<NSData> nsdata(const Bytes& bytes) {
  return std::make_shared<NSData>(bytes);
}
Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file; a missing file gives an empty vector.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
Bytes textBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// An independent raw-DEFLATE decoder: window bits of -15 mean no zlib header or trailer. It
// inflates in 64 KiB output chunks until inflate stops returning Z_OK, then requires Z_STREAM_END,
// so a truncated stream fails the test.
Bytes zlibRawInflate(const Bytes& in) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  Bytes result;
  Bytes out(1 << 16);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  int status;
  do {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    status = inflate(&z, Z_NO_FLUSH);
    result.insert(result.end(), out.data(), out.data() + (out.size() - z.avail_out));
  } while (status == Z_OK);
  EXPECT_EQ(status, Z_STREAM_END);
  inflateEnd(&z);
  return result;
}

// A reference XOR that starts at key byte 0 and repeats every key.size() bytes. It needs a
// non-empty key.
Bytes xorWith(Bytes bytes, std::string_view key) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] ^= static_cast<std::uint8_t>(key[i % key.size()]);
  return bytes;
}

// --- CRCyclicXor ---

TEST(CRCyclicXorTest, CombinesFromKeyByteZero) {
  // The first 46 bytes of the test key, used here as an arbitrary key.
  const Bytes key46(kTestKey, kTestKey + 46);
  Bytes data47(47);
  for (std::size_t i = 0; i < data47.size(); ++i)
    data47[i] = static_cast<std::uint8_t>(i * 7);
  struct Case {
    const char* name;
    Bytes data, key;
  };
  // The cases cover empty data, data shorter than the key, data one byte longer than the key (so
  // byte 46 wraps to key byte 0), and a one-byte key.
  const Case cases[] = {
      {"empty data", {}, {1, 2, 3}},
      {"shorter than the key", {0xF0, 0x0F}, {0x01, 0x02, 0x03}},
      {"47 bytes, 46-byte key", data47, key46},
      {"one-byte key", {1, 2, 3, 4, 5}, {0xAA}},
  };
  for (const auto& c : cases) {
    auto result = CRCyclicXor(*nsdata(c.data), *nsdata(c.key));
    ASSERT_EQ(result->length(), c.data.size()) << c.name;
    for (std::size_t i = 0; i < c.data.size(); ++i)
      EXPECT_EQ(result->bytes()[i], c.data[i] ^ c.key[i % c.key.size()]) << c.name << " byte " << i;
    // XORing twice with the same key restores the original bytes.
    EXPECT_EQ(CRCyclicXor(*result, *nsdata(c.key))->vector(), c.data) << c.name;
  }
  EXPECT_EQ(CRCyclicXor(*nsdata(data47), *nsdata(key46))->bytes()[46], data47[46] ^ key46[0]);
}

TEST(CRCyclicXorDeathTest, EmptyKeyStopsTheProcessFirst) {
  // The death message must name the module and the reason. Empty data with an empty key also dies,
  // so the key check comes before any shortcut for empty data.
  EXPECT_DEATH(CRCyclicXor(*nsdata({}), *nsdata({})), "CRKit/CRCyclicXor.*Key must not be empty");
  EXPECT_DEATH(CRCyclicXor(*nsdata({1, 2}), *nsdata({})), "CRKit/CRCyclicXor.*Key must not be empty");
}

// --- Decoding ---

TEST(CRSecureFileTest, KeyComesFromTheMainBundle) {
  Ref<Error> error;
  // In this process the environment key is cleared, so the key comes from the test bundle's
  // Info.plist.
  auto key = CRSecureFile::key(&error);
  ASSERT_TRUE(key) << Format("%@", error);
  EXPECT_EQ(key->vector(), textBytes(kTestKey));
}

TEST(CRSecureFileTest, PythonFixtureDecodesThroughEveryOperation) {
  const Bytes plain = readFile(kFixtures + "/plain.bin");
  ASSERT_FALSE(plain.empty());
  auto bundle = NSBundle::bundleWithPath(kTestBundle);
  ASSERT_TRUE(bundle);
  // The three throwing forms read from data, from a file path, and from a bundle resource name,
  // which may include a subdirectory. The "with" forms below report failure through the error slot
  // instead.
  EXPECT_EQ(CRSecureFile::data(*nsdata(readFile(kFixtures + "/plain.secure")))->vector(), plain);
  EXPECT_EQ(CRSecureFile::data(kFixtures + "/plain.secure")->vector(), plain);
  EXPECT_EQ(CRSecureFile::data(*bundle, "looks.secure")->vector(), plain);
  EXPECT_EQ(CRSecureFile::data(*bundle, "sub/inner.secure")->vector(), textBytes("inner"));
  Ref<Error> error;
  EXPECT_EQ(CRSecureFile::dataWithSecureData(*nsdata(readFile(kFixtures + "/plain.secure")), &error)->vector(), plain);
  EXPECT_EQ(CRSecureFile::dataWithFilePath(kFixtures + "/plain.secure", &error)->vector(), plain);
  EXPECT_EQ(CRSecureFile::dataWithBundle(*bundle, "looks.secure", &error)->vector(), plain);
  // Successful calls leave the error slot unset.
  EXPECT_FALSE(error);
}

TEST(CRSecureFileTest, ResourcesMissingOrOutsideTheBundleAreNotFound) {
  auto bundle = NSBundle::bundleWithPath(kTestBundle);
  ASSERT_TRUE(std::filesystem::exists(kFixtures + "/outside.secure"));
  // A missing name, ".." escapes (direct and nested), an absolute path outside the bundle, and an
  // empty name are all rejected the same way, even though outside.secure exists.
  for (const std::string& name :
       std::vector<std::string>{"missing.secure", "../outside.secure", "sub/../../outside.secure",
                                kFixtures + "/outside.secure", std::string("")}) {
    Ref<Error> error;
    EXPECT_FALSE(CRSecureFile::dataWithBundle(*bundle, name, &error)) << name;
    ASSERT_TRUE(error) << name;
    // This is the kit's own error domain, not the platform's file error.
    EXPECT_EQ(error->domain(), "com.corvane");
    EXPECT_EQ(error->code(), CRErrorCodeFileNotFound);
    EXPECT_EQ(cr_errorDescription(error)->string(),
              "File at path " + name + " was not found in bundle " + bundle->description());
    // The not-found error carries no file path, URL or underlying error.
    EXPECT_FALSE(error->userInfo()->objectForKey(NSFilePathErrorKey));
    EXPECT_FALSE(error->userInfo()->objectForKey(NSURLErrorKey));
    EXPECT_FALSE(error->userInfo()->objectForKey(NSUnderlyingErrorKey));
    // The throwing form raises an error equal to the one the reporting form gives.
    try {
      CRSecureFile::data(*bundle, name);
      ADD_FAILURE() << "nothing thrown for " << name;
    } catch (const ErrorException& e) {
      EXPECT_TRUE(e.error()->isEqual(error.get()));
    }
  }
}

TEST(CRSecureFileTest, MissingPathGivesThePlatformsReadError) {
  Ref<Error> error;
  // A missing file read directly gives the platform's no-such-file error, not a kit error.
  EXPECT_FALSE(CRSecureFile::dataWithFilePath(kFixtures + "/no-such.secure", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
  EXPECT_EQ(error->code(), NSFileReadNoSuchFileError);
  try {
    CRSecureFile::data(kFixtures + "/no-such.secure");
    ADD_FAILURE() << "nothing thrown";
  } catch (const ErrorException& e) {
    EXPECT_TRUE(e.error()->isEqual(error.get()));
  }
}

TEST(CRSecureFileTest, BytesThatAreNoSecureFileGiveTheDecompressorsError) {
  const Bytes good = readFile(kFixtures + "/plain.secure");
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // A wrong key, a zlib-wrapped stream, a stream cut by 10 bytes, empty input and plain text all
  // fail inside the decompressor. A wrong key is not detected separately from corrupt data.
  const Case cases[] = {
      {"another key", readFile(kFixtures + "/other-key.secure")},
      {"a zlib header and trailer", readFile(kFixtures + "/zlib-header.secure")},
      {"truncated", Bytes(good.begin(), good.end() - 10)},
      {"zero bytes", {}},
      {"plain bytes", textBytes("not a secure file at all")},
  };
  for (const auto& c : cases) {
    Ref<Error> error;
    EXPECT_FALSE(CRSecureFile::dataWithSecureData(*nsdata(c.bytes), &error)) << c.name;
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain) << c.name;
    EXPECT_EQ(error->code(), NSDecompressionFailedError) << c.name;
    EXPECT_THROW(CRSecureFile::data(*nsdata(c.bytes)), ErrorException) << c.name;
  }
}

TEST(CRSecureFileTest, BombsMeetTheDecompressionLimit) {
  // 10 KiB that inflate to 10 MiB of zeros.
  const auto bomb = nsdata(readFile(kFixtures + "/bomb.secure"));
  auto whole = CRSecureFile::dataWithSecureData(*bomb);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->length(), std::size_t(10) << 20);
  // The process-wide limit drops to 1 MiB, so the 10 MiB output now fails. The limit is restored
  // before the ASSERT below, so a failed assertion cannot leave the lowered limit in place for
  // later tests.
  cr_setDecompressionOutputLimit(std::size_t(1) << 20);
  Ref<Error> error;
  EXPECT_FALSE(CRSecureFile::dataWithSecureData(*bomb, &error));
  cr_setDecompressionOutputLimit(CRDecompressionDefaultOutputLimit);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), NSDecompressionFailedError);
}

TEST(CRSecureFileTest, EmptyContentsRoundTrip) {
  // Zero bytes of secure data are an error, but a secure file of empty contents is two bytes and decodes.
  auto compressed = cr_compressWithCompressionType(*nsdata({}), CRCompressionTypeZLIB);
  ASSERT_TRUE(compressed);
  auto secure = CRCyclicXor(*compressed, *nsdata(textBytes(kTestKey)));
  auto plain = CRSecureFile::dataWithSecureData(*secure);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->length(), 0u);
}

// --- Other key settings, each in a child process of this program ---

ProcessResult runChild(const std::string& test, ProcessEnvironment environment) {
  // This marker makes kEnvironment keep the child's key. The child is this same executable,
  // filtered to one test. The DISABLED_ prefix keeps that test out of normal runs, and
  // --gtest_also_run_disabled_tests lets it run here.
  environment.push_back({"CR_SECURE_FILE_TEST_CHILD", "1"});
  return runProcess(
      {currentExecutable(), "--gtest_also_run_disabled_tests", "--gtest_filter=CRSecureFileChild." + test},
      environment);
}

TEST(CRSecureFileChild, DISABLED_EnvironmentKeyDecodes) {
  // This runs only in a child whose environment key is kOtherKey. The environment key overrides
  // the bundle key, so the other-key fixture decodes and the test-key fixture fails.
  EXPECT_EQ(CRSecureFile::data(kFixtures + "/other-key.secure")->vector(), readFile(kFixtures + "/plain.bin"));
  EXPECT_THROW(CRSecureFile::data(kFixtures + "/plain.secure"), ErrorException);
}

TEST(CRSecureFileChild, DISABLED_UnusableKeyFailsEveryUse) {
  const char* key = std::getenv("CR_SECURE_FILE_KEY");
  // Two rounds show that the failure repeats on a later use, not only on the first.
  for (int use = 0; use < 2; ++use) {
    Ref<Error> error;
    EXPECT_FALSE(CRSecureFile::dataWithFilePath(kFixtures + "/plain.secure", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "com.corvane");
    EXPECT_EQ(error->code(), CRErrorCodeInvalidArgument);
    if (key && *key) {
      // The error text must never contain the key. An empty key is skipped here, since every text
      // contains it.
      EXPECT_EQ(Format("%@", error).find(key), std::string::npos) << "the key is shown";
    }
    // Empty data still meets the key check first.
    EXPECT_FALSE(CRSecureFile::dataWithSecureData(*nsdata({}), &error));
    EXPECT_EQ(error->code(), CRErrorCodeInvalidArgument);
  }
}

TEST(CRSecureFileTest, EnvironmentOverridesTheBundle) {
  auto run = runChild("DISABLED_EnvironmentKeyDecodes", {{"CR_SECURE_FILE_KEY", kOtherKey}});
  // The parent checks both the exit status and gtest's passed line, because a filter that matches
  // no test would also exit 0.
  EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

TEST(CRSecureFileTest, MissingOrMalformedKeysAreKitErrors) {
  TemporaryFolder emptyBundle("cr-secure");
  // The settings are: an empty bundle with no key anywhere; a 45-character key; 46 bytes that are
  // not all ASCII; and an empty environment key.
  const std::vector<std::vector<std::pair<std::string, std::string>>> settings = {
      {{"CR_MAIN_BUNDLE", emptyBundle.string()}},                                      // no key at all
      {{"CR_SECURE_FILE_KEY", "a-secret-key-of-forty-five-characters-0000000"}},       // 45 characters
      {{"CR_SECURE_FILE_KEY", "a-secret-key-of-forty-four-bytes-000000000-\xC3\xA9"}}, // 46 bytes, not ASCII
      {{"CR_SECURE_FILE_KEY", ""}},
  };
  for (const auto& environment : settings) {
    auto run = runChild("DISABLED_UnusableKeyFailsEveryUse", environment);
    // The setting's value is printed to show which case failed.
    EXPECT_EQ(run.exitStatus, 0) << environment[0].second << "\n" << run.output << run.errors;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
  }
}

// --- cr-secure-file ---

const std::string kTool = CR_SECURE_FILE_TOOL;
const std::string kAppex = CR_APPEX_DIR;

TEST(CrSecureFileToolTest, WritesRawDeflateUnderTheKeyAndReadsPythonsFiles) {
  TemporaryFolder folder("cr-secure");
  const Bytes plain = readFile(kFixtures + "/plain.bin");
  // The tool takes its key from the environment here; -e encodes, -d decodes, -i names the input
  // and -o the output.
  auto run = runProcess({kTool, "-e", "-i", kFixtures + "/plain.bin", "-o", folder.file("made.secure")},
                        {{"CR_SECURE_FILE_KEY", kTestKey}});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  // The tool's output is checked independently: XOR with the key, then raw inflate, must give back
  // the plain bytes.
  EXPECT_EQ(zlibRawInflate(xorWith(readFile(folder.file("made.secure")), kTestKey)), plain);
  // The file decodes through all three operations of this process, whose key is the same test key.
  EXPECT_EQ(CRSecureFile::data(*nsdata(readFile(folder.file("made.secure"))))->vector(), plain);
  EXPECT_EQ(CRSecureFile::data(folder.file("made.secure"))->vector(), plain);
  // A plain folder is used as a bundle, so a resource name resolves inside it.
  EXPECT_EQ(CRSecureFile::data(*NSBundle::bundleWithPath(folder.string()), "made.secure")->vector(), plain);

  run = runProcess({kTool, "-d", "-i", kFixtures + "/plain.secure", "-o", folder.file("plain.out")},
                   {{"CR_SECURE_FILE_KEY", kTestKey}});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(readFile(folder.file("plain.out")), plain);
}

TEST(CrSecureFileToolTest, ApplicationBundleShipsAUsableKey) {
  TemporaryFolder folder("cr-secure");
  ASSERT_TRUE(std::filesystem::exists(kAppex + "/Info.plist"));
  // With --bundle, the tool takes its key from that bundle's Info.plist instead of the
  // environment.
  auto run =
      runProcess({kTool, "--bundle", kAppex, "-e", "-i", kFixtures + "/plain.bin", "-o", folder.file("a.secure")});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  run = runProcess({kTool, "--bundle", kAppex, "-d", "-i", folder.file("a.secure"), "-o", folder.file("a.out")});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(readFile(folder.file("a.out")), readFile(kFixtures + "/plain.bin"));
  // Scrambled with a key other than the test key, and not plain DEFLATE either.
  Ref<Error> error;
  EXPECT_FALSE(CRSecureFile::dataWithFilePath(folder.file("a.secure"), &error));
  EXPECT_FALSE(
      decompressedDataUsingAlgorithm(*nsdata(readFile(folder.file("a.secure"))), NSDataCompressionAlgorithmZlib));
}

TEST(CrSecureFileToolTest, FailuresLeaveNothingBehind) {
  TemporaryFolder folder("cr-secure");
  auto run = runProcess({kTool, "-d", "-i", folder.file("missing.secure"), "-o", folder.file("out")},
                        {{"CR_SECURE_FILE_KEY", kTestKey}});
  // A missing input exits 1, reports the platform's error code 260, and creates no output file.
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.errors.find("Code=260"), std::string::npos) << run.errors;
  EXPECT_FALSE(std::filesystem::exists(folder.file("out")));

  writeFile(folder.file("existing"), textBytes("keep me"));
  run = runProcess({kTool, "-e", "-i", kFixtures + "/plain.bin", "-o", folder.file("existing")},
                   {{"CR_SECURE_FILE_KEY", kTestKey}});
  // An existing output is left untouched unless -f is given; with -f it is replaced.
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(readFile(folder.file("existing")), textBytes("keep me"));
  run = runProcess({kTool, "-e", "-f", "-i", kFixtures + "/plain.bin", "-o", folder.file("existing")},
                   {{"CR_SECURE_FILE_KEY", kTestKey}});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_NE(readFile(folder.file("existing")), textBytes("keep me"));

  const std::string secret = "a-secret-key-of-forty-five-characters-0000000";
  run = runProcess({kTool, "-d", "-i", kFixtures + "/plain.secure", "-o", folder.file("out")},
                   {{"CR_SECURE_FILE_KEY", secret}});
  // A 45-character key exits 1. The message states the required form and never echoes the key.
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errors.find(secret), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("46 ASCII characters"), std::string::npos) << run.errors;
  run = runProcess({kTool, "-d", "-i", kFixtures + "/other-key.secure", "-o", folder.file("out")},
                   {{"CR_SECURE_FILE_KEY", kTestKey}});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_FALSE(std::filesystem::exists(folder.file("out")));
  // After every failure, the folder holds only "existing", so no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "temporary files left";
  // An unknown option exits with status 2, separate from the status 1 of a failed run.
  EXPECT_EQ(runProcess({kTool, "-x"}).exitStatus, 2);
}

} // namespace
