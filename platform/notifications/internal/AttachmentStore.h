// AttachmentStore: the host's private folder of one notification's attachments. The host copies every attachment
// into it before the extension sees the notification, and grants the extension access to this folder only.
//
//   detail::AttachmentStore store;                    // a fresh folder under TMPDIR (or /tmp)
//   auto url = store.add("/photos/before.jpg", 0);    // file:///tmp/KivNotificationsContent-XXXXXX/0-before.jpg
//
// Every store has its own folder (mkdtemp, mode 0700), so runs in parallel never meet; the folder and its contents
// are removed when the store is destroyed, and also when SIGINT, SIGTERM or SIGHUP ends the process
// (TerminationCleanup.h). Used by NSExtensionMain only; exposed for its tests. Not thread-safe.
#pragma once

#include "platform/foundation/url/NSURL.h"

#include <cstddef>
#include <optional>
#include <string>

namespace detail {

class AttachmentStore {
public:
  // Throws std::runtime_error when no folder can be made.
  AttachmentStore();
  ~AttachmentStore();
  AttachmentStore(const AttachmentStore&) = delete;
  AttachmentStore& operator=(const AttachmentStore&) = delete;

  const std::string& folder() const { return folder_; }
  const Ref<NSURL>& folderURL() const { return folderURL_; }

  // Copies the file at `source` into the store as the `index`-th attachment and returns the copy's URL. When the
  // source is missing, no regular file (a FIFO is not waited on), larger than
  // UNNotificationAttachment::maximumFileSize(), or the copy fails, the URL of the place in the store where the copy
  // would be is returned all the same (nothing is there), and `problem` receives the reason.
  Ref<NSURL> add(const std::string& source, std::size_t index, std::optional<std::string>* problem = nullptr);

private:
  std::string folder_;
  Ref<NSURL> folderURL_;
};

} // namespace detail
