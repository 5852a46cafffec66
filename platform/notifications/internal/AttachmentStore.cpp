#include "platform/notifications/internal/AttachmentStore.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace detail {

AttachmentStore::AttachmentStore() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/KivNotificationsContent-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data()))
    throw std::runtime_error("cannot make the attachment store " + pattern + ": " + std::strerror(errno));
  folder_ = buffer.data();
  folderURL_ = NSURL::fileURLWithPath(folder_, true);
}

AttachmentStore::~AttachmentStore() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

Ref<NSURL> AttachmentStore::add(const std::string& source, std::size_t index, std::optional<std::string>* problem) {
  namespace fs = std::filesystem;
  // The index keeps attachments with the same file name apart; the name keeps the extension's log lines readable.
  std::string name = fs::path(source).filename().string();
  if (name.empty() || name == "." || name == "..")
    name = "attachment";
  const fs::path destination = fs::path(folder_) / (std::to_string(index) + "-" + name);

  std::error_code error;
  if (!fs::is_regular_file(source, error)) {
    if (problem)
      *problem = error ? error.message() : std::string("not a regular file");
  } else if (!fs::copy_file(source, destination, fs::copy_options::overwrite_existing, error)) {
    if (problem)
      *problem = error.message();
    fs::remove(destination, error);
  }
  return NSURL::fileURLWithPath(destination.string(), false);
}

} // namespace detail
