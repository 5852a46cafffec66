/*
 * Represents a file location as a base-directory number plus a relative path that always starts
 * with "/", and converts it into an absolute path, a file URL, or a custom-scheme URL whose host
 * names the base directory. Every factory goes through pathWithBaseDirectory and the constructor,
 * so each instance keeps the leading-slash rule. The process-wide bidirectional table from
 * baseDirectoryToName maps numbers to names when relative URLs are built, and names back to
 * numbers when they are parsed. Archiving writes only the relative URL, and decoding rebuilds the
 * path through pathWithRelativeURL, so both directions share one format.
 */
#include "CRKit/data/CRPath.h"

#include "CRKit/data/NSFileManager+CRKit.h"
#include "CRKit/errors/CRNullability.h"
#include "platform/foundation/bundles/NSBundle.h"
#include "platform/foundation/bundles/NSPathUtilities.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/url/NSURLComponents.h"
#include "platform/foundation/values/NSUUID.h"

// Registers CRPath with secure-coding support, which pairs with encodeWithCoder and initWithCoder
// below.
CR_DEFINE_CLASS_WITH(CRPath, Object, [](ClassInfo& c) { addSecureCoding<CRPath>(c); })

namespace {

// The name of `baseDirectory`, or nullptr for a value outside the table.
Ref<NSString> nameOfBaseDirectory(CRPathBaseDirectory baseDirectory) {
  // The table holds names as objects, so a missing key and a failed cast both give nullptr;
  // relativeURL then leaves the host unset.
  return std::dynamic_pointer_cast<NSString>(
      CRPath::baseDirectoryToName().objectForKeyedSubscript(NSNumber::numberWithUnsignedInteger(baseDirectory)));
}

} // namespace

// The relative path is normalized here, so "a/b" and "/a/b" build equal paths, which isEqual and
// hash rely on.
CRPath::CRPath(CRPathBaseDirectory baseDirectory, std::string_view relativePath)
    : baseDirectory_(baseDirectory), relativePath_(absolutePathWithPath(relativePath)) {}

Ref<CRPath> CRPath::pathWithBaseDirectory(CRPathBaseDirectory baseDirectory, std::string_view relativePath) {
  return std::make_shared<CRPath>(baseDirectory, relativePath);
}

Ref<CRPath> CRPath::pathWithPath(std::string_view path) {
  return pathWithBaseDirectory(CRPathBaseDirectoryNone, path);
}

// Any base directory is dropped: a file URL for "/tmp/x" gives base none with relative path
// "/tmp/x".
Ref<CRPath> CRPath::pathWithFileURL(const Ref<NSURL>& url) {
  if (!url || !url->isFileURL())
    return nullptr;
  const std::string path = url->path();
  if (path.empty())
    return nullptr;
  return pathWithPath(path);
}

// Reverses relativeURL: the host is looked up in the name table to recover the base-directory
// number, and the URL path becomes the relative path. For example, host "temp" with path "/x.png"
// gives base 1 and relative path "/x.png". An empty host or path is rejected before the lookup.
Ref<CRPath> CRPath::pathWithRelativeURL(const Ref<NSURL>& url) {
  // The components keep the scheme as written, where NSURL answers it in lower case.
  Ref<NSURLComponents> components = NSURLComponents::componentsWithURL(url);
  if (!components || components->scheme() != CRPathURLScheme)
    return nullptr;
  const std::optional<std::string> host = components->host();
  const std::string path = components->path();
  if (!host || host->empty() || path.empty())
    return nullptr;
  auto baseDirectory = std::dynamic_pointer_cast<NSNumber>(baseDirectoryToName().keyForObject(Str(*host)));
  if (!baseDirectory)
    return nullptr;
  return pathWithBaseDirectory(baseDirectory->unsignedIntegerValue(), path);
}

// Each call gets a fresh UUID, so two temporary paths with the same extension differ; an empty
// extension still leaves a trailing ".".
Ref<CRPath> CRPath::temporaryPathWithExtension(std::string_view extension) {
  return pathWithBaseDirectory(CRPathBaseDirectoryTemp,
                               "/" + NSUUID::UUID()->UUIDString() + "." + std::string(extension));
}

// Example: "docs/a.txt" becomes "/docs/a.txt", and an empty string becomes "/".
std::string CRPath::absolutePathWithPath(std::string_view path) {
  if (path.starts_with('/'))
    return std::string(path);
  return "/" + std::string(path);
}

const CRBidirectionalMap& CRPath::baseDirectoryToName() {
  // Never destroyed: paths may still be converted by code that runs at exit.
  static const Ref<CRBidirectionalMap>* const map = [] {
    auto names = CRBidirectionalMap::mapWithDictionary(NSDictionary::dictionaryWithObjectsAndKeys({
        {NSNumber::numberWithUnsignedInteger(CRPathBaseDirectoryNone), Str("none")},
        {NSNumber::numberWithUnsignedInteger(CRPathBaseDirectoryTemp), Str("temp")},
        {NSNumber::numberWithUnsignedInteger(CRPathBaseDirectoryDocuments), Str("documents")},
        {NSNumber::numberWithUnsignedInteger(CRPathBaseDirectoryMainBundle), Str("mainbundle")},
        {NSNumber::numberWithUnsignedInteger(CRPathBaseDirectoryCaches), Str("caches")},
        {NSNumber::numberWithUnsignedInteger(CRPathBaseDirectoryApplicationSupport), Str("applicationsupport")},
        {NSNumber::numberWithUnsignedInteger(CRPathBaseDirectoryLibrary), Str("library")},
    }));
    return new Ref<CRBidirectionalMap>(std::move(names));
  }();
  return **map;
}

// Each named base is resolved on every call rather than cached, so the result follows whatever the
// directory helpers return at that moment; none and unknown values fall through to the empty
// string.
Ref<NSString> CRPath::baseDirectoryPath() const {
  switch (baseDirectory_) {
  case CRPathBaseDirectoryTemp:
    return NSTemporaryDirectory();
  case CRPathBaseDirectoryDocuments:
    return cr_documentsDirectory();
  case CRPathBaseDirectoryMainBundle:
    return NSBundle::mainBundle()->bundlePath();
  case CRPathBaseDirectoryCaches:
    return cr_cachesDirectory();
  case CRPathBaseDirectoryApplicationSupport:
    return cr_applicationSupportDirectory();
  case CRPathBaseDirectoryLibrary:
    return cr_libraryDirectory();
  default:
    return Str("");
  }
}

Ref<NSString> CRPath::path() const {
  return Str(stringByAppendingPathComponent(baseDirectoryPath()->string(), relativePath_));
}

Ref<NSURL> CRPath::url() const {
  return NSURL::fileURLWithPath(path()->string());
}

// Building through components lets NSURLComponents percent-encode the path. When the base has no
// name the host stays unset, and the resulting URL fails the host check in pathWithRelativeURL.
Ref<NSURL> CRPath::relativeURL() const {
  NSURLComponents components;
  components.setScheme(CRPathURLScheme);
  if (Ref<NSString> name = nameOfBaseDirectory(baseDirectory_))
    components.setHost(name->string());
  components.setPath(relativePath_);
  return cr_nonnull(components.URL());
}

// Both appenders keep the base directory and change only the relative path, and the result passes
// through the constructor again, so the leading slash is kept.
Ref<CRPath> CRPath::pathByAppendingPathComponent(std::string_view component) const {
  return pathWithBaseDirectory(baseDirectory_, stringByAppendingPathComponent(relativePath_, component));
}

Ref<CRPath> CRPath::pathByAppendingPathExtension(std::string_view extension) const {
  return pathWithBaseDirectory(baseDirectory_, stringByAppendingPathExtension(relativePath_, extension));
}

// Only the relative URL is stored; a base without a name encodes a URL with no host, which
// initWithCoder then rejects.
void CRPath::encodeWithCoder(NSCoder& coder) const {
  coder.encodeObject(relativeURL(), CRPathRelativeURLKey);
}

// A coder error from decoding the URL is returned as it stands. Otherwise an absent or unparseable
// URL records a read-corrupt error on the coder, and the nullptr path is still returned.
Id CRPath::initWithCoder(NSCoder& coder) {
  auto url =
      std::dynamic_pointer_cast<NSURL>(coder.decodeObjectOfClass(NSURL::staticClassInfo(), CRPathRelativeURLKey));
  if (coder.error())
    return nullptr;
  Ref<CRPath> path = pathWithRelativeURL(url);
  if (!path)
    coder.failWithError(NSCoder::readCorruptError(url ? "the relative URL of a path describes no path"
                                                      : "a path without its relative URL"));
  return path;
}

// Compares the stored relative text, so no normalization beyond the leading slash applies:
// "/a/../b" and "/b" differ.
bool CRPath::isEqual(const Object* other) const {
  const auto* that = dynamic_cast<const CRPath*>(other);
  return that && that->baseDirectory_ == baseDirectory_ && that->relativePath_ == relativePath_;
}

// Combines the same two fields that isEqual compares, so equal paths hash equally.
std::size_t CRPath::hash() const {
  return static_cast<std::size_t>(baseDirectory_) ^ NSString(relativePath_).hash();
}

// Shows the absolute path from path(), which resolves the base directory at call time, rather than
// the stored relative path.
std::string CRPath::description() const {
  return Format("<%@: %p, path: %@>", Str(className()), static_cast<const void*>(this), path());
}
