/*
 * Writes a file atomically through a temporary sibling. open checks the target and creates the
 * temporary with mkostemp, write appends bytes with retries, and commit flushes, closes, renames
 * into place and flushes the folder. A special file may instead be opened and written in place,
 * and commit then only closes it. fd_, temporary_ and inPlace_ carry the state between the calls,
 * which must come in that order. Each failure goes through fail, which discards the temporary and
 * builds a Cocoa-domain error wrapping the POSIX one.
 */
#include "platform/foundation/files/AtomicFileWriter.h"

#include "platform/foundation/text/NSString.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

namespace {

std::int64_t cocoaCodeForErrno(int posixError) {
  switch (posixError) {
  case ENOENT:
  case ENOTDIR:
    return NSFileNoSuchFileError;
  case EACCES:
  case EPERM:
    return NSFileWriteNoPermissionError;
  case ENAMETOOLONG:
    return NSFileWriteInvalidFileNameError;
  case EEXIST:
    return NSFileWriteFileExistsError;
  case ENOSPC:
  case EDQUOT:
    return NSFileWriteOutOfSpaceError;
  case EROFS:
    return NSFileWriteVolumeReadOnlyError;
  default:
    // Causes without a closer match, such as EISDIR or EALREADY, map to the unknown-write code.
    return NSFileWriteUnknownError;
  }
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  // A file in the root folder ("/x") gets "/", and a bare name gets the working folder ".".
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The umask read without changing it: setting and restoring it would give files that other threads make meanwhile
// the wrong mode. Kernels older than 4.7 do not show it, and then the short change is the only way.
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Puts `from` at `to` only while `to` is free. A file system without the no-replace rename gets a hard link, which
// fails the same way when the name is taken.
int renameWithoutReplacing(const char* from, const char* to) {
  // With RENAME_NOREPLACE a taken name fails with EEXIST. Only EINVAL, ENOSYS or EOPNOTSUPP, which
  // mean the flag or call is unsupported, fall through to the link.
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
    return -1;
  if (::link(from, to) != 0)
    return -1;
  ::unlink(from);
  return 0;
}

// A rename is durable only once the folder's entry is on the disk. Some file systems refuse to flush a folder; the
// file itself is already flushed then, so that is no failure.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

} // namespace

AtomicFileWriter::AtomicFileWriter(std::string path, AtomicWriteOptions options)
    : path_(std::move(path)), options_(options) {}

AtomicFileWriter::~AtomicFileWriter() {
  discard();
}

bool AtomicFileWriter::fail(int posixError, const std::string& description, Ref<Error>* error) {
  discard();
  auto userInfo = NSMutableDictionary::dictionary();
  userInfo->setObject(Str(path_), NSFilePathErrorKey);
  userInfo->setObject(Error::errorWithDomain(NSPOSIXErrorDomain, posixError), NSUnderlyingErrorKey);
  userInfo->setObject(Str(description), NSLocalizedDescriptionKey);
  setError(error, Error::errorWithDomain(NSCocoaErrorDomain, cocoaCodeForErrno(posixError), userInfo));
  return false;
}

bool AtomicFileWriter::open(Ref<Error>* error) {
  auto failWithErrno = [&](int cause) {
    return fail(cause, "cannot write " + path_ + ": " + std::strerror(cause), error);
  };
  // A second open on a writer that already holds a descriptor is refused with EALREADY.
  if (fd_ >= 0)
    return failWithErrno(EALREADY);
  struct stat info {};
  const bool exists = ::stat(path_.c_str(), &info) == 0;
  if (exists && !options_.replaceExisting)
    return fail(EEXIST, path_ + " exists", error);
  if (exists && S_ISDIR(info.st_mode))
    return fail(EISDIR, path_ + " is a directory", error);
  // Reached only when replacement is allowed. The special file is opened for writing without
  // creating or truncating it, and no temporary is made, so commit just closes it.
  if (exists && !S_ISREG(info.st_mode) && options_.writeSpecialFilesInPlace) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
      return failWithErrno(errno);
    inPlace_ = true;
    return true;
  }
  target_ = path_;
  if (exists && options_.followSymbolicLink) {
    // realpath resolves every link in the path; when it fails, the given path stays the target and
    // the link itself is replaced.
    if (char* resolved = ::realpath(path_.c_str(), nullptr)) {
      target_ = resolved;
      std::free(resolved);
    }
  }
  const std::string folder = folderOf(target_);
  const auto slash = target_.rfind('/');
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  // The temporary sits in the target's folder so the rename stays on one file system:
  // "/data/a.txt" gives "/data/.a.txt.XXXXXX", whose six X's mkostemp replaces.
  std::string temporary =
      (slash == std::string::npos ? std::string() : target_.substr(0, slash + 1)) + "." + name + ".XXXXXX";
  fd_ = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd_ < 0) {
    const int cause = errno;
    if (cause == ENOENT || cause == ENOTDIR)
      return fail(cause, "cannot write " + path_ + ": the folder " + folder + " does not exist", error);
    return failWithErrno(cause);
  }
  temporary_ = std::move(temporary);
  // fchmod sets the bits exactly, with no umask applied, replacing the mode mkostemp created the
  // file with; 0666 less an umask of 022 gives 0644.
  mode_t mode = options_.mode ? *options_.mode : (0666 & ~currentUmask());
  if (exists && options_.keepReplacedMode)
    mode = info.st_mode & 07777;
  if (::fchmod(fd_, mode) != 0)
    return failWithErrno(errno);
  return true;
}

bool AtomicFileWriter::write(std::span<const std::uint8_t> bytes, Ref<Error>* error) {
  if (fd_ < 0)
    return fail(EBADF, "cannot write " + path_ + ": it is not open", error);
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t put = ::write(fd_, p, left);
    if (put < 0 && errno == EINTR)
      continue;
    // A zero return for a nonempty write makes no progress, so it is reported as EIO rather than
    // looped on.
    if (put <= 0) {
      const int cause = put < 0 ? errno : EIO;
      return fail(cause, "cannot write " + path_ + ": " + std::strerror(cause), error);
    }
    p += put;
    left -= static_cast<std::size_t>(put);
  }
  return true;
}

bool AtomicFileWriter::commit(Ref<Error>* error) {
  auto failWithErrno = [&](int cause) {
    return fail(cause, "cannot write " + path_ + ": " + std::strerror(cause), error);
  };
  if (fd_ < 0)
    return fail(EBADF, "cannot write " + path_ + ": it is not open", error);
  if (inPlace_) {
    // A pipe or terminal cannot be flushed to a disk; what matters is that the last writes arrived.
    if (::close(std::exchange(fd_, -1)) != 0)
      return failWithErrno(errno);
    return true;
  }
  // The data must reach the disk before the rename, or a crash could leave the target name on an
  // incomplete file.
  if (::fsync(fd_) != 0)
    return failWithErrno(errno);
  // fd_ is reset before the close result is checked, so a failing close is not closed again by
  // discard.
  if (::close(std::exchange(fd_, -1)) != 0)
    return failWithErrno(errno);
  // With replacement, rename swaps the name atomically over an existing file; without it, the
  // helper fails with EEXIST when another writer placed the name first.
  const int placed = options_.replaceExisting ? ::rename(temporary_.c_str(), target_.c_str())
                                              : renameWithoutReplacing(temporary_.c_str(), target_.c_str());
  if (placed != 0) {
    const int cause = errno;
    if (cause == EEXIST)
      return fail(cause, path_ + " exists", error);
    if (cause == EISDIR)
      return fail(cause, path_ + " is a directory", error);
    return failWithErrno(cause);
  }
  // Cleared before the folder sync, so a later discard, including the destructor's, has no
  // temporary name left to unlink.
  temporary_.clear();
  syncFolder(folderOf(target_));
  return true;
}

void AtomicFileWriter::discard() {
  // Both the descriptor and the name are reset, so calling discard again does nothing.
  if (fd_ >= 0)
    ::close(std::exchange(fd_, -1));
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         const AtomicWriteOptions& options, Ref<Error>* error) {
  AtomicFileWriter writer(path, options);
  // Short-circuiting stops at the first failure, whose fail has already discarded the temporary,
  // so the destructor finds nothing left.
  return writer.open(error) && writer.write(bytes, error) && writer.commit(error);
}
