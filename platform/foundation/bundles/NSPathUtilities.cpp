/*
 * Computes the application's container path from the environment, the main bundle's identifier and
 * the executable's name, and creates directories under it on demand. The default container is
 * computed once per process and cached, while CR_CONTAINER_DIR is read at each call and takes
 * precedence. Each directory-returning function passes its path through
 * createDirectoryWithParents, which reports a failure once per path; the path is returned either
 * way. The string operations on paths share small helpers that trim trailing slashes and locate
 * the last component and its extension.
 */
#include "platform/foundation/bundles/NSPathUtilities.h"

#include "platform/foundation/bundles/NSBundle.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string workingDirectory() {
  std::string buffer(256, '\0');
  // getcwd fails with ERANGE when the buffer is too small, so the buffer doubles (256, 512, …)
  // until the path fits; any other error gives "/".
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE)
      return "/";
    buffer.resize(buffer.size() * 2);
  }
  // Trims the unused NUL padding after the path.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

std::string userHome() {
  // HOME counts only when it is an absolute path; otherwise the user database is asked.
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no limit, so 16384 bytes are used then.
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir == '/')
    return found->pw_dir;
  // No home at all (a service account): keep the containers beside other per-user temporary data.
  return "/tmp";
}

std::string executableName() {
  std::string buffer(4096, '\0');
  // readlink writes no terminating NUL, so the length it returns sizes the text; failure or an
  // empty result gives "unknown".
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0)
    return "unknown";
  buffer.resize(static_cast<std::size_t>(length));
  const std::string name = lastPathComponent(buffer);
  return name.empty() || name == "/" ? "unknown" : name;
}

// A name taken from the bundle must stay one path component.
std::string containerName() {
  std::string name;
  if (auto identifier = NSBundle::mainBundle()->bundleIdentifier())
    name = identifier->string();
  // An identifier that is empty, ".", "..", or holds a "/" falls back to the executable's name, so
  // joining it cannot leave the containers folder.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    name = executableName();
  return name;
}

const std::string& defaultContainer() {
  // Built once per process; later changes to XDG_DATA_HOME or HOME do not move it. With
  // XDG_DATA_HOME unset, HOME "/home/u" and identifier "app.id" it is
  // "/home/u/.local/share/crkit/containers/app.id".
  static const std::string* const path = [] {
    std::string dataHome;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
      dataHome = xdg;
    else
      dataHome = stringByAppendingPathComponent(userHome(), ".local/share");
    return new std::string(
        stringByAppendingPathComponent(stringByAppendingPathComponent(dataHome, "crkit/containers"), containerName()));
  }();
  return *path;
}

void reportOnce(const std::string& path, int error) {
  static std::mutex* const lock = new std::mutex;
  static auto* const reported = new std::set<std::string>;
  std::lock_guard guard(*lock);
  // insert reports whether the path is new, so each failing path is printed once per process
  // however often it is retried.
  if (reported->insert(path).second)
    std::cerr << "Cannot create the directory " << path << ": " << std::strerror(error) << '\n';
}

std::string ensureDirectory(std::string path) {
  // The outcome is not checked: the path comes back even when creation failed, and the failure has
  // already been reported.
  createDirectoryWithParents(path);
  return path;
}

const char* userDirectoryOf(NSSearchPathDirectory directory) {
  // A value outside the four enumerators falls through the switch to nullptr, which callers treat
  // as a kind outside the container.
  switch (directory) {
  case NSLibraryDirectory:
    return "Library";
  case NSDocumentDirectory:
    return "Documents";
  case NSCachesDirectory:
    return "Library/Caches";
  case NSApplicationSupportDirectory:
    return "Library/Application Support";
  }
  return nullptr;
}

// The part of `path` without trailing "/" (the root keeps its one "/").
std::string_view withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  return path;
}

// Merges repeated "/" and drops a trailing one.
std::string standardizeSlashes(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  // "/a//b/" gives "/a/b", and "//" gives "/".
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/')
      continue;
    out += c;
  }
  if (out.size() > 1 && out.back() == '/')
    out.pop_back();
  return out;
}

// Start of the last component of a path without trailing "/".
std::size_t lastComponentStart(std::string_view trimmed) {
  const std::size_t slash = trimmed.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// Position of the extension's "." in a path without trailing "/", or npos.
std::size_t extensionDot(std::string_view trimmed) {
  const std::size_t start = lastComponentStart(trimmed);
  const std::size_t dot = trimmed.rfind('.');
  // dot < start means the dot lies in an earlier component ("/a.b/c"); dot == start means the name
  // begins with it (".profile"); both count as no extension.
  if (dot == std::string_view::npos || dot < start || dot == start)
    return std::string_view::npos;
  return dot;
}

} // namespace

std::string containerDirectoryPath() {
  if (const char* configured = std::getenv("CR_CONTAINER_DIR"); configured && *configured) {
    std::string path = configured;
    // A relative value "data/c" in working directory "/w" gives "/w/data/c".
    if (path.front() != '/')
      path = stringByAppendingPathComponent(workingDirectory(), path);
    return standardizeSlashes(path);
  }
  return defaultContainer();
}

bool createDirectoryWithParents(const std::string& path) {
  struct stat info;
  // An existing path answers at once: true for a directory, false without any message for anything
  // else.
  if (::stat(path.c_str(), &info) == 0)
    return S_ISDIR(info.st_mode);
  // The search starts at 1 so a leading "/" is not made alone: for "/a/b" it makes "/a", then the
  // whole path when find gives npos; EEXIST lets existing parents pass.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      reportOnce(path, errno);
      return false;
    }
    if (slash == std::string::npos)
      break;
  }
  // EEXIST on the last step does not say what exists there, so this check confirms a directory;
  // anything else is reported as ENOTDIR.
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return true;
  reportOnce(path, ENOTDIR);
  return false;
}

Ref<NSArray> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory, NSSearchPathDomainMask domainMask,
                                                 bool expandTilde) {
  const char* relative = userDirectoryOf(directory);
  // Only the user-domain bit is examined, so NSAllDomainsMask gives the same single entry as
  // NSUserDomainMask.
  if (!relative || !(domainMask & NSUserDomainMask))
    return NSArray::array();
  if (!expandTilde)
    return NSArray::arrayWithObjects({Str(std::string("~/") + relative)});
  return NSArray::arrayWithObjects({Str(userDirectoryPath(directory))});
}

std::string userDirectoryPath(NSSearchPathDirectory directory) {
  const char* relative = userDirectoryOf(directory);
  // NSHomeDirectory creates the container first; missing intermediate folders such as "Library"
  // for "Library/Caches" are then made with the target.
  return relative ? ensureDirectory(stringByAppendingPathComponent(NSHomeDirectory()->string(), relative)) : "";
}

Ref<NSString> NSHomeDirectory() {
  return Str(ensureDirectory(containerDirectoryPath()));
}

Ref<NSString> NSTemporaryDirectory() {
  // The slash is appended after creation, so the directory made is "<container>/tmp".
  return Str(ensureDirectory(stringByAppendingPathComponent(NSHomeDirectory()->string(), "tmp")) + "/");
}

std::string stringByAppendingPathComponent(std::string_view path, std::string_view component) {
  if (path.empty())
    return standardizeSlashes(component);
  std::string joined(path);
  joined += '/';
  joined += component;
  return standardizeSlashes(joined);
}

std::string lastPathComponent(std::string_view path) {
  const std::string_view trimmed = withoutTrailingSlashes(path);
  // Only the root answers "/"; "" trims to "" and gives "".
  if (trimmed == "/")
    return "/";
  return std::string(trimmed.substr(lastComponentStart(trimmed)));
}

std::string stringByDeletingLastPathComponent(std::string_view path) {
  const std::string_view trimmed = withoutTrailingSlashes(path);
  if (trimmed == "/")
    return "/";
  const std::size_t start = lastComponentStart(trimmed);
  if (start == 0)
    return "";
  // start 1 means the parent is the root ("/tmp" gives "/"); otherwise the slash before the
  // component is cut and repeated ones merged, so "/a//b" gives "/a".
  return standardizeSlashes(start == 1 ? trimmed.substr(0, 1) : trimmed.substr(0, start - 1));
}

std::string pathExtension(std::string_view path) {
  const std::string_view trimmed = withoutTrailingSlashes(path);
  const std::size_t dot = extensionDot(trimmed);
  return dot == std::string_view::npos ? std::string() : std::string(trimmed.substr(dot + 1));
}

std::string stringByDeletingPathExtension(std::string_view path) {
  const std::string_view trimmed = withoutTrailingSlashes(path);
  const std::size_t dot = extensionDot(trimmed);
  // The trimmed view is returned, so "/tmp/x/" with no extension gives "/tmp/x".
  return std::string(dot == std::string_view::npos ? trimmed : trimmed.substr(0, dot));
}

std::string stringByAppendingPathExtension(std::string_view path, std::string_view extension) {
  const std::string_view trimmed = withoutTrailingSlashes(path);
  if (trimmed.empty() || trimmed == "/" || extension.find('/') != std::string_view::npos)
    return std::string(path);
  std::string out(trimmed);
  out += '.';
  out += extension;
  return out;
}

std::string stringByExpandingTildeInPath(std::string_view path) {
  if (path == "~")
    return NSHomeDirectory()->string();
  // Only a bare "~" or a "~/" prefix expands; "~user/x" is returned unchanged.
  if (path.starts_with("~/"))
    return stringByAppendingPathComponent(NSHomeDirectory()->string(), path.substr(2));
  return std::string(path);
}

bool isAbsolutePath(std::string_view path) {
  // Any leading "~" counts, including "~user".
  return path.starts_with('/') || path.starts_with('~');
}

std::vector<std::string> pathComponents(std::string_view path) {
  std::vector<std::string> components;
  // "/a//b/" gives "/", "a", "b": empty segments from repeated or trailing slashes are skipped,
  // and "" gives no components.
  if (path.starts_with('/'))
    components.emplace_back("/");
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view piece = path.substr(0, slash);
    if (!piece.empty())
      components.emplace_back(piece);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return components;
}
