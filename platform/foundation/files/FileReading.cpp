/*
 * Reads a whole file into an NSData and reports failures as errors of the Cocoa domain. The path
 * and URL entry points lead into one of two readers. readWholeFile reads whatever the descriptor
 * yields and grows its buffer as needed. readRegularFile refuses anything but a regular file and
 * stops once the data passes a byte limit. Each reader owns its descriptor through FileDescriptor,
 * so every early return closes it, and fills the caller's error with the path, the URL when there
 * is one, and the errno as an underlying POSIX error. The options arguments are ignored.
 */
#include "platform/foundation/files/FileReading.h"

#include "platform/foundation/text/NSString.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Any errno not listed here becomes NSFileReadUnknownError; for example, the EISDIR reported for a
// directory ends up as code 256.
std::int64_t cocoaCodeForErrno(int posixError) {
  switch (posixError) {
  case ENOENT:
  case ENOTDIR:
    return NSFileReadNoSuchFileError;
  case EACCES:
  case EPERM:
    return NSFileReadNoPermissionError;
  default:
    return NSFileReadUnknownError;
  }
}

// The URL as an object for the user-info (a URL made on the stack gets an equal copy).
Id urlObject(const NSURL& url) {
  // weak_from_this on a const URL yields a pointer to const, so the constness is cast away to
  // store that same object in the user-info; the lock is empty when no shared pointer owns the
  // URL.
  if (auto owned = std::const_pointer_cast<Object>(url.weak_from_this().lock()))
    return owned;
  return NSURL::URLWithString(url.absoluteString());
}

Ref<Error> readError(int posixError, const std::string& path, const NSURL* url) {
  auto userInfo = NSMutableDictionary::dictionary();
  userInfo->setObject(Str(path), NSFilePathErrorKey);
  if (url)
    userInfo->setObject(urlObject(*url), NSURLErrorKey);
  userInfo->setObject(Error::errorWithDomain(NSPOSIXErrorDomain, posixError), NSUnderlyingErrorKey);
  return Error::errorWithDomain(NSCocoaErrorDomain, cocoaCodeForErrno(posixError), userInfo);
}

// Closes its descriptor when it leaves scope; copying is deleted so that no descriptor is closed
// twice, and the negative result of a failed open is never passed to close.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int get() const { return fd_; }

private:
  int fd_;
};

Ref<NSData> readWholeFile(const std::string& path, const NSURL* url, Ref<Error>* error) {
  // A directory can be opened read-only, so it is only caught by the fstat check below, not by
  // this open.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    setError(error, readError(errno, path, url));
    return nullptr;
  }
  struct stat info;
  if (::fstat(file.get(), &info) != 0) {
    setError(error, readError(errno, path, url));
    return nullptr;
  }
  if (S_ISDIR(info.st_mode)) {
    // cocoaCodeForErrno maps EISDIR to NSFileReadUnknownError.
    setError(error, readError(EISDIR, path, url));
    return nullptr;
  }
  std::vector<std::uint8_t> bytes;
  // The size is a hint only: files of /proc report 0, and a file may grow while we read it.
  bytes.resize(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 4096);
  std::size_t filled = 0;
  for (;;) {
    // The buffer doubles when full: a size hint of 0 gives 4096, then 8192 and so on. A file of
    // exactly 4096 bytes fills it, so one more doubling happens before the read that returns 0.
    if (filled == bytes.size())
      bytes.resize(bytes.size() * 2);
    const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      // A read interrupted by a signal is retried, not reported.
      if (errno == EINTR)
        continue;
      setError(error, readError(errno, path, url));
      return nullptr;
    }
    if (got == 0)
      break;
    filled += static_cast<std::size_t>(got);
  }
  // Drops the spare room left from the size hint or the last doubling, so the data holds exactly
  // the bytes read.
  bytes.resize(filled);
  return std::make_shared<NSData>(std::move(bytes));
}

} // namespace

// The options parameter is unnamed and unused; no URL is passed, so the error carries no NSURL.
Ref<NSData> dataWithContentsOfFile(std::string_view path, std::uint64_t, Ref<Error>* error) {
  return readWholeFile(std::string(path), nullptr, error);
}

Ref<NSData> dataWithContentsOfURL(const NSURL& url, std::uint64_t, Ref<Error>* error) {
  // Any scheme but file fails with NSFileReadUnsupportedSchemeError, and the error carries only
  // the URL, with no path or POSIX cause.
  if (!url.isFileURL()) {
    auto userInfo = NSMutableDictionary::dictionary();
    userInfo->setObject(urlObject(url), NSURLErrorKey);
    setError(error, Error::errorWithDomain(NSCocoaErrorDomain, NSFileReadUnsupportedSchemeError, userInfo));
    return nullptr;
  }
  return readWholeFile(url.path(), &url, error);
}

namespace {

Ref<Error> boundedReadError(std::int64_t code, int posixError, const std::string& path, const NSURL* url,
                            const std::string& description) {
  auto userInfo = NSMutableDictionary::dictionary();
  userInfo->setObject(Str(path), NSFilePathErrorKey);
  if (url)
    userInfo->setObject(urlObject(*url), NSURLErrorKey);
  // A zero errno leaves out the underlying error.
  if (posixError)
    userInfo->setObject(Error::errorWithDomain(NSPOSIXErrorDomain, posixError), NSUnderlyingErrorKey);
  userInfo->setObject(Str(description), NSLocalizedDescriptionKey);
  return Error::errorWithDomain(NSCocoaErrorDomain, code, userInfo);
}

Ref<NSData> readRegularFile(const std::string& path, std::uint64_t maximumLength, const NSURL* url, Ref<Error>* error) {
  // Every failure of the bounded reader goes through here, so each description is the path, a
  // colon and the cause, e.g. "/tmp/x: No such file or directory".
  auto fail = [&](std::int64_t code, int posixError, const std::string& cause) -> Ref<NSData> {
    setError(error, boundedReadError(code, posixError, path, url, path + ": " + cause));
    return nullptr;
  };
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the file is refused right after.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) {
    const int cause = errno;
    return fail(cocoaCodeForErrno(cause), cause, std::strerror(cause));
  }
  struct stat info;
  if (::fstat(file.get(), &info) != 0) {
    const int cause = errno;
    return fail(cocoaCodeForErrno(cause), cause, std::strerror(cause));
  }
  if (S_ISDIR(info.st_mode))
    return fail(NSFileReadUnknownError, EISDIR, "is a directory, not a file");
  // Fails with EINVAL before any read, so an endless device or a FIFO with no writer is never
  // read.
  if (!S_ISREG(info.st_mode))
    return fail(NSFileReadUnknownError, EINVAL, "is not a regular file (a device, FIFO or socket)");
  auto tooLarge = [&] {
    return fail(NSFileReadTooLargeError, EFBIG,
                "is larger than the limit of " + std::to_string(maximumLength) + " bytes");
  };
  // A file that already reports more than the limit fails without a byte being read.
  if (static_cast<std::uint64_t>(info.st_size) > maximumLength)
    return tooLarge();
  // One byte more than the size, so that a file that grew meanwhile is seen without reading all of it.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    // Example with a limit of 10 and a reported size of 4: the buffer starts at 5. If the file
    // grew, it becomes min(11, 10) = 10 at 5 bytes and 11 at 10 bytes. At 11 bytes, filled exceeds
    // the limit and the read fails, so at most limit plus one bytes are read.
    if (filled == bytes.size()) {
      if (filled > maximumLength)
        return tooLarge();
      bytes.resize(std::min<std::uint64_t>(maximumLength + 1, bytes.size() * 2));
    }
    const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      const int cause = errno;
      return fail(cocoaCodeForErrno(cause), cause, std::strerror(cause));
    }
    if (got == 0)
      break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > maximumLength)
    return tooLarge();
  bytes.resize(filled);
  // Asks to release the capacity past the bytes read, which is at least the one extra byte
  // allocated above.
  bytes.shrink_to_fit();
  return std::make_shared<NSData>(std::move(bytes));
}

} // namespace

// The path form; its errors carry no NSURL.
Ref<NSData> dataWithContentsOfRegularFile(std::string_view path, std::uint64_t maximumLength, Ref<Error>* error) {
  return readRegularFile(std::string(path), maximumLength, nullptr, error);
}

Ref<NSData> dataWithContentsOfRegularFileURL(const NSURL& url, std::uint64_t maximumLength, Ref<Error>* error) {
  if (!url.isFileURL()) {
    auto userInfo = NSMutableDictionary::dictionary();
    userInfo->setObject(urlObject(url), NSURLErrorKey);
    setError(error, Error::errorWithDomain(NSCocoaErrorDomain, NSFileReadUnsupportedSchemeError, userInfo));
    return nullptr;
  }
  return readRegularFile(url.path(), maximumLength, &url, error);
}
