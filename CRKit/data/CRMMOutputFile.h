// CRMMOutputFile: a file created or resized to a given length and mapped writable, shared with the file, so that
// what the caller writes into `data` reaches the file; on release the file is trimmed to `finalSize`.
//
//   Ref<Error> error;
//   auto file = CRMMOutputFile::initWithPath(path, 1 << 20, 0600, &error);   // room for at most 1 MiB
//   std::size_t written = encode(static_cast<std::uint8_t*>(file->data()), file->size());
//   file->setFinalSize(written);
//   file.reset();                                                             // the file now has `written` bytes
//
// Contract:
// - Creation opens the file for reading and writing (close-on-exec), creating it with `mode` when it does not exist,
//   and maps `size` bytes shared and writable. An existing file keeps its contents: one shorter than `size` is
//   extended with zero bytes before mapping; one longer is cut to `size` only once the mapping has succeeded.
// - A size of 0 is refused before the file is touched (no mapping can have zero bytes): EINVAL, no file created or
//   changed. A failed mapping undoes the extension, so a failed creation leaves an existing file as it was.
// - Failures give nullptr and, through the optional out-parameter, CRErrorCodeFileWriteFailed with the path and the
//   failing call's system error (CRErrorCodePOSIX, its errno) as underlying error.
// - `size` and `finalSize` start equal to the requested size. Destroying the object unmaps, sets the file's length
//   to `finalSize` when it differs from `size`, and closes, in that order; a failure there is logged at the error
//   level with category "CRKit" and never reported.
// - One owner; writes into the mapping from several threads are the callers' to order.
#pragma once

#include "platform/foundation/text/NSString.h"
#include "platform/foundation/values/Error.h"

#include <cstdint>
#include <string_view>

class CRMMOutputFile : public Object {
  CR_OBJECT_CLASS(CRMMOutputFile, Object)

public:
  static Ref<CRMMOutputFile> initWithPath(std::string_view path, std::uint64_t size, std::uint16_t mode,
                                          Ref<Error>* error = nullptr);
  ~CRMMOutputFile() override;
  CRMMOutputFile(const CRMMOutputFile&) = delete;
  CRMMOutputFile& operator=(const CRMMOutputFile&) = delete;

  std::int32_t fd() const { return fd_; }
  const Ref<NSString>& path() const { return path_; }
  void* data() const { return data_; }
  // The mapped length requested at creation.
  std::uint64_t size() const { return size_; }
  // The length the file gets when the object is released.
  std::uint64_t finalSize() const { return finalSize_; }
  void setFinalSize(std::uint64_t finalSize) { finalSize_ = finalSize; }

  // Use initWithPath; public for std::make_shared.
  struct Token {};
  CRMMOutputFile(Token, std::string_view path);

private:
  std::int32_t fd_ = -1;
  Ref<NSString> path_;
  void* data_;
  std::uint64_t size_ = 0;
  std::uint64_t finalSize_ = 0;
};
