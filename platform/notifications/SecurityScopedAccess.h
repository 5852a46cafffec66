// SecurityScopedAccess: the host's grants of file access to the extension, as the phone's sandbox gives them for a
// notification's attachments. The host grants folders; a URL may then be read when it lies inside one of them.
//
//   SecurityScopedAccess::grantFolder(store.folder());
//   url->startAccessingSecurityScopedResource();  // true for a file URL inside the folder
//   SecurityScopedAccess::revokeAll();
//
// `grantFolder` installs this store as NSURL's security-scope policy. The decision is made on canonical paths:
// symbolic links and "." / ".." are resolved as the kernel would resolve them, and where a file (or a folder on its
// way) does not exist, the missing rest is taken literally after the nearest existing parent. Granted: a file URL
// whose canonical path is a granted folder or lies inside one, also when the file is missing (the read that follows
// reports the error). Declined: any other URL, a non-file URL, a relative path, and a dangling symbolic link.
// A link inside a granted folder that points out of it is judged by where it points, and so declined.
//
// Process-wide and thread-safe.
#pragma once

#include "platform/foundation/url/NSURL.h"

#include <cstddef>
#include <optional>
#include <string>

class SecurityScopedAccess {
public:
  // Grants everything inside `path` (canonicalised now; it need not exist yet). Installs the NSURL policy.
  static void grantFolder(const std::string& path);
  // Withdraws every grant; later requests are declined until a folder is granted again.
  static void revokeAll();
  // The decision that the NSURL policy takes, without starting an access.
  static bool isGranted(const NSURL& url);
  // Accesses started and not yet stopped, over all URLs: a balanced user leaves it where it found it.
  static std::size_t activeAccessCount();
  // The canonical form of an absolute path as described above; nullopt for a relative path or a dangling link.
  static std::optional<std::string> canonicalPath(const std::string& path);
};
