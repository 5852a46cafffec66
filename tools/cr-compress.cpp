// cr-compress: reads and writes the compressed streams of the app's stored data (LZFSE, the block-framed LZ4
// stream, xz, raw DEFLATE) on Linux, streaming through the platform layer's compression_stream.
//
//   cr-compress -a lzfse -d -i photo-meta.lzfse -o photo-meta.plist
#include "platform/compression/Compression.h"
#include "platform/foundation/files/AtomicFileWriter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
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
    "IN or OUT may be - for standard input or output. A file OUT is replaced only once the whole result is\n"
    "written (through a temporary file beside it); a device or pipe OUT is written directly. On failure OUT is\n"
    "left as it was and the exit status is non-zero (2 for bad arguments, 1 for unreadable, corrupt or truncated\n"
    "input, IN and OUT being the same file, or a write error).\n";

// Exit status 2 marks bad arguments, as the usage text says; the usage follows the message on
// standard error.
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

// The temporary file being written, removed if a signal ends the run before it is renamed into place. Kept in a
// fixed buffer because the handler may only call async-signal-safe functions.
char gTemporary[PATH_MAX + 1] = {};

// Installed for SIGINT, SIGTERM, SIGHUP and SIGPIPE; it calls only unlink and _exit, and exits
// with 128 plus the signal number, so SIGTERM (15) gives 143.
extern "C" void removeTemporaryAndExit(int signal) {
  if (gTemporary[0] != '\0')
    ::unlink(gTemporary);
  ::_exit(128 + signal);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "cr-compress: %s\n", message.c_str());
  return 1;
}

std::string errorText() {
  return std::strerror(errno);
}

// The same device and inode means the same file, even when it is reached through different paths
// or links.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// write may take fewer bytes than asked, so the loop advances by what was written; a call
// interrupted by a signal before writing anything is tried again.
bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Where the result goes: a file is replaced only once everything was written, so a failed run leaves what was
// there before, and keeps its permissions; anything else (a device such as /dev/null, a pipe, standard output) is
// written directly and never removed or truncated. Through a symbolic link the file it names is replaced.
class Output {
public:
  // An Output destroyed without commit drops its temporary file, so each early return in run
  // leaves OUT as it was.
  ~Output() { discard(); }

  // Opens the output; `in` is the input's status, to refuse writing over the file being read.
  bool open(const std::string& path, const struct stat* in, std::string& error) {
    if (path == "-") {
      struct stat st;
      // Only a regular file on standard output can be the input being overwritten, because a pipe
      // or terminal cannot. When the input's status is unknown (in is null) the check is skipped.
      if (in != nullptr && ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && sameFile(st, *in)) {
        error = "standard output is the input file";
        return false;
      }
      toStandardOutput_ = true;
      return true;
    }
    struct stat st;
    // stat follows symbolic links, so a link to the input is refused too; an OUT that does not
    // exist yet passes.
    if (::stat(path.c_str(), &st) == 0 && in != nullptr && sameFile(st, *in)) {
      error = "input and output are the same file";
      return false;
    }
    // keepReplacedMode gives the result the permissions of the file it replaces,
    // followSymbolicLink replaces a link's target rather than the link, and
    // writeSpecialFilesInPlace writes a device or pipe directly.
    file_.emplace(path, AtomicWriteOptions{
                            .keepReplacedMode = true, .followSymbolicLink = true, .writeSpecialFilesInPlace = true});
    Ref<Error> failure;
    if (!file_->open(&failure)) {
      error = failure->localizedDescription();
      return false;
    }
    const std::string& temporary = file_->temporaryPath();
    // gTemporary holds PATH_MAX + 1 bytes, so a longer path would not fit with its terminating
    // zero; the temporary file is dropped and the run fails instead.
    if (temporary.size() > PATH_MAX) {
      discard();
      error = "output path too long: " + path;
      return false;
    }
    // Copied with its terminating zero so that the signal handler always finds a complete path.
    std::memcpy(gTemporary, temporary.c_str(), temporary.size() + 1);
    return true;
  }

  bool write(const std::uint8_t* p, std::size_t n, std::string& error) {
    if (toStandardOutput_) {
      if (writeAll(STDOUT_FILENO, p, n))
        return true;
      error = "cannot write -: " + errorText();
      return false;
    }
    Ref<Error> failure;
    if (file_->write({p, n}, &failure))
      return true;
    error = failure->localizedDescription();
    return false;
  }

  // Puts the result in place.
  bool commit(std::string& error) {
    if (toStandardOutput_)
      return true;
    Ref<Error> failure;
    const bool placed = file_->commit(&failure);
    // Cleared whatever commit returned, so after this the signal handler no longer unlinks the
    // temporary path.
    gTemporary[0] = '\0';
    if (!placed)
      error = failure->localizedDescription();
    return placed;
  }

  // Drops a result that is not to be kept: only the temporary file this run created is removed.
  void discard() {
    // Cleared before the writer drops its file, so the handler's copy of the path does not outlive
    // the file it names.
    gTemporary[0] = '\0';
    if (file_)
      file_->discard();
  }

private:
  bool toStandardOutput_ = false;
  std::optional<AtomicFileWriter> file_;
};

int run(compression_stream_operation mode, compression_algorithm algorithm, const std::string& algorithmName,
        const std::string& inPath, const std::string& outPath) {
  // "-" means standard input, which CloseInput below leaves open.
  const int in = inPath == "-" ? STDIN_FILENO : ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return fail("cannot open " + inPath + ": " + errorText());
  struct stat inStat;
  // When fstat fails, the same-file checks in Output::open are skipped.
  const bool inKnown = ::fstat(in, &inStat) == 0;
  struct CloseInput {
    int fd;
    ~CloseInput() {
      if (fd != STDIN_FILENO)
        ::close(fd);
    }
  } closeInput{in};

  // The handlers are set before the output is opened, so a signal that arrives after the temporary
  // file exists removes it.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
    ::signal(signal, removeTemporaryAndExit);
  Output out;
  std::string error;
  if (!out.open(outPath, inKnown ? &inStat : nullptr, error))
    return fail(error);

  compression_stream stream;
  if (compression_stream_init(&stream, mode, algorithm) != COMPRESSION_STATUS_OK)
    return fail("cannot set up the " + algorithmName + " stream");
  // 64 KiB for each buffer; the input buffer is refilled only once the stream has used it all.
  std::vector<std::uint8_t> inBuf(1 << 16), outBuf(1 << 16);
  std::string failure;
  bool atEnd = false;
  stream.src_ptr = inBuf.data();
  stream.src_size = 0;
  for (;;) {
    // New input is read only when the previous block is fully consumed. After end of file,
    // src_size stays 0 and only finalizing calls follow.
    if (stream.src_size == 0 && !atEnd) {
      // A read interrupted by a signal is tried again; any other error ends the loop with a
      // message.
      ssize_t n;
      do
        n = ::read(in, inBuf.data(), inBuf.size());
      while (n < 0 && errno == EINTR);
      if (n < 0) {
        failure = "cannot read " + inPath + ": " + errorText();
        break;
      }
      // A read of 0 bytes is end of input, and every call after it passes
      // COMPRESSION_STREAM_FINALIZE.
      atEnd = n == 0;
      stream.src_ptr = inBuf.data();
      stream.src_size = static_cast<std::size_t>(n);
    }
    // Each round offers the whole output buffer; produced is what the call filled, for example
    // 65536 - 61440 = 4096 bytes when dst_size falls to 61440.
    stream.dst_ptr = outBuf.data();
    stream.dst_size = outBuf.size();
    const std::size_t srcBefore = stream.src_size;
    const compression_status status = compression_stream_process(&stream, atEnd ? COMPRESSION_STREAM_FINALIZE : 0);
    const std::size_t produced = outBuf.size() - stream.dst_size;
    if (produced > 0 && !out.write(outBuf.data(), produced, failure))
      break;
    if (status == COMPRESSION_STATUS_END)
      break;
    // Once at end of input, src_size is 0, so a finalizing call that left room in the output yet
    // did not report END can get no further. When decoding, that means a truncated stream. A full
    // output buffer instead goes round again for more output.
    const bool stalled =
        atEnd && stream.dst_size > 0 && (stream.src_size == 0 || (produced == 0 && stream.src_size == srcBefore));
    if (status == COMPRESSION_STATUS_ERROR || stalled) {
      // Decoding blames the input, naming the file and algorithm; encoding has no input to blame.
      failure = mode == COMPRESSION_STREAM_DECODE
                    ? inPath + " is not a valid " + algorithmName + " stream (corrupt or truncated)"
                    : "compression failed";
      break;
    }
  }
  compression_stream_destroy(&stream);
  // Commit only when every step succeeded; a failed commit fills failure and takes the discard
  // path below with exit status 1.
  if (failure.empty())
    out.commit(failure);
  if (!failure.empty()) {
    out.discard();
    return fail(failure);
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  std::string algorithmName, inPath, outPath;
  int mode = -1;
  // Options may come in any order, and a later -a, -i or -o replaces an earlier one.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc)
        return false;
      // value takes the next argument and advances i, so an option's value is never parsed as an
      // option itself.
      into = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "-e" || arg == "-d") {
      const int m = arg == "-e" ? COMPRESSION_STREAM_ENCODE : COMPRESSION_STREAM_DECODE;
      // Repeating the same flag is allowed; only mixing -e and -d fails.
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
  // The checks run in a fixed order, so when several things are wrong only the first one is
  // reported.
  compression_algorithm algorithm;
  if (algorithmName.empty())
    return usageError("missing -a");
  if (!parseAlgorithm(algorithmName, algorithm))
    return usageError("unknown algorithm '" + algorithmName + "'");
  if (mode == -1)
    return usageError("missing -e or -d");
  if (inPath.empty() || outPath.empty())
    return usageError("missing -i or -o");

  const int status = run(static_cast<compression_stream_operation>(mode), algorithm, algorithmName, inPath, outPath);
  return status;
}
