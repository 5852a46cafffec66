/*
 * Turns system error numbers into messages and kit errors, and releases mappings and descriptors
 * by logging failures instead of reporting them. Each release helper saves errno right after the
 * failing call, before logging and the message lookup can change it.
 */
#include "CRKit/data/internal/MappedFileSupport.h"

#include "CRKit/diagnostics/logging/CRLogger.h"
#include "CRKit/errors/NSError+CRKit.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

// The XSI form of strerror_r, which reports a short buffer as ERANGE; <cstring> declares the GNU form.
extern "C" int __xpg_strerror_r(int errnum, char* buffer, std::size_t length);

namespace detail {

std::string systemErrorMessage(int errorNumber) {
  std::vector<char> buffer(1024, '\0');
  for (;;) {
    int result = __xpg_strerror_r(errorNumber, buffer.data(), buffer.size());
    // The XSI form returns the error number, or returns -1 with the number in errno; both cases
    // are folded into result.
    if (result == -1)
      result = errno;
    if (result != ERANGE)
      break;
    buffer.assign(buffer.size() * 2, '\0');
  }
  // strnlen keeps the read inside the buffer even when there is no terminator.
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

Ref<Error> mappedFileError(std::int64_t code, const Ref<NSString>& path, int errorNumber) {
  // The error number reaches cr_errorWithSystemError through errno, because that call takes no
  // number.
  errno = errorNumber;
  return cr_errorWithCodePathUnderlyingError(code, path, cr_errorWithSystemError());
}

void unmapLogged(const void* data, std::uint64_t length, const char* file) {
  // Null and MAP_FAILED both mean no mapping exists, so callers may pass a failed or absent map.
  if (data == nullptr || data == MAP_FAILED)
    return;
  if (::munmap(const_cast<void*>(data), length) != 0) {
    const int cause = errno;
    CRLogger::sharedLogger().logWithFormat("Failed unmapping file from memory: %@", CRLogLevelError, file, __LINE__,
                                           "CRKit", Str(systemErrorMessage(cause)));
  }
}

void truncateLogged(int fd, std::uint64_t length, const char* file) {
  if (::ftruncate(fd, static_cast<off_t>(length)) != 0) {
    const int cause = errno;
    CRLogger::sharedLogger().logWithFormat("Failed to truncate file to size %lu: %@", CRLogLevelError, file, __LINE__,
                                           "CRKit", static_cast<unsigned long>(length), Str(systemErrorMessage(cause)));
  }
}

void closeLogged(int fd, const char* file) {
  if (fd < 0)
    return;
  if (::close(fd) != 0) {
    const int cause = errno;
    CRLogger::sharedLogger().logWithFormat("Failed closing file: %d: %@", CRLogLevelError, file, __LINE__, "CRKit", fd,
                                           Str(systemErrorMessage(cause)));
  }
}

} // namespace detail
