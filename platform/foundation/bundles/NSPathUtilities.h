// NSPathUtilities: the application's container (home, temporary and well-known directories) and the operations on
// file-system paths held as texts.
//
// Every application lives in one container directory of its own, as on the phone:
//
//   <container>/Documents                        NSDocumentDirectory (9)
//   <container>/Library                          NSLibraryDirectory (5)
//   <container>/Library/Caches                   NSCachesDirectory (13)
//   <container>/Library/Application Support      NSApplicationSupportDirectory (14)
//   <container>/Library/Preferences              (user defaults)
//   <container>/tmp/                             NSTemporaryDirectory()
//
// The container is the directory named by CR_CONTAINER_DIR when that is set and not empty (a relative value is taken
// from the working directory); otherwise it is <data home>/crkit/containers/<main bundle identifier>, where the data
// home is $XDG_DATA_HOME when that is an absolute path, else $HOME/.local/share (the user database's home when HOME
// is unset), and the identifier is the main bundle's CFBundleIdentifier, or the executable's name when the bundle
// has none. CR_CONTAINER_DIR is read at every call, so a test may point it at a temporary directory before use.
//
//   auto documents = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
//   documents->firstObject();                                  // "<container>/Documents"
//   NSTemporaryDirectory()->string();                          // "<container>/tmp/"
//   stringByAppendingPathComponent("/var/x/", "/a/b.txt");     // "/var/x/a/b.txt"
//   pathExtension("/a.b/c");                                   // ""
//
// Contract: the container and each directory these functions name are created on demand (with missing parents) with
// mode 0700; a directory that cannot be created is reported once per path on standard error and its path is still
// returned, so that the caller's own file operation fails with the system's reason. Only the user domain lies in the
// container: the other domains, and directories other than the four above, give an empty list. All functions are
// safe from any thread (as long as nobody changes the environment concurrently). The path operations are pure
// functions of their arguments, working on UTF-8 bytes with "/" as the only separator.
#pragma once

#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/text/NSString.h"

#include <string>
#include <string_view>
#include <vector>

enum NSSearchPathDirectory : unsigned long {
  NSLibraryDirectory = 5,
  NSDocumentDirectory = 9,
  NSCachesDirectory = 13,
  NSApplicationSupportDirectory = 14,
};

enum NSSearchPathDomainMask : unsigned long {
  NSUserDomainMask = 1,
  NSLocalDomainMask = 2,
  NSNetworkDomainMask = 4,
  NSSystemDomainMask = 8,
  NSAllDomainsMask = 0x0ffff,
};

// The directories of kind `directory` in the domains of `domainMask`, as texts: "~/Documents" when `expandTilde` is
// false, the absolute path otherwise. The user domain's directory is created when `expandTilde` is true.
Ref<NSArray> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory, NSSearchPathDomainMask domainMask,
                                                 bool expandTilde);
// The application's container directory (absolute, no trailing "/"), created if missing.
Ref<NSString> NSHomeDirectory();
// The container's tmp directory with a trailing "/", created if missing.
Ref<NSString> NSTemporaryDirectory();

// The user domain's directory of kind `directory` as an absolute path, created if missing: the first result of
// NSSearchPathForDirectoriesInDomains(directory, NSUserDomainMask, true), or "" for a kind outside the container.
std::string userDirectoryPath(NSSearchPathDirectory directory);

// The container directory as a plain text, with nothing created (for messages and for code that creates it itself).
std::string containerDirectoryPath();
// Creates `path` and its missing parents with mode 0700; true when it exists as a directory afterwards.
bool createDirectoryWithParents(const std::string& path);

// --- Operations on path texts ---

// `path` and `component` joined by one "/"; repeated "/" are merged and a trailing "/" dropped (the root stays "/").
// ("/tmp", "x") and ("/tmp/", "/x") give "/tmp/x"; ("", "x") gives "x"; ("/", "x") gives "/x".
std::string stringByAppendingPathComponent(std::string_view path, std::string_view component);
// The last component: "/tmp/scratch.tiff" gives "scratch.tiff", "/tmp/" gives "tmp", "/" gives "/", "" gives "".
std::string lastPathComponent(std::string_view path);
// The path without its last component: "/tmp/a" and "/tmp/a/" give "/tmp", "/tmp" gives "/", "a" gives "".
std::string stringByDeletingLastPathComponent(std::string_view path);
// The extension of the last component only: the text after its last "." ("" when it has none, or when its only "."
// begins the name, as in ".profile"). "/a.b/c" gives "", "x.tar.gz" gives "gz".
std::string pathExtension(std::string_view path);
// The path without the last component's extension and its "."; a path without one comes back without its trailing
// "/". "/tmp/scratch.tiff" gives "/tmp/scratch", "/a.b/c" gives "/a.b/c".
std::string stringByDeletingPathExtension(std::string_view path);
// The path with "." and `extension` added to its last component: ("/tmp/x/", "png") gives "/tmp/x.png". An empty path
// or the root has no component to extend and comes back unchanged; so does an `extension` holding "/".
std::string stringByAppendingPathExtension(std::string_view path, std::string_view extension);
// "~" and a leading "~/" stand for NSHomeDirectory(); other texts (including "~user") come back unchanged.
std::string stringByExpandingTildeInPath(std::string_view path);
// Whether the path begins with "/" (or with "~", which expands to an absolute path).
bool isAbsolutePath(std::string_view path);
// The components: "/" first for an absolute path, then every non-empty segment.
std::vector<std::string> pathComponents(std::string_view path);
