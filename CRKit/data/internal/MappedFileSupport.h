// What the two mapped-file types share: their errors and the logging of failures while releasing a file.
#pragma once

#include "platform/foundation/text/NSString.h"
#include "platform/foundation/values/Error.h"

#include <cstdint>
#include <string>

namespace detail {

// The system's message for `errorNumber` (the XSI strerror_r, into a 1,024-byte buffer doubled while too small).
std::string systemErrorMessage(int errorNumber);

// `code` with the path and, as underlying error, the system error `errorNumber`.
Ref<Error> mappedFileError(std::int64_t code, const Ref<NSString>& path, int errorNumber);

// Unmaps `length` bytes at `data` when a mapping exists; a failure is logged with `file` as the source.
void unmapLogged(const void* data, std::uint64_t length, const char* file);
// Sets the length of `fd` to `length`; a failure is logged.
void truncateLogged(int fd, std::uint64_t length, const char* file);
// Closes `fd` when it is open; a failure is logged.
void closeLogged(int fd, const char* file);

} // namespace detail
