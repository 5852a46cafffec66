// The data codecs: compression through the stream layer (with independent zlib and liblzma on the other side),
// the AES envelope (with the openssl command line on the other side), digests against published vectors, hex and
// Base64 against RFC 4648 and Python's encoder.
#include "CRKit/data/NSData+Compression.h"
#include "CRKit/data/NSData+Digest.h"
#include "CRKit/data/NSData+Encoding.h"
#include "CRKit/data/NSData+Encryption.h"

#include "CRKit/errors/NSError+CRKit.h"
#include "platform/compression/Compression.h"
#include "platform/foundation/runtime/Exception.h"
#include "tests/CRKit/device/LogRecorder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

using Bytes = std::vector<std::uint8_t>;

Ref<NSData> nsdata(const Bytes& bytes) {
  return std::make_shared<NSData>(bytes);
}
Ref<NSData> nsdata(std::string_view text) {
  return std::make_shared<NSData>(Bytes(text.begin(), text.end()));
}
// The mt19937 generator makes the bytes depend only on n and the seed, so repeating a call
// reproduces data for comparison.
Bytes randomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out)
    b = static_cast<std::uint8_t>(rng());
  return out;
}
// Produces repetitive text that compresses well. Numbering cycles through 97 values, and the text
// is cut to exactly n bytes.
Bytes textBytes(std::size_t n) {
  std::string text;
  for (int i = 0; text.size() < n; ++i)
    text += "look " + std::to_string(i % 97) + " before and after\n";
  text.resize(n);
  return Bytes(text.begin(), text.end());
}
Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
std::string dataPath(const std::string& name) {
  return std::string(CR_SOURCE_DIR) + "/tests/data/" + name;
}
std::string descriptionOf(const Ref<Error>& error) {
  auto text = cr_errorDescription(error);
  return text ? text->string() : "(no error)";
}
// Reads two hex digits per byte; an odd trailing digit is ignored.
Bytes fromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}
// cr_hexString writes upper case, so it is lowered here to compare against published lower-case
// vectors.
std::string lowerHex(const NSData& d) {
  std::string hex = cr_hexString(d);
  for (char& c : hex)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

Bytes zlibRawInflate(const Bytes& in) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  Bytes out(1 << 16);
  Bytes result;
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
// Raw DEFLATE at level 9 with window bits -15 and memory level 8. The output is sized by
// deflateBound, so a single Z_FINISH call completes the stream.
Bytes zlibRawDeflate(const Bytes& in) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, in.size()));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// --- Compression ---

TEST(DataCompressionTest, EveryTypeRoundTrips) {
  const Bytes plain = textBytes(200000);
  // Types 0 to 3 plus 7, which falls back to type 0's algorithm (see AlgorithmsAndChunkSizes).
  // Each must shrink the text below a third of its size and restore it exactly.
  for (CRCompressionType type : {0, 1, 2, 3, 7}) {
    Ref<Error> error;
    auto packed = cr_compressWithCompressionType(*nsdata(plain), type, &error);
    ASSERT_TRUE(packed) << type << ": " << descriptionOf(error);
    EXPECT_LT(packed->length(), plain.size() / 3) << type;
    auto unpacked = cr_decompressWithCompressionType(*packed, type, &error);
    ASSERT_TRUE(unpacked) << type << ": " << descriptionOf(error);
    EXPECT_EQ(unpacked->vector(), plain) << type;
  }
}

TEST(DataCompressionTest, ZlibTypeIsRawDeflateBothWays) {
  const Bytes plain = textBytes(700000);
  auto packed = cr_compressWithCompressionType(*nsdata(plain), CRCompressionTypeZLIB);
  ASSERT_TRUE(packed);
  EXPECT_EQ(zlibRawInflate(packed->vector()), plain);
  // Data from zlib's own raw deflater decodes too, so both directions interoperate with zlib.
  auto unpacked = cr_decompressWithCompressionType(*nsdata(zlibRawDeflate(plain)), CRCompressionTypeZLIB);
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(unpacked->vector(), plain);
}

TEST(DataCompressionTest, LzmaTypeReadsAnXzFileOfPython) {
  // 64 MiB of zeros written by Python's lzma module; read with room for it.
  Ref<Error> error;
  // The last argument is a per-call output limit; a limit equal to the output size is enough, as
  // PerCallLimitStopsLargerOutputs also shows.
  auto unpacked = cr_decompressWithCompressionType(*nsdata(readFile(dataPath("codecs/zeros-64MiB.xz"))),
                                                   CRCompressionTypeLZMA, &error, std::size_t(64) << 20);
  ASSERT_TRUE(unpacked) << descriptionOf(error);
  EXPECT_EQ(unpacked->length(), std::size_t(64) << 20);
  // Every one of the 64 MiB output bytes must be zero.
  EXPECT_EQ(std::count(unpacked->vector().begin(), unpacked->vector().end(), 0), std::ptrdiff_t(64) << 20);
}

TEST(DataCompressionTest, AlgorithmsAndChunkSizes) {
  // Types 7 and UINT64_MAX give the same algorithm value as type 0, so any unknown type uses that
  // value.
  EXPECT_EQ(cr_algorithmForCompressionType(0), 0x801u);
  EXPECT_EQ(cr_algorithmForCompressionType(1), 0x100u);
  EXPECT_EQ(cr_algorithmForCompressionType(2), 0x306u);
  EXPECT_EQ(cr_algorithmForCompressionType(3), 0x205u);
  EXPECT_EQ(cr_algorithmForCompressionType(7), 0x801u);
  EXPECT_EQ(cr_algorithmForCompressionType(UINT64_MAX), 0x801u);
  // One byte below 512 KiB (524288 bytes), and exactly 512 KiB.
  const auto small = nsdata(Bytes(524287));
  const auto large = nsdata(Bytes(524288));
  struct Case {
    CRCompressionType type;
    CRCompressionOperation operation;
    std::size_t small, large;
  };
  // Only type 0 with operation 0 and type 3 with operation 1 switch to 0x10000 at 512 KiB or more.
  // Every other pairing keeps 0x4000 at either size, including operation 2.
  const Case cases[] = {{0, 0, 0x4000, 0x10000}, {3, 1, 0x4000, 0x10000}, {0, 1, 0x4000, 0x4000},
                        {3, 0, 0x4000, 0x4000},  {1, 0, 0x4000, 0x4000},  {2, 1, 0x4000, 0x4000},
                        {7, 0, 0x4000, 0x4000},  {0, 2, 0x4000, 0x4000}};
  for (const auto& c : cases) {
    EXPECT_EQ(cr_chunkSizeForCompressionType(*small, c.type, c.operation), c.small) << c.type << "/" << c.operation;
    EXPECT_EQ(cr_chunkSizeForCompressionType(*large, c.type, c.operation), c.large) << c.type << "/" << c.operation;
  }
}

TEST(DataCompressionTest, OperationsOtherThanOneCompress) {
  const auto plain = nsdata(textBytes(5000));
  auto compressed = cr_compressWithCompressionType(*plain, CRCompressionTypeZLIB);
  // Operation 2 gives the same bytes as compression itself.
  auto two = cr_dataUsingCompressionType(*plain, CRCompressionTypeZLIB, 2);
  ASSERT_TRUE(compressed);
  ASSERT_TRUE(two);
  EXPECT_TRUE(compressed->isEqual(two.get()));
  // An unknown type with operation 99 still compresses, and the result decodes as LZFSE.
  auto seven = cr_dataUsingCompressionType(*plain, 7, 99);
  ASSERT_TRUE(seven);
  auto back = cr_decompressWithCompressionType(*seven, CRCompressionTypeLZFSE);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isEqual(plain.get()));
}

TEST(DataCompressionTest, EmptyOutputsAndTruncatedInputs) {
  const Bytes plain = randomBytes(300000, 5); // incompressible: the compressed form is as long as the output
  auto packed = cr_compressWithCompressionType(*nsdata(plain), CRCompressionTypeZLIB);
  ASSERT_TRUE(packed);
  struct Case {
    const char* name;
    Bytes input;
    const char* description;
  };
  auto emptyPacked = cr_compressWithCompressionType(*nsdata(Bytes()), CRCompressionTypeZLIB);
  ASSERT_TRUE(emptyPacked);
  // The cases are: empty input; a valid stream of nothing (an empty result is also a failure); a
  // cut inside the first chunk, which yields no output; a cut at 100000 bytes, which yields output
  // first and so gets the mid-stream message; and garbage bytes.
  const Case cases[] = {
      {"empty input", {}, "Output data is empty"},
      {"a stream of nothing", emptyPacked->vector(), "Output data is empty"},
      {"cut inside the first chunk", Bytes(packed->bytes(), packed->bytes() + 1000), "Output data is empty"},
      {"cut after whole chunks", Bytes(packed->bytes(), packed->bytes() + 100000), "Error while decompressing"},
      {"garbage", Bytes(5000, 0xFF), "Output data is empty"},
  };
  for (const auto& c : cases) {
    Ref<Error> error;
    EXPECT_FALSE(cr_decompressWithCompressionType(*nsdata(c.input), CRCompressionTypeZLIB, &error)) << c.name;
    ASSERT_TRUE(error) << c.name;
    // This is the kit's own error domain.
    EXPECT_EQ(error->domain(), "com.corvane");
    EXPECT_EQ(error->code(), CRErrorCodeCompressionFailed) << c.name;
    EXPECT_EQ(descriptionOf(error), c.description) << c.name;
  }
  // Without an error slot the failure is only the absent result.
  EXPECT_FALSE(cr_decompressWithCompressionType(*nsdata(Bytes()), CRCompressionTypeZLIB));
}

TEST(DataCompressionTest, TruncatedStreamsOfEveryTypeFail) {
  const Bytes plain = textBytes(100000);
  for (CRCompressionType type : {0, 1, 2, 3}) {
    auto packed = cr_compressWithCompressionType(*nsdata(plain), type);
    ASSERT_TRUE(packed);
    // Drops the last 3 bytes of each type's stream.
    const Bytes cut(packed->bytes(), packed->bytes() + packed->length() - 3);
    Ref<Error> error;
    EXPECT_FALSE(cr_decompressWithCompressionType(*nsdata(cut), type, &error)) << type;
    // A missing error gives -1 here, so the test fails without dereferencing null.
    EXPECT_EQ(error ? error->code() : -1, CRErrorCodeCompressionFailed) << type;
  }
}

TEST(DataCompressionTest, PerCallLimitStopsLargerOutputs) {
  const Bytes plain = textBytes(100000);
  auto packed = cr_compressWithCompressionType(*nsdata(plain), CRCompressionTypeZLIB);
  ASSERT_TRUE(packed);
  Ref<Error> error;
  // A limit equal to the output size succeeds; each smaller limit below fails.
  auto exact = cr_decompressWithCompressionType(*packed, CRCompressionTypeZLIB, &error, plain.size());
  ASSERT_TRUE(exact) << descriptionOf(error);
  // Every limit below the output size fails the same way, including 0.
  for (std::size_t limit : {plain.size() - 1, std::size_t(50000), std::size_t(100), std::size_t(0)}) {
    error = nullptr;
    EXPECT_FALSE(cr_decompressWithCompressionType(*packed, CRCompressionTypeZLIB, &error, limit)) << limit;
    EXPECT_EQ(descriptionOf(error), "Error while decompressing") << limit;
  }
  // Compression is not capped.
  EXPECT_TRUE(cr_dataUsingCompressionType(*nsdata(plain), CRCompressionTypeZLIB, 0, nullptr, 10));
}

// Returns the peak resident size, taken as kilobytes as Linux reports ru_maxrss.
long maxResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(DataCompressionTest, BombStopsAtTheLimitWithBoundedMemory) {
  // The default process-wide limit is 1 GiB.
  EXPECT_EQ(cr_decompressionOutputLimit(), std::size_t(1) << 30);
  // 10 KiB of xz that inflates to 64 MiB, under a process-wide limit of 1 MiB.
  const auto bomb = nsdata(readFile(dataPath("codecs/zeros-64MiB.xz")));
  ASSERT_LT(bomb->length(), 10u * 1024);
  cr_setDecompressionOutputLimit(std::size_t(1) << 20);
  // ru_maxrss is a peak, so the difference is the most memory this call added. Growth under 16 MiB
  // shows decompression stopped near the 1 MiB limit instead of building all 64 MiB.
  const long before = maxResidentKilobytes();
  Ref<Error> error;
  EXPECT_FALSE(cr_decompressWithCompressionType(*bomb, CRCompressionTypeLZMA, &error));
  const long grown = maxResidentKilobytes() - before;
  // The limit is restored before the checks, so a failure cannot leave the low limit for later
  // tests.
  cr_setDecompressionOutputLimit(CRDecompressionDefaultOutputLimit);
  EXPECT_EQ(descriptionOf(error), "Error while decompressing");
  EXPECT_LT(grown, 16 * 1024) << "kilobytes";
  // The per-call limit cannot raise the setting.
  cr_setDecompressionOutputLimit(1000);
  // With the setting at 1000 bytes, even a per-call CRNoOutputLimit cannot allow 5000 bytes of
  // output.
  EXPECT_FALSE(cr_decompressWithCompressionType(*nsdata(zlibRawDeflate(textBytes(5000))), CRCompressionTypeZLIB,
                                                nullptr, CRNoOutputLimit));
  cr_setDecompressionOutputLimit(CRDecompressionDefaultOutputLimit);
}

// --- Encryption ---

const Bytes kKey256 = fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
// 16 bytes, the only IV length accepted (see IVOfAnotherLengthRaises).
const Bytes kIV = fromHex("000102030405060708090a0b0c0d0e0f");

TEST(DataEncryptionTest, EnvelopeSizes) {
  for (auto [plain, envelope] :
       {std::pair<std::size_t, std::size_t>{0, 32}, {15, 32}, {16, 48}, {17, 48}, {100, 128}}) {
    Ref<Error> error;
    auto sealed = cr_encryptWithKey(*nsdata(randomBytes(plain, 1)), *nsdata(kKey256), *nsdata(kIV), &error);
    ASSERT_TRUE(sealed) << descriptionOf(error);
    EXPECT_EQ(sealed->length(), envelope) << plain;
    // The envelope begins with the IV exactly as given.
    EXPECT_EQ(Bytes(sealed->bytes(), sealed->bytes() + 16), kIV);
    auto opened = cr_decryptWithKey(*sealed, *nsdata(kKey256), &error);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->vector(), randomBytes(plain, 1));
  }
}

TEST(DataEncryptionTest, KnownAnswerOfNistSp800_38a) {
  // F.2.5 CBC-AES256.Encrypt, first block; PKCS#7 then adds one block of padding.
  auto sealed = cr_encryptWithKey(*nsdata(fromHex("6bc1bee22e409f96e93d7e117393172a")), *nsdata(kKey256), *nsdata(kIV));
  ASSERT_TRUE(sealed);
  // The first 32 hex characters are the IV, so characters 32 to 63 are the first ciphertext block.
  EXPECT_EQ(lowerHex(*sealed).substr(32, 32), "f58c4c04d6e5f1ba779eabfb5f7bfbd6");
}

TEST(DataEncryptionTest, KeySizesSelectTheCipher) {
  // Key lengths of 16, 24 and 32 bytes all work.
  for (std::size_t size : {16, 24, 32}) {
    const auto key = nsdata(randomBytes(size, 9));
    auto sealed = cr_encryptWithKey(*nsdata("secret"), *key, *nsdata(kIV));
    ASSERT_TRUE(sealed) << size;
    auto opened = cr_decryptWithKey(*sealed, *key);
    ASSERT_TRUE(opened) << size;
    EXPECT_EQ(opened->vector(), nsdata("secret")->vector());
  }
  // Every other length, 0 included, fails with the same status for both encryption and decryption.
  for (std::size_t size : {0, 5, 15, 20, 33, 64}) {
    Ref<Error> error;
    EXPECT_FALSE(cr_encryptWithKey(*nsdata("secret"), *nsdata(Bytes(size, 1)), *nsdata(kIV), &error)) << size;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), CRErrorCodeEncryptionFailed);
    EXPECT_EQ(descriptionOf(error), "CCCrypt failed with status -4310");
    error = nullptr;
    EXPECT_FALSE(cr_decryptWithKey(*nsdata(Bytes(32, 7)), *nsdata(Bytes(size, 1)), &error)) << size;
    EXPECT_EQ(descriptionOf(error), "CCCrypt failed with status -4310");
  }
}

TEST(DataEncryptionTest, DecryptionFailures) {
  Ref<Error> error;
  auto empty = cr_decryptWithKey(*nsdata(Bytes(16, 3)), *nsdata(Bytes(5, 1)), &error); // the key is never consulted
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->length(), 0u);
  EXPECT_FALSE(error);
  // Fewer than 16 bytes cannot hold the IV; this length check reports its own message instead of a
  // cipher status.
  EXPECT_FALSE(cr_decryptWithKey(*nsdata(Bytes(15, 3)), *nsdata(kKey256), &error));
  EXPECT_EQ(error->code(), CRErrorCodeDecryptionFailed);
  EXPECT_EQ(descriptionOf(error), "Data is too small: 15, expected at least 16 bytes");
  auto sealed = cr_encryptWithKey(*nsdata("a secret message"), *nsdata(kKey256), *nsdata(kIV));
  Bytes wrongKey = kKey256;
  wrongKey[0] ^= 1;
  error = nullptr;
  // A key that differs in one bit fails with a different status from a bad key length.
  EXPECT_FALSE(cr_decryptWithKey(*sealed, *nsdata(wrongKey), &error));
  EXPECT_EQ(error->code(), CRErrorCodeDecryptionFailed);
  EXPECT_EQ(descriptionOf(error), "CCCrypt failed with status -4304");
  // One byte short of a whole block also fails to decrypt.
  Bytes ragged = sealed->vector();
  ragged.pop_back();
  error = nullptr;
  EXPECT_FALSE(cr_decryptWithKey(*nsdata(ragged), *nsdata(kKey256), &error));
  EXPECT_EQ(error->code(), CRErrorCodeDecryptionFailed);
}

TEST(DataEncryptionTest, IVOfAnotherLengthRaises) {
  for (std::size_t size : {0, 15, 17, 32}) {
    // A wrong IV length is enforced by an assertion that raises NSInvalidArgumentException, not by
    // the error slot. The reason text contains both the checked condition and the message.
    try {
      cr_encryptWithKey(*nsdata("x"), *nsdata(kKey256), *nsdata(Bytes(size, 0)));
      ADD_FAILURE() << "no exception for " << size;
    } catch (const Exception& e) {
      EXPECT_EQ(e.name(), "NSInvalidArgumentException");
      EXPECT_NE(e.reason().find("Parameter assertion failure: iv.length == kCCBlockSizeAES128 in "), std::string::npos);
      EXPECT_NE(e.reason().find(". IV must be exactly 16 bytes long"), std::string::npos) << e.reason();
    }
  }
}

// Each test gets its own temporary folder for files passed to openssl. If no binary is found at
// the usual paths, openssl() returns a name that cannot run, whose text says how to install it.
class OpensslTest : public ::testing::Test {
protected:
  std::string file(const std::string& name, const Bytes& bytes) {
    const auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  std::string path(const std::string& name) { return (dir_ / name).string(); }
  static std::string openssl() {
    for (const char* candidate : {"/usr/bin/openssl", "/usr/local/bin/openssl", "/bin/openssl"})
      if (std::filesystem::exists(candidate))
        return candidate;
    return "openssl (not installed: scripts/install-deps installs it)";
  }
  TemporaryFolder dir_{"cr-openssl"};
};

TEST_F(OpensslTest, OpensslReadsOurEnvelopeAndWritesOneWeRead) {
  for (std::size_t keySize : {16, 24, 32}) {
    for (std::size_t length : {0, 15, 16, 1000}) {
      SCOPED_TRACE("AES-" + std::to_string(keySize * 8) + ", " + std::to_string(length) + " bytes");
      // The seed depends on the length and key size, so each case gets different plain bytes.
      const Bytes plain = randomBytes(length, static_cast<std::uint32_t>(length + keySize));
      const Bytes key = randomBytes(keySize, 77);
      const Bytes iv = randomBytes(16, 78);
      const std::string cipher = "-aes-" + std::to_string(keySize * 8) + "-cbc";
      auto sealed = cr_encryptWithKey(*nsdata(plain), *nsdata(key), *nsdata(iv));
      ASSERT_TRUE(sealed);
      // openssl receives the ciphertext without the leading IV. Key and IV are given as hex
      // through -K and -iv, so no password derivation takes place.
      const auto ciphertext = file("ours.bin", Bytes(sealed->bytes() + 16, sealed->bytes() + sealed->length()));
      auto run = runProcess({openssl(), "enc", "-d", cipher, "-K", lowerHex(*nsdata(key)), "-iv", lowerHex(*nsdata(iv)),
                             "-in", ciphertext, "-out", path("plain.out")});
      ASSERT_EQ(run.exitStatus, 0) << run.errors;
      EXPECT_EQ(readFile(path("plain.out")), plain);

      const auto input = file("plain.in", plain);
      run = runProcess({openssl(), "enc", "-e", cipher, "-K", lowerHex(*nsdata(key)), "-iv", lowerHex(*nsdata(iv)),
                        "-in", input, "-out", path("theirs.bin")});
      ASSERT_EQ(run.exitStatus, 0) << run.errors;
      Bytes envelope = iv;
      const Bytes theirs = readFile(path("theirs.bin"));
      envelope.insert(envelope.end(), theirs.begin(), theirs.end());
      // openssl's output, with the IV in front, must equal our envelope byte for byte, which shows
      // the same mode and padding.
      EXPECT_EQ(envelope, sealed->vector());
      auto opened = cr_decryptWithKey(*nsdata(envelope), *nsdata(key));
      ASSERT_TRUE(opened);
      EXPECT_EQ(opened->vector(), plain);
    }
  }
}

// --- Digests ---

TEST(DataDigestTest, PublishedVectors) {
  const auto abc = nsdata("abc");
  EXPECT_EQ(lowerHex(*cr_MD5(*abc)), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(lowerHex(*cr_MD5(*nsdata(""))), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(lowerHex(*cr_SHA1(*abc)), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(lowerHex(*cr_SHA1(*nsdata(""))), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(lowerHex(*cr_SHA256(*abc)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(lowerHex(*cr_SHA256(*nsdata("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // RFC 4231, test cases 1, 2 and 6 (a key longer than the block is hashed first).
  EXPECT_EQ(lowerHex(*cr_HMACSHA256WithKey(*nsdata("Hi There"), *nsdata(Bytes(20, 0x0b)))),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(lowerHex(*cr_HMACSHA256WithKey(*nsdata("what do ya want for nothing?"), *nsdata("Jefe"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(lowerHex(*cr_HMACSHA256WithKey(*nsdata("Test Using Larger Than Block-Size Key - Hash Key First"),
                                           *nsdata(Bytes(131, 0xaa)))),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  // HMAC with an empty message and an empty key.
  EXPECT_EQ(lowerHex(*cr_HMACSHA256WithKey(*nsdata(""), *nsdata(""))),
            "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(DataDigestTest, TextDigestsAreUpperCaseHexOfUtf8) {
  // The text forms return upper-case hex of the text's UTF-8 bytes; the "é" case below shows UTF-8
  // is what gets hashed.
  EXPECT_EQ(cr_SHA256(*Str(""))->string(), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
  EXPECT_EQ(cr_MD5(*Str("abc"))->string(), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(cr_SHA1(*Str("abc"))->string(), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(cr_HMACSHA256WithKey(*Str("Hi There"), *nsdata(Bytes(20, 0x0b)))->string(),
            "B0344C61D8DB38535CA8AFCEAF0BF12B881DC200C9833DA726E9376C2E32CFF7");
  EXPECT_EQ(cr_SHA256(*Str("é"))->string(), cr_hexString(*cr_SHA256(*nsdata("\xC3\xA9"))));
}

TEST(DataDigestTest, TextsWithoutUtf8FormWarnAndGiveNothing) {
  // A lone surrogate (as CESU bytes), a stray continuation byte, an overlong form, a cut sequence.
  for (const char* text : {"\xED\xA0\x80", "a\x80", "\xC0\xAF", "ok\xE2\x82"}) {
    // A new recorder for each text restarts the count at zero.
    testing_device::LogRecorder recorder;
    EXPECT_FALSE(cr_SHA256(*Str(text)));
    EXPECT_FALSE(cr_MD5(*Str(text)));
    EXPECT_FALSE(cr_SHA1(*Str(text)));
    EXPECT_FALSE(cr_HMACSHA256WithKey(*Str(text), *nsdata("k")));
    // Each of the four calls logs one warning and returns nothing.
    EXPECT_EQ(recorder.nullabilityWarnings(), 4);
  }
}

// --- Hex ---

TEST(DataHexTest, EncodesUpperCaseAndDecodesEitherCase) {
  Ref<Error> error;
  // Mixed-case input decodes, while encoding always writes upper case.
  auto bytes = cr_dataWithHexString("0aFf", &error);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->vector(), (Bytes{0x0A, 0xFF}));
  EXPECT_EQ(cr_hexString(*bytes), "0AFF");
  auto empty = cr_dataWithHexString("", &error);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->length(), 0u);
  EXPECT_EQ(cr_hexString(*empty), "");
  Bytes all(256);
  for (int i = 0; i < 256; ++i)
    all[i] = static_cast<std::uint8_t>(i);
  // All 256 byte values must encode as their "%02X" pairs and decode back.
  const std::string hex = cr_hexString(*nsdata(all));
  std::string expected;
  for (int i = 0; i < 256; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", i);
    expected += pair;
  }
  EXPECT_EQ(hex, expected);
  EXPECT_EQ(cr_dataWithHexString(hex)->vector(), all);
}

TEST(DataHexTest, Failures) {
  struct Case {
    const char* text;
    const char* description;
  };
  const Case cases[] = {
      {"abc", "Given string's length should be even, got: 3"},
      {"0g", "Invalid char 'g' at position 1"},
      {"zz", "Invalid char 'z' at position 0"},
      {"00 1", "Invalid char ' ' at position 2"},
      {"é", "Given string's length should be even, got: 1"},
      // lengths count UTF-16 units, positions count UTF-8 bytes, and the character is printed whole
      {"0é", "Invalid char 'é' at position 1"},
      {"00é0", "Invalid char 'é' at position 2"},
      {"😀", "Invalid char '😀' at position 0"},
      {"ab😀cd", "Invalid char '😀' at position 2"},
      {"\x80\x80", "Invalid char '\xEF\xBF\xBD' at position 0"},
  };
  for (const auto& c : cases) {
    Ref<Error> error;
    EXPECT_FALSE(cr_dataWithHexString(c.text, &error)) << c.text;
    ASSERT_TRUE(error) << c.text;
    EXPECT_EQ(error->code(), CRErrorCodeHexDecodingFailed);
    // Odd length is reported before any bad character, which is why the lone "é" gets the length
    // message.
    EXPECT_EQ(descriptionOf(error), c.description);
  }
}

// --- Base64 ---

TEST(DataBase64Test, Rfc4648AndPythonVectors) {
  const std::pair<const char*, const char*> rfc[] = {{"", ""},
                                                     {"f", "Zg=="},
                                                     {"fo", "Zm8="},
                                                     {"foo", "Zm9v"},
                                                     {"foob", "Zm9vYg=="},
                                                     {"fooba", "Zm9vYmE="},
                                                     {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : rfc) {
    EXPECT_EQ(cr_base64(*nsdata(plain)), encoded);
    // The URL-safe form drops the '=' padding, and its decoder accepts unpadded text.
    std::string urlSafe = encoded;
    urlSafe.erase(std::remove(urlSafe.begin(), urlSafe.end(), '='), urlSafe.end());
    EXPECT_EQ(cr_urlSafeBase64(*nsdata(plain)), urlSafe);
    auto decoded = initWithURLSafeBase64EncodedString(urlSafe);
    ASSERT_TRUE(decoded) << urlSafe;
    EXPECT_EQ(decoded->vector(), nsdata(plain)->vector());
  }
  std::ifstream vectors(dataPath("codecs/base64-vectors.txt"));
  std::string line;
  int count = 0;
  while (std::getline(vectors, line)) {
    // Each line holds hex, standard and URL-safe text, with "-" standing for empty; blank lines
    // and '#' lines are skipped.
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream words(line);
    std::string hex, standard, urlSafe;
    words >> hex >> standard >> urlSafe;
    const Bytes bytes = hex == "-" ? Bytes() : fromHex(hex);
    EXPECT_EQ(cr_base64(*nsdata(bytes)), standard == "-" ? "" : standard);
    EXPECT_EQ(cr_urlSafeBase64(*nsdata(bytes)), urlSafe == "-" ? "" : urlSafe);
    auto decoded = initWithURLSafeBase64EncodedString(urlSafe == "-" ? "" : urlSafe);
    ASSERT_TRUE(decoded) << urlSafe;
    EXPECT_EQ(decoded->vector(), bytes);
    ++count;
  }
  // A missing or unreadable file would loop zero times and pass silently, so the count of 14
  // catches it.
  EXPECT_EQ(count, 14);
}

TEST(DataBase64Test, UrlSafeForms) {
  // The URL-safe alphabet uses '-' and '_' in place of '+' and '/', with no padding.
  EXPECT_EQ(cr_urlSafeBase64(*nsdata(Bytes{0xFB, 0xFF})), "-_8");
  EXPECT_EQ(cr_base64(*nsdata(Bytes{0xFB, 0xFF})), "+/8=");
  auto decoded = initWithURLSafeBase64EncodedString("-_8");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->vector(), (Bytes{0xFB, 0xFF}));
  // Rejected forms: a length of 1 modulo 4, trailing whitespace, padding inside or after the data,
  // too much padding, characters outside the alphabet, an inner space, and non-ASCII text.
  for (const char* invalid : {"A", "-_8 ", "-_8\n", "ab=c", "a===", "Zg==Zg", "Zm9v!", "Zm 9v", "é"})
    EXPECT_FALSE(initWithURLSafeBase64EncodedString(invalid)) << invalid;
}

} // namespace
