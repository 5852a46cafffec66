/*
 * Opens, sizes and maps a file read-only in one factory, and the destructor unmaps and closes; the
 * object owns both the descriptor and the mapping.
 */
#include "CRKit/data/CRMMInputFile.h"

#include "CRKit/data/internal/MappedFileSupport.h"
#include "CRKit/errors/CRErrorCode.h"
#include "platform/foundation/runtime/ClassRegistry.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

CR_DEFINE_CLASS(CRMMInputFile, Object)

namespace {
constexpr const char* kSource = "CRMMInputFile";
} // namespace

// data_ starts as MAP_FAILED and fd_ as -1, so a file dropped on a failed step hands its
// destructor markers for whatever was never acquired.
CRMMInputFile::CRMMInputFile(Token, std::string_view path) : path_(Str(std::string(path))), data_(MAP_FAILED) {}

Ref<CRMMInputFile> CRMMInputFile::initWithPath(std::string_view path, Ref<Error>* error) {
  auto file = std::make_shared<CRMMInputFile>(Token{}, path);
  // Returns nullptr, which releases file, so its destructor runs on whatever was already opened or
  // mapped.
  auto fail = [&](int cause) -> Ref<CRMMInputFile> {
    if (error)
      *error = detail::mappedFileError(CRErrorCodeFileReadFailed, file->path_, cause);
    return nullptr;
  };
  // Without O_NONBLOCK, opening a FIFO that nobody writes would wait for ever; a regular file ignores the flag.
  file->fd_ = ::open(file->path_->UTF8String(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file->fd_ < 0)
    return fail(errno);
  const off_t end = ::lseek(file->fd_, 0, SEEK_END);
  if (end < 0)
    return fail(errno);
  file->size_ = static_cast<std::uint64_t>(end);
  // Rewinds after measuring, leaving the descriptor's offset at the start.
  if (::lseek(file->fd_, 0, SEEK_SET) < 0)
    return fail(errno);
  file->data_ = ::mmap(nullptr, file->size_, PROT_READ, MAP_PRIVATE, file->fd_, 0);
  if (file->data_ == MAP_FAILED)
    return fail(errno);
  return file;
}

CRMMInputFile::~CRMMInputFile() {
  detail::unmapLogged(data_, size_, kSource);
  detail::closeLogged(fd_, kSource);
}
