// cr-compress: reads and writes the compressed streams of the app's stored data (LZFSE, the block-framed LZ4
// stream, xz, raw DEFLATE) on Linux, streaming through the platform layer's compression_stream.
//
//   cr-compress -a lzfse -d -i photo-meta.lzfse -o photo-meta.plist
#include "platform/compression/Compression.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: cr-compress -a lzfse|lz4|lzma|zlib (-e|-d) -i IN -o OUT\n"
    "\n"
    "Compresses (-e) or decompresses (-d) IN into OUT with the given algorithm.\n"
    "  lzfse  LZFSE streams\n"
    "  lz4    LZ4 blocks framed as bv41/bv4-/bv4$\n"
    "  lzma   LZMA2 in the xz container\n"
    "  zlib   raw DEFLATE (RFC 1951), no zlib header or trailer\n"
    "IN or OUT may be - for standard input or output. On failure OUT is removed and the exit status is non-zero\n"
    "(2 for bad arguments, 1 for unreadable, corrupt or truncated input or a write error).\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "cr-compress: %s\n%s", message.c_str(), kUsage);
  return 2;
}

bool parseAlgorithm(const std::string& name, compression_algorithm& out) {
  if (name == "lzfse")
    out = COMPRESSION_LZFSE;
  else if (name == "lz4")
    out = COMPRESSION_LZ4;
  else if (name == "lzma")
    out = COMPRESSION_LZMA;
  else if (name == "zlib")
    out = COMPRESSION_ZLIB;
  else
    return false;
  return true;
}

} // namespace

int main(int argc, char** argv) {
  std::string algorithmName, inPath, outPath;
  int mode = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc)
        return false;
      into = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "-e" || arg == "-d") {
      const int m = arg == "-e" ? COMPRESSION_STREAM_ENCODE : COMPRESSION_STREAM_DECODE;
      if (mode != -1 && mode != m)
        return usageError("-e and -d exclude each other");
      mode = m;
    } else if (arg == "-a") {
      if (!value(algorithmName))
        return usageError("-a needs an algorithm");
    } else if (arg == "-i") {
      if (!value(inPath))
        return usageError("-i needs a file");
    } else if (arg == "-o") {
      if (!value(outPath))
        return usageError("-o needs a file");
    } else {
      return usageError("unknown argument '" + arg + "'");
    }
  }
  compression_algorithm algorithm;
  if (algorithmName.empty())
    return usageError("missing -a");
  if (!parseAlgorithm(algorithmName, algorithm))
    return usageError("unknown algorithm '" + algorithmName + "'");
  if (mode == -1)
    return usageError("missing -e or -d");
  if (inPath.empty() || outPath.empty())
    return usageError("missing -i or -o");

  FILE* in = inPath == "-" ? stdin : std::fopen(inPath.c_str(), "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "cr-compress: cannot open %s: %s\n", inPath.c_str(), std::strerror(errno));
    return 1;
  }
  FILE* out = outPath == "-" ? stdout : std::fopen(outPath.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "cr-compress: cannot create %s: %s\n", outPath.c_str(), std::strerror(errno));
    if (in != stdin)
      std::fclose(in);
    return 1;
  }

  compression_stream stream;
  if (compression_stream_init(&stream, static_cast<compression_stream_operation>(mode), algorithm) !=
      COMPRESSION_STATUS_OK) {
    std::fprintf(stderr, "cr-compress: cannot set up the %s stream\n", algorithmName.c_str());
    return 1;
  }
  std::vector<std::uint8_t> inBuf(1 << 16), outBuf(1 << 16);
  std::string failure;
  bool atEnd = false;
  stream.src_size = 0;
  for (;;) {
    if (stream.src_size == 0 && !atEnd) {
      const std::size_t n = std::fread(inBuf.data(), 1, inBuf.size(), in);
      if (std::ferror(in)) {
        failure = "cannot read " + inPath + ": " + std::strerror(errno);
        break;
      }
      atEnd = n < inBuf.size() && std::feof(in);
      stream.src_ptr = inBuf.data();
      stream.src_size = n;
    }
    stream.dst_ptr = outBuf.data();
    stream.dst_size = outBuf.size();
    const std::size_t srcBefore = stream.src_size;
    const compression_status status = compression_stream_process(&stream, atEnd ? COMPRESSION_STREAM_FINALIZE : 0);
    const std::size_t produced = outBuf.size() - stream.dst_size;
    if (produced > 0 && std::fwrite(outBuf.data(), 1, produced, out) != produced) {
      failure = "cannot write " + outPath + ": " + std::strerror(errno);
      break;
    }
    if (status == COMPRESSION_STATUS_END)
      break;
    const bool stalled =
        atEnd && stream.dst_size > 0 && (stream.src_size == 0 || (produced == 0 && stream.src_size == srcBefore));
    if (status == COMPRESSION_STATUS_ERROR || stalled) {
      failure = mode == COMPRESSION_STREAM_DECODE
                    ? inPath + " is not a valid " + algorithmName + " stream (corrupt or truncated)"
                    : "compression failed";
      break;
    }
  }
  compression_stream_destroy(&stream);
  if (in != stdin)
    std::fclose(in);
  if (out != stdout && std::fclose(out) != 0 && failure.empty())
    failure = "cannot write " + outPath + ": " + std::strerror(errno);
  if (!failure.empty()) {
    std::fprintf(stderr, "cr-compress: %s\n", failure.c_str());
    if (out != stdout)
      std::remove(outPath.c_str());
    return 1;
  }
  return 0;
}
