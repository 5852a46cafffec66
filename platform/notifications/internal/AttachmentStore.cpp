/*
 * Makes a private temporary folder for one run's attachments and copies each attachment into it
 * under a size bound. The constructor creates the folder with mkdtemp inside a TerminationCleanup
 * registration. The destructor deletes the folder tree and then withdraws that registration. add
 * names each copy after its index and its source file name, then copies it with copyBounded under
 * UNNotificationAttachment::maximumFileSize. It returns the destination URL even when the copy
 * failed and reports the reason through problem.
 */
#include "platform/notifications/internal/AttachmentStore.h"

#include "platform/notifications/UNNotificationAttachment.h"
#include "platform/notifications/internal/HostInput.h"
#include "platform/notifications/internal/TerminationCleanup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace detail {

AttachmentStore::AttachmentStore() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. With TMPDIR=/var/t the template is
  // /var/t/KivNotificationsContent-XXXXXX, and mkdtemp replaces the trailing X's.
  const std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/KivNotificationsContent-XXXXXX";
  // Registered for removal on SIGINT, SIGTERM and SIGHUP in the same breath as it is made (mkdtemp: mode 0700).
  folder_ = TerminationCleanup::shared().addMade([&] {
    // mkdtemp rewrites the template in place, so it needs a writable, NUL-terminated copy rather
    // than the const string.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
      throw std::runtime_error("cannot make the attachment store " + pattern + ": " + std::strerror(errno));
    return std::string(buffer.data());
  });
  folderURL_ = NSURL::fileURLWithPath(folder_, true);
}

AttachmentStore::~AttachmentStore() {
  std::error_code ignored;
  // Errors are ignored so the destructor never throws. The registration is withdrawn only after
  // removal, so a signal arriving between the two steps still finds the folder registered.
  std::filesystem::remove_all(folder_, ignored);
  TerminationCleanup::shared().remove(folder_);
}

namespace {

// Owns a file descriptor and closes it when it goes out of scope; release hands the descriptor
// back so the caller can close it and check the result.
class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

private:
  int fd_;
};

std::string errorText(int error) {
  return std::strerror(error);
}

// Copies a regular file of at most `limit` bytes; the reason when it cannot. What it made is removed on failure.
std::optional<std::string> copyBounded(const std::string& source, const std::string& destination, std::uint64_t limit) {
  // O_NONBLOCK: a FIFO is refused below instead of waited on.
  Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (in.get() < 0)
    return errorText(errno);
  struct stat info;
  if (::fstat(in.get(), &info) != 0)
    return errorText(errno);
  if (S_ISDIR(info.st_mode))
    return std::string("is a directory, not a file");
  if (!S_ISREG(info.st_mode))
    return std::string("not a regular file");
  const std::string tooLarge = "larger than the attachment limit of " + describeSize(limit);
  // Checked before the destination is created, so a file that is already too large leaves nothing
  // in the store.
  if (static_cast<std::uint64_t>(info.st_size) > limit)
    return tooLarge;
  // O_EXCL refuses a destination that already exists, including a link placed there, instead of
  // writing through it.
  Descriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
  if (out.get() < 0)
    return "cannot write " + destination + ": " + errorText(errno);
  // Closes and unlinks the partial copy, so a failed attachment leaves no file behind at the URL
  // the caller still hands on.
  auto fail = [&](std::string reason) {
    ::close(out.release());
    ::unlink(destination.c_str());
    return std::optional<std::string>(std::move(reason));
  };
  std::vector<char> buffer(1 << 16);
  std::uint64_t copied = 0;
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return fail(errorText(errno));
    }
    if (got == 0)
      break;
    copied += static_cast<std::uint64_t>(got);
    // Checked again against the bytes actually read, because the size from fstat can change. With
    // a limit of 100 and st_size 90, reads of 64 and 64 reach 128 and fail here.
    if (copied > limit) // it grew while being copied
      return fail(tooLarge);
    // write may accept fewer bytes than asked, so this loops until the whole chunk is written,
    // retrying on EINTR.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR)
        continue;
      if (put < 0)
        return fail("cannot write " + destination + ": " + errorText(errno));
      done += put;
    }
  }
  // close can report a deferred write error, so its result decides whether the copy succeeded.
  if (::close(out.release()) != 0)
    return fail("cannot write " + destination + ": " + errorText(errno));
  return std::nullopt;
}

} // namespace

Ref<NSURL> AttachmentStore::add(const std::string& source, std::size_t index, std::optional<std::string>* problem) {
  namespace fs = std::filesystem;
  // The index keeps attachments with the same file name apart; the name keeps the extension's log lines readable.
  std::string name = fs::path(source).filename().string();
  // filename() is empty for a path ending in '/' and can be '.' or '..', none of which is usable
  // as a name.
  if (name.empty() || name == "." || name == "..")
    name = "attachment";
  // For example, index 2 and source /x/photo.png give 2-photo.png in the store folder.
  const fs::path destination = fs::path(folder_) / (std::to_string(index) + "-" + name);

  auto reason = copyBounded(source, destination.string(), UNNotificationAttachment::maximumFileSize());
  if (reason && problem)
    *problem = std::move(*reason);
  // Returned even when the copy failed, so the extension gets a URL where no file is. The false
  // argument marks the URL as not naming a directory.
  return NSURL::fileURLWithPath(destination.string(), false);
}

} // namespace detail
