// CRPath: names a file by a base directory (one of the application's well-known directories, or none) and a path
// relative to it, so that a stored path stays valid when the application's container moves, as it does between
// installations and system updates.
//
//   auto path = CRPath::pathWithBaseDirectory(CRPathBaseDirectoryDocuments, "Projects/a.json");
//   path->relativePath()->string();          // "/Projects/a.json"
//   path->path()->string();                  // "<container>/Documents/Projects/a.json"
//   path->relativeURL()->absoluteString();   // "com.corvane.path://documents/Projects/a.json"
//   CRPath::pathWithRelativeURL(path->relativeURL())->isEqual(path.get());   // true
//
// The relative URL is the path's text and stored form: scheme "com.corvane.path" (compared case-sensitively), the
// base directory's name as host, the relative path as URL path, percent-encoded part by part, so that any relative
// path (spaces, "%", "#", "?", non-ASCII text) reads back unchanged. ".." and "." are kept as given: a path is a
// name, not a resolved location.
//
// Archiving (NSKeyedArchiver.h, secure coding) stores the relative URL under "relativeURL"; unarchiving reads it back
// through `pathWithRelativeURL`, so an archive without that URL, or with one that describes no path, decodes to no
// object and the coder's error.
//
// Contract: a path is an immutable value, safe to share between threads. Construction never fails; conversions
// that cannot be made give nullptr. The base-directory table is built once per process; the directories come from
// NSFileManager+CRKit.h (temp: NSTemporaryDirectory(); mainbundle: the main bundle's directory; none and any value
// outside the table: no directory, so `path` is the relative path itself).
#pragma once

#include "CRKit/collections/CRBidirectionalMap.h"
#include "platform/foundation/archiving/NSCoder.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/url/NSURL.h"

#include <cstdint>
#include <string>
#include <string_view>

using CRPathBaseDirectory = std::uint64_t;

inline constexpr CRPathBaseDirectory CRPathBaseDirectoryNone = 0;
inline constexpr CRPathBaseDirectory CRPathBaseDirectoryTemp = 1;
inline constexpr CRPathBaseDirectory CRPathBaseDirectoryDocuments = 2;
inline constexpr CRPathBaseDirectory CRPathBaseDirectoryMainBundle = 3;
inline constexpr CRPathBaseDirectory CRPathBaseDirectoryCaches = 4;
inline constexpr CRPathBaseDirectory CRPathBaseDirectoryApplicationSupport = 5;
inline constexpr CRPathBaseDirectory CRPathBaseDirectoryLibrary = 6;

// The scheme of relative URLs and the key of the archived form.
inline constexpr const char* CRPathURLScheme = "com.corvane.path";
inline constexpr const char* CRPathRelativeURLKey = "relativeURL";

class CRPath : public Object {
  CR_OBJECT_CLASS(CRPath, Object)

public:
  // `relativePath` gets a leading "/" when it has none.
  CRPath(CRPathBaseDirectory baseDirectory, std::string_view relativePath);

  static Ref<CRPath> pathWithBaseDirectory(CRPathBaseDirectory baseDirectory, std::string_view relativePath);
  // Base none, `path` as the relative path.
  static Ref<CRPath> pathWithPath(std::string_view path);
  // Base none with the URL's path; nullptr for an absent URL, one that is not a file URL, or one without a path.
  static Ref<CRPath> pathWithFileURL(const Ref<NSURL>& url);
  // The path that a relative URL describes; nullptr for another scheme (compared case-sensitively), a URL without
  // host or path, or a host that names no base directory.
  static Ref<CRPath> pathWithRelativeURL(const Ref<NSURL>& url);
  // Base temp, relative path "/" + a new random UUID (upper case) + "." + `extension`.
  static Ref<CRPath> temporaryPathWithExtension(std::string_view extension);
  // `path` with a leading "/" ensured (one that has it is returned unchanged).
  static std::string absolutePathWithPath(std::string_view path);
  // The process-wide table from base directory (NSNumber) to its name (NSString), built once. Read-only by contract.
  static const CRBidirectionalMap& baseDirectoryToName();

  CRPathBaseDirectory baseDirectory() const { return baseDirectory_; }
  // Always begins with "/".
  Ref<NSString> relativePath() const { return Str(relativePath_); }
  // The base directory's path; empty for none and for values outside the table.
  Ref<NSString> baseDirectoryPath() const;
  // The base directory path joined with the relative path as a path component (one "/" between them).
  Ref<NSString> path() const;
  // A file URL of `path`.
  Ref<NSURL> url() const;
  // The relative URL (see above). A base directory outside the table has no name, so the URL has no host and does
  // not read back. When no URL can be formed, the absent-value warning is logged and nullptr returned.
  Ref<NSURL> relativeURL() const;

  Ref<CRPath> pathByAppendingPathComponent(std::string_view component) const;
  Ref<CRPath> pathByAppendingPathExtension(std::string_view extension) const;

  void encodeWithCoder(NSCoder& coder) const;
  static Id initWithCoder(NSCoder& coder);

  // Equal to another CRPath with the same base directory and relative path.
  bool isEqual(const Object* other) const override;
  std::size_t hash() const override;
  // "<CRPath: 0x..., path: <path>>".
  std::string description() const override;

private:
  CRPathBaseDirectory baseDirectory_;
  std::string relativePath_;
};
