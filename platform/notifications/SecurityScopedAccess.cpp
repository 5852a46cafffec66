/*
 * Keeps a process-wide list of granted canonical folders and a count of started accesses per URL,
 * both behind one mutex in a single shared Grants object. grantFolder canonicalises the folder,
 * records it and installs startAccess and stopAccess as NSURL's security-scope policy. startAccess
 * asks isGranted, which canonicalises the URL's path and tests it against each folder, and it
 * counts the access only when that succeeds. stopAccess decrements the count and drops the entry
 * at zero, and activeAccessCount sums what remains.
 */
#include "platform/notifications/SecurityScopedAccess.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace {
struct Grants {
  std::mutex lock;
  std::vector<std::string> folders;
  std::map<std::string, std::size_t> active; // absolute URL text -> accesses not yet stopped
};

Grants& grants() {
  // Allocated and never deleted, so the policy callbacks still find it while static objects are
  // destroyed at exit.
  static auto* shared = new Grants();
  return *shared;
}

// Matches whole path components: with folder /a/b, both /a/b and /a/b/c are inside but /a/bc is
// not; the root folder holds everything.
bool inside(const std::string& path, const std::string& folder) {
  if (folder == "/")
    return true;
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

// Counted by absolute URL text, so two URL objects naming the same file share one count.
bool startAccess(const NSURL& url) {
  if (!SecurityScopedAccess::isGranted(url))
    return false;
  auto& g = grants();
  std::lock_guard guard(g.lock);
  ++g.active[url.absoluteString()];
  return true;
}

void stopAccess(const NSURL& url) {
  auto& g = grants();
  std::lock_guard guard(g.lock);
  auto it = g.active.find(url.absoluteString());
  if (it == g.active.end())
    return;
  // A stop with no matching start returns early above, so the count never drops below zero.
  if (--it->second == 0)
    g.active.erase(it);
}
} // namespace

std::optional<std::string> SecurityScopedAccess::canonicalPath(const std::string& path) {
  fs::path input(path);
  if (!input.is_absolute())
    return std::nullopt;
  fs::path current = "/";
  // Resolves the components left to right, so each link is followed before what comes after it:
  // for /x/../y with /x a link to /p/q, '..' leads to /p, not to /.
  for (const auto& part : input.relative_path()) {
    if (part.empty() || part == ".")
      continue;
    if (part == "..") {
      // The parent of the root is the root itself, so extra '..' components stop at /.
      current = current.parent_path();
      continue;
    }
    fs::path next = current / part;
    std::error_code error;
    fs::path resolved = fs::canonical(next, error);
    if (!error) {
      current = std::move(resolved);
      continue;
    }
    // A link that cannot be followed (dangling, or a loop) could point anywhere once its target appears.
    if (fs::is_symlink(fs::symlink_status(next, error)))
      return std::nullopt;
    // A missing component that is not a link is kept as written. canonical then fails for every
    // later component too, so the rest of the path stays literal.
    current = std::move(next);
  }
  return current.string();
}

void SecurityScopedAccess::grantFolder(const std::string& path) {
  auto canonical = canonicalPath(path);
  auto& g = grants();
  {
    std::lock_guard guard(g.lock);
    if (canonical)
      g.folders.push_back(*canonical);
  }
  // Installed on every grant, so that a grant always takes effect even after someone else replaced the policy.
  NSURL::setSecurityScopePolicy(startAccess, stopAccess);
}

void SecurityScopedAccess::revokeAll() {
  auto& g = grants();
  std::lock_guard guard(g.lock);
  g.folders.clear();
}

bool SecurityScopedAccess::isGranted(const NSURL& url) {
  if (!url.isFileURL())
    return false;
  auto canonical = canonicalPath(url.path());
  if (!canonical)
    return false;
  auto& g = grants();
  std::lock_guard guard(g.lock);
  for (const auto& folder : g.folders)
    if (inside(*canonical, folder))
      return true;
  return false;
}

std::size_t SecurityScopedAccess::activeAccessCount() {
  auto& g = grants();
  std::lock_guard guard(g.lock);
  std::size_t total = 0;
  for (const auto& [url, count] : g.active)
    total += count;
  return total;
}
