#include "CRKit/data/CRMMOutputFile.h"

#include "CRKit/data/internal/MappedFileSupport.h"
#include "CRKit/errors/CRErrorCode.h"
#include "platform/foundation/runtime/ClassRegistry.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

CR_DEFINE_CLASS(CRMMOutputFile, Object)

namespace {
constexpr const char* kSource = "CRMMOutputFile";
} // namespace

CRMMOutputFile::CRMMOutputFile(Token, std::string_view path) : path_(Str(std::string(path))), data_(MAP_FAILED) {}

Ref<CRMMOutputFile> CRMMOutputFile::initWithPath(std::string_view path, std::uint64_t size, std::uint16_t mode,
                                                 Ref<Error>* error) {
  auto file = std::make_shared<CRMMOutputFile>(Token{}, path);
  auto fail = [&](int cause) -> Ref<CRMMOutputFile> {
    if (error)
      *error = detail::mappedFileError(CRErrorCodeFileWriteFailed, file->path_, cause);
    return nullptr;
  };
  // The mapping would refuse zero bytes anyway; refusing first keeps an existing file from being cut to nothing.
  if (size == 0)
    return fail(EINVAL);
  file->fd_ = ::open(file->path_->UTF8String(), O_CREAT | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
  if (file->fd_ < 0)
    return fail(errno);
  struct stat info;
  if (::fstat(file->fd_, &info) != 0)
    return fail(errno);
  const auto previousLength = static_cast<std::uint64_t>(info.st_size);

  // Pages past the end of the file cannot be written through a mapping, so a short file grows first; a long one
  // is cut only once the mapping exists, so that a failure leaves the contents alone.
  const bool extended = size > previousLength;
  if (extended && ::ftruncate(file->fd_, static_cast<off_t>(size)) != 0)
    return fail(errno);
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file->fd_, 0);
  if (data == MAP_FAILED) {
    const int cause = errno;
    if (extended)
      detail::truncateLogged(file->fd_, previousLength, kSource);
    return fail(cause);
  }
  file->data_ = data;
  file->size_ = size;
  file->finalSize_ = size;
  if (size < previousLength && ::ftruncate(file->fd_, static_cast<off_t>(size)) != 0)
    return fail(errno);
  return file;
}

CRMMOutputFile::~CRMMOutputFile() {
  detail::unmapLogged(data_, size_, kSource);
  if (fd_ >= 0 && size_ != finalSize_)
    detail::truncateLogged(fd_, finalSize_, kSource);
  detail::closeLogged(fd_, kSource);
}
