// CRMMInputFile: a whole file mapped read-only into memory, so that its bytes are read without being copied into a
// buffer first.
//
//   Ref<Error> error;
//   if (auto file = CRMMInputFile::initWithPath("/var/x/photo.raw", &error))
//     process(static_cast<const std::uint8_t*>(file->data()), file->size());
//   else
//     cr_systemError(cr_underlyingError(error));   // e.g. 2 for a missing file
//
// Contract:
// - Creation opens the file (read-only, close-on-exec, without blocking on a FIFO), finds its length by seeking to
//   the end and maps that many bytes private and read-only. Any failing step gives nullptr and, through the optional
//   out-parameter, CRErrorCodeFileReadFailed with the path and the failing call's system error (CRErrorCodePOSIX,
//   its errno) as underlying error. An empty file cannot be mapped: it fails with EINVAL, as the system refuses a
//   mapping of zero bytes.
// - The mapping and the descriptor live until the object is destroyed, which unmaps and closes, in that order;
//   a failure there is logged at the error level with category "CRKit" and never reported.
// - The bytes are those of the file while it is mapped: a file cut short by someone else meanwhile makes reading
//   past its new end fault, as with any mapping. One owner; the bytes may be read from any thread.
#pragma once

#include "platform/foundation/text/NSString.h"
#include "platform/foundation/values/Error.h"

#include <cstdint>
#include <string_view>

class CRMMInputFile : public Object {
  CR_OBJECT_CLASS(CRMMInputFile, Object)

public:
  static Ref<CRMMInputFile> initWithPath(std::string_view path, Ref<Error>* error = nullptr);
  ~CRMMInputFile() override;
  CRMMInputFile(const CRMMInputFile&) = delete;
  CRMMInputFile& operator=(const CRMMInputFile&) = delete;

  // The descriptor; below 0 when not open.
  std::int32_t fd() const { return fd_; }
  const Ref<NSString>& path() const { return path_; }
  // The mapped bytes.
  const void* data() const { return data_; }
  // The file's length, which is the mapping's length.
  std::uint64_t size() const { return size_; }

  // Use initWithPath; public for std::make_shared.
  struct Token {};
  CRMMInputFile(Token, std::string_view path);

private:
  std::int32_t fd_ = -1;
  Ref<NSString> path_;
  const void* data_;
  std::uint64_t size_ = 0;
};
