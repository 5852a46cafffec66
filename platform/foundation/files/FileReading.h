// Reading a whole file into memory: the platform's `dataWithContentsOfFile:options:error:` and
// `dataWithContentsOfURL:options:error:`.
//
//   Ref<Error> error;
//   auto data = dataWithContentsOfURL(*url, NSDataReadingMappedIfSafe, &error);
//   if (!data) Format("%@", error);  // Error Domain=NSCocoaErrorDomain Code=260 ... UserInfo={NSFilePath=...}
//
// A failure returns nullptr and fills the optional error: domain NSCocoaErrorDomain, code 260
// (NSFileReadNoSuchFileError) for a missing file or path, 257 (NSFileReadNoPermissionError) when access is denied,
// 256 (NSFileReadUnknownError) for anything else (a directory, a read error), 262 for a URL that is not a file
// URL. The user-info holds NSFilePath (and NSURL when reading a URL) and NSUnderlyingError, an error of
// NSPOSIXErrorDomain with the errno value. The options are accepted for the platform's sake: the file is read
// into memory in every case, which meets the contract of NSDataReadingMappedIfSafe (the data never changes under
// the caller). Safe from any thread.
#pragma once

#include "platform/foundation/url/NSURL.h"
#include "platform/foundation/values/Error.h"
#include "platform/foundation/values/NSData.h"

#include <cstdint>
#include <string_view>

enum NSDataReadingOptions : std::uint64_t {
  NSDataReadingMappedIfSafe = 1,
  NSDataReadingUncached = 2,
  NSDataReadingMappedAlways = 8,
};

// NSCocoaErrorDomain: the URL's scheme cannot be read from.
inline constexpr std::int64_t NSFileReadUnsupportedSchemeError = 262;

Ref<NSData> dataWithContentsOfFile(std::string_view path, std::uint64_t options = 0, Ref<Error>* error = nullptr);
Ref<NSData> dataWithContentsOfURL(const NSURL& url, std::uint64_t options = 0, Ref<Error>* error = nullptr);

// Reading outside input with a bound: like dataWithContentsOfFile, but only a regular file (after symbolic links)
// of at most `maximumLength` bytes is read, and never more than that many bytes plus one, whatever the file claims
// or does while it is read. A FIFO is not waited on and a device (/dev/zero, /dev/urandom) is not read: both fail
// with NSFileReadUnknownError and the underlying POSIX error EINVAL; a directory with EISDIR; a longer file with
// NSFileReadTooLargeError (263). Every error carries NSFilePath and a NSLocalizedDescription naming the path and
// the cause.
Ref<NSData> dataWithContentsOfRegularFile(std::string_view path, std::uint64_t maximumLength,
                                          Ref<Error>* error = nullptr);
Ref<NSData> dataWithContentsOfRegularFileURL(const NSURL& url, std::uint64_t maximumLength,
                                             Ref<Error>* error = nullptr);
