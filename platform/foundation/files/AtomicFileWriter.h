// AtomicFileWriter: replaces a file whole or not at all, and durably.
//
// The bytes go to a temporary file in the target's folder, which is flushed to the disk, renamed over the target
// and followed by a flush of the folder, so a reader sees the old file or the new one, never a part, and a crash
// after a successful commit does not lose the new file. A whole buffer is written with one call; a producer of
// large data streams it in chunks:
//
//   Ref<Error> error;
//   if (!writeFileAtomically(path, bytes, {.mode = 0600}, &error)) Format("%@", error);
//
//   AtomicFileWriter out(path, {.followSymbolicLink = true, .writeSpecialFilesInPlace = true});
//   bool ok = out.open(&error);
//   while (ok && more) ok = out.write(chunk, &error);
//   ok = ok && out.commit(&error);  // destroying an uncommitted writer discards what it wrote
//
// A failure returns false and fills the optional error: domain NSCocoaErrorDomain, code 4 (NSFileNoSuchFileError)
// for a missing folder, 513 (NSFileWriteNoPermissionError) when access is denied, 514 for a name that is too long,
// 516 (NSFileWriteFileExistsError) when the target exists and may not be replaced, 640
// (NSFileWriteOutOfSpaceError) for a full disk or quota, 642 (NSFileWriteVolumeReadOnlyError) for a read-only
// volume, 512 (NSFileWriteUnknownError) for anything else. The user-info holds NSFilePath (the path as given),
// NSUnderlyingError (NSPOSIXErrorDomain with the errno value) and NSLocalizedDescription naming the path and the
// cause. After a failure the target is as it was and the temporary file is gone.
//
// One writer is used by one thread at a time; separate writers, in any threads or processes, may aim at the same
// target: the last commit wins, or, without replacement, the first.
#pragma once

#include "platform/foundation/values/Error.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct AtomicWriteOptions {
  // The written file's permission bits, applied as given (the umask does not apply). Absent: what any new file of
  // the user gets, 0666 less the umask.
  std::optional<mode_t> mode = std::nullopt;
  // A file that is replaced passes its permission bits on, in place of `mode`.
  bool keepReplacedMode = false;
  // False: an existing target is never replaced nor written into. Open fails early when it exists, and the commit
  // links the new file into place only if the name is still free, so of two racing writers the first one wins.
  bool replaceExisting = true;
  // A symbolic link at the path: the file it names is replaced and the link stays. Otherwise the link is replaced.
  bool followSymbolicLink = false;
  // A device, FIFO or socket at the path (/dev/stdout, a pipe) is opened and written as it is: it cannot be
  // replaced, and must not be removed. Otherwise it is replaced like any file.
  bool writeSpecialFilesInPlace = false;
};

class AtomicFileWriter {
public:
  explicit AtomicFileWriter(std::string path, AtomicWriteOptions options = {});
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  // Discards an uncommitted write.
  ~AtomicFileWriter();

  // Creates the temporary file (or opens the special file written in place).
  bool open(Ref<Error>* error = nullptr);
  // Writes all of `bytes`, retrying short and interrupted writes.
  bool write(std::span<const std::uint8_t> bytes, Ref<Error>* error = nullptr);
  // Flushes the file and puts it in place. On failure everything is discarded.
  bool commit(Ref<Error>* error = nullptr);
  // Drops what was written: only the temporary file this writer made is removed.
  void discard();

  // The temporary file while one exists, empty otherwise: for a signal handler that must remove it on the way out.
  const std::string& temporaryPath() const { return temporary_; }
  // True when the path is a special file that is written as it is.
  bool writesInPlace() const { return inPlace_; }

private:
  bool fail(int posixError, const std::string& description, Ref<Error>* error);

  std::string path_;
  AtomicWriteOptions options_;
  std::string target_; // the file that is replaced: the path, or what the link at the path names
  std::string temporary_;
  int fd_ = -1;
  bool inPlace_ = false;
};

// Writes `bytes` as the file `path` through one AtomicFileWriter.
bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         const AtomicWriteOptions& options = {}, Ref<Error>* error = nullptr);
