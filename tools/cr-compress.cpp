// cr-compress: reads and writes the compressed streams of the app's stored data (LZFSE, the block-framed LZ4
// stream, xz, raw DEFLATE) on Linux, streaming through the platform layer's compression_stream.
//
//   cr-compress -a lzfse -d -i photo-meta.lzfse -o photo-meta.plist
#include "platform/compression/Compression.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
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
    "IN or OUT may be - for standard input or output. A file OUT is replaced only once the whole result is\n"
    "written (through a temporary file beside it); a device or pipe OUT is written directly. On failure OUT is\n"
    "left as it was and the exit status is non-zero (2 for bad arguments, 1 for unreadable, corrupt or truncated\n"
    "input, IN and OUT being the same file, or a write error).\n";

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

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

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

// Where the result goes. A regular file (or a path that does not exist yet) is written as a temporary file in
// the same directory and renamed over the path only once everything was written, so a failed run leaves what
// was there before; anything else (a device such as /dev/null, a pipe, standard output) is written directly and
// never removed or truncated.
class Output {
public:
  ~Output() { discard(); }

  // Opens the output; `in` is the input's status, to refuse writing over the file being read.
  bool open(const std::string& path, const struct stat* in, std::string& error) {
    if (path == "-") {
      struct stat st;
      if (in != nullptr && ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && sameFile(st, *in)) {
        error = "standard output is the input file";
        return false;
      }
      fd_ = STDOUT_FILENO;
      return true;
    }
    struct stat st;
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && in != nullptr && sameFile(st, *in)) {
      error = "input and output are the same file";
      return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
      fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) {
        error = "cannot open " + path + ": " + errorText();
        return false;
      }
      owned_ = true;
      return true;
    }
    // Through a symbolic link the file it names is replaced, not the link.
    target_ = path;
    if (exists) {
      char resolved[PATH_MAX];
      if (::realpath(path.c_str(), resolved) != nullptr)
        target_ = resolved;
    }
    const std::size_t slash = target_.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string temp = dir + "." + base + ".cr-compress-XXXXXX";
    if (temp.size() > PATH_MAX) {
      error = "output path too long: " + path;
      return false;
    }
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
      error = "cannot create a temporary file beside " + path + ": " + errorText();
      return false;
    }
    temporary_.assign(name.data());
    std::memcpy(gTemporary, name.data(), name.size());
    owned_ = true;
    // The result gets the permissions the replaced file had, or those a new file would get.
    mode_t mode;
    if (exists) {
      mode = st.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    ::fchmod(fd_, mode);
    return true;
  }

  bool write(const std::uint8_t* p, std::size_t n) { return writeAll(fd_, p, n); }

  // Puts the result in place; false (with errno set) when the last writes or the rename fail.
  bool commit() {
    if (temporary_.empty()) {
      if (!owned_)
        return true;
      owned_ = false;
      return ::close(fd_) == 0;
    }
    const bool ok = ::fsync(fd_) == 0 && ::close(fd_) == 0;
    owned_ = false;
    if (!ok || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
      const int saved = errno;
      discard();
      errno = saved;
      return false;
    }
    temporary_.clear();
    gTemporary[0] = '\0';
    return true;
  }

  // Drops a result that is not to be kept: only the temporary file this run created is removed.
  void discard() {
    if (owned_) {
      ::close(fd_);
      owned_ = false;
    }
    if (!temporary_.empty()) {
      ::unlink(temporary_.c_str());
      temporary_.clear();
      gTemporary[0] = '\0';
    }
  }

private:
  int fd_ = -1;
  bool owned_ = false;
  std::string temporary_;
  std::string target_;
};

int run(compression_stream_operation mode, compression_algorithm algorithm, const std::string& algorithmName,
        const std::string& inPath, const std::string& outPath) {
  const int in = inPath == "-" ? STDIN_FILENO : ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return fail("cannot open " + inPath + ": " + errorText());
  struct stat inStat;
  const bool inKnown = ::fstat(in, &inStat) == 0;
  struct CloseInput {
    int fd;
    ~CloseInput() {
      if (fd != STDIN_FILENO)
        ::close(fd);
    }
  } closeInput{in};

  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
    ::signal(signal, removeTemporaryAndExit);
  Output out;
  std::string error;
  if (!out.open(outPath, inKnown ? &inStat : nullptr, error))
    return fail(error);

  compression_stream stream;
  if (compression_stream_init(&stream, mode, algorithm) != COMPRESSION_STATUS_OK)
    return fail("cannot set up the " + algorithmName + " stream");
  std::vector<std::uint8_t> inBuf(1 << 16), outBuf(1 << 16);
  std::string failure;
  bool atEnd = false;
  stream.src_ptr = inBuf.data();
  stream.src_size = 0;
  for (;;) {
    if (stream.src_size == 0 && !atEnd) {
      ssize_t n;
      do
        n = ::read(in, inBuf.data(), inBuf.size());
      while (n < 0 && errno == EINTR);
      if (n < 0) {
        failure = "cannot read " + inPath + ": " + errorText();
        break;
      }
      atEnd = n == 0;
      stream.src_ptr = inBuf.data();
      stream.src_size = static_cast<std::size_t>(n);
    }
    stream.dst_ptr = outBuf.data();
    stream.dst_size = outBuf.size();
    const std::size_t srcBefore = stream.src_size;
    const compression_status status = compression_stream_process(&stream, atEnd ? COMPRESSION_STREAM_FINALIZE : 0);
    const std::size_t produced = outBuf.size() - stream.dst_size;
    if (produced > 0 && !out.write(outBuf.data(), produced)) {
      failure = "cannot write " + outPath + ": " + errorText();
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
  if (failure.empty() && !out.commit())
    failure = "cannot write " + outPath + ": " + errorText();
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

  const int status = run(static_cast<compression_stream_operation>(mode), algorithm, algorithmName, inPath, outPath);
  return status;
}
