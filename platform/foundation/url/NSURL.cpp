/*
 * Builds and queries immutable URLs held as five parts: scheme, optional authority,
 * percent-encoded path, optional query and optional fragment. Text from outside is first validated
 * by uriparser and only then split; the constructor joins the parts back into text_, and that text
 * alone drives equality, hashing, description and archiving. The path-editing methods work on the
 * encoded path_ and make a new URL through withPath, which copies the other parts unchanged.
 * Security-scope requests go to one process-wide policy, read and replaced under a mutex.
 */
#include "platform/foundation/url/NSURL.h"

#include "platform/foundation/archiving/NSCoder.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/url/internal/PercentEncoding.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

CR_DEFINE_CLASS_WITH(NSURL, Object, [](ClassInfo& c) { addSecureCoding<NSURL>(c); })

namespace {

// The characters that stand unencoded in a path: unreserved, "!$&'()*+,=:@" and "/" (";" is encoded, as the
// platform's path character set leaves it out).
bool isPathCharacter(unsigned char c) {
  return detail::isUnreservedURLCharacter(c) ||
         std::string_view("!$&'()*+,=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string percentEncodePath(std::string_view text) {
  // Any byte outside isPathCharacter is percent-encoded, so a space becomes "%20" while "/" stays
  // and keeps its role as the segment separator.
  return detail::percentEncode(text, isPathCharacter);
}

using detail::percentDecode;

// An empty text is refused before the parser is called; only the parser's result code is used
// afterwards.
bool isValidURLText(std::string_view text) {
  if (text.empty())
    return false;
  UriUriA uri;
  const char* errorPos = nullptr;
  const int result = uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPos);
  // The parsed members are released at once, whatever the result, because only validation is
  // wanted here.
  uriFreeUriMembersA(&uri);
  return result == URI_SUCCESS;
}

// Splits a text that is known to be a valid RFC 3986 reference.
NSURL::Parts splitValidText(std::string_view text) {
  // The cuts run from the end of the text inward. The fragment is cut first because "#" ends
  // everything, so a "?" inside it stays there. For example, "a?b#c?d" gives the fragment "c?d",
  // the query "b" and the path "a".
  NSURL::Parts parts;
  const std::size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    parts.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  const std::size_t question = text.find('?');
  if (question != std::string_view::npos) {
    parts.query = std::string(text.substr(question + 1));
    text = text.substr(0, question);
  }
  // A scheme is letters, digits, "+-." before the first ":" that comes before any "/".
  const std::size_t colon = text.find(':');
  // When the text has no "/", find gives npos and any colon counts. A leading ":" (colon 0) is not
  // taken as a scheme, and "a/b:c" keeps its colon in the path.
  if (colon != std::string_view::npos && colon < text.find('/') && colon > 0) {
    parts.scheme = std::string(text.substr(0, colon));
    text = text.substr(colon + 1);
  }
  if (text.starts_with("//")) {
    const std::size_t end = text.find('/', 2);
    parts.authority = std::string(text.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  }
  parts.path = std::string(text);
  return parts;
}

bool isDirectoryOnDisk(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, and a failed stat counts as "not a directory".
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string currentDirectory() {
  std::string buffer(256, '\0');
  // The buffer doubles for as long as getcwd reports ERANGE; any other failure falls back to "/".
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE)
      return "/";
    buffer.resize(buffer.size() * 2);
  }
  // Trims the buffer at the NUL that getcwd wrote.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

struct SecurityScopePolicy {
  std::function<bool(const NSURL&)> start;
  std::function<void(const NSURL&)> stop;
};

std::mutex& policyLock() {
  // Allocated and never deleted, so the lock stays usable even during static destruction at exit.
  static auto* lock = new std::mutex();
  return *lock;
}
std::shared_ptr<const SecurityScopePolicy>& policySlot() {
  static auto* slot = new std::shared_ptr<const SecurityScopePolicy>();
  return *slot;
}
// Hands back a copy of the shared pointer, so the caller can run the policy outside the lock. A
// policy replaced in the meantime stays alive until that call ends.
std::shared_ptr<const SecurityScopePolicy> currentPolicy() {
  std::lock_guard guard(policyLock());
  return policySlot();
}

} // namespace

NSURL::NSURL(Parts parts)
    : scheme_(std::move(parts.scheme)), authority_(std::move(parts.authority)), path_(std::move(parts.path)),
      query_(std::move(parts.query)), fragment_(std::move(parts.fragment)) {
  if (!scheme_.empty())
    text_ += scheme_ + ":";
  if (authority_)
    text_ += "//" + *authority_;
  text_ += path_;
  if (query_)
    text_ += "?" + *query_;
  if (fragment_)
    text_ += "#" + *fragment_;
}

Ref<NSURL> NSURL::fileURLWithPath(std::string_view path) {
  // A relative path is joined to the current directory. The directory test takes a trailing slash
  // first and asks the disk only when there is none.
  std::string absolute = path.starts_with('/') ? std::string(path) : currentDirectory() + "/" + std::string(path);
  return fileURLWithPath(absolute, absolute.ends_with('/') || isDirectoryOnDisk(absolute));
}

Ref<NSURL> NSURL::fileURLWithPath(std::string_view path, bool isDirectory) {
  std::string absolute = path.starts_with('/') ? std::string(path) : currentDirectory() + "/" + std::string(path);
  if (isDirectory && !absolute.ends_with('/'))
    absolute += '/';
  return std::make_shared<NSURL>(Parts{"file", std::string(), percentEncodePath(absolute), {}, {}});
}

Ref<NSURL> NSURL::URLWithString(std::string_view text) {
  if (!isValidURLText(text))
    return nullptr;
  // splitValidText relies on the validation above, which is why it does no checks of its own.
  return std::make_shared<NSURL>(splitValidText(text));
}

// A null base falls back to plain parsing of the text.
Ref<NSURL> NSURL::URLWithStringRelativeToURL(std::string_view text, const Ref<NSURL>& base) {
  if (!base)
    return URLWithString(text);
  UriUriA reference, baseUri, resolved;
  const char* errorPos = nullptr;
  const std::string& baseText = base->absoluteString();
  if (uriParseSingleUriExA(&reference, text.data(), text.data() + text.size(), &errorPos) != URI_SUCCESS) {
    uriFreeUriMembersA(&reference);
    return nullptr;
  }
  Ref<NSURL> result;
  // The result is made only when the base's own text parses and the resolution succeeds; otherwise
  // result stays null. baseUri is released below in either case.
  if (uriParseSingleUriExA(&baseUri, baseText.data(), baseText.data() + baseText.size(), &errorPos) == URI_SUCCESS &&
      uriAddBaseUriA(&resolved, &reference, &baseUri) == URI_SUCCESS) {
    int length = 0;
    if (uriToStringCharsRequiredA(&resolved, &length) == URI_SUCCESS) {
      // The first call gives the length without the terminator, so one byte is added for
      // uriToStringA and trimmed off again afterwards.
      std::string out(static_cast<std::size_t>(length) + 1, '\0');
      if (uriToStringA(out.data(), &resolved, length + 1, nullptr) == URI_SUCCESS) {
        out.resize(static_cast<std::size_t>(length));
        // The resolved text is validated and split again, so the new URL keeps only the absolute
        // form and no link to the base.
        result = URLWithString(out);
      }
    }
    uriFreeUriMembersA(&resolved);
  }
  uriFreeUriMembersA(&baseUri);
  uriFreeUriMembersA(&reference);
  return result;
}

std::string NSURL::scheme() const {
  std::string lower = scheme_;
  // Lowercases a copy only. scheme_, and with it text_, keeps the case as written, so "HTTP:" and
  // "http:" URLs are not equal.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

std::string NSURL::host() const {
  if (!authority_)
    return {};
  std::string_view hostPort = *authority_;
  // Any userinfo is dropped up to the last "@".
  const std::size_t at = hostPort.rfind('@');
  if (at != std::string_view::npos)
    hostPort = hostPort.substr(at + 1);
  // A bracketed host is returned without its brackets and without percent-decoding. For example,
  // "u@[::1]:80" gives "::1".
  if (hostPort.starts_with('[')) {
    const std::size_t close = hostPort.find(']');
    return std::string(hostPort.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return percentDecode(hostPort.substr(0, hostPort.find(':')));
}

std::optional<int> NSURL::port() const {
  if (!authority_)
    return std::nullopt;
  std::string_view hostPort = *authority_;
  const std::size_t at = hostPort.rfind('@');
  if (at != std::string_view::npos)
    hostPort = hostPort.substr(at + 1);
  // For a bracketed host the port colon is searched for from the "]" onward, so the colons inside
  // "[::1]" are passed over.
  const std::size_t close = hostPort.starts_with('[') ? hostPort.find(']') : 0;
  const std::size_t colon = hostPort.find(':', close == std::string_view::npos ? 0 : close);
  if (colon == std::string_view::npos || colon + 1 == hostPort.size())
    return std::nullopt;
  int value = 0;
  for (char c : hostPort.substr(colon + 1)) {
    // The loop stops as soon as the value has passed 65535, so a long run of digits cannot
    // overflow the int. "h:65536" ends the loop at 65536 and is then refused by the final check.
    if (!std::isdigit(static_cast<unsigned char>(c)) || value > 65535)
      return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value <= 65535 ? std::optional<int>(value) : std::nullopt;
}

std::string NSURL::path() const {
  std::string decoded = percentDecode(path_);
  // Only one trailing slash is removed, and a path of just "/" keeps it.
  if (decoded.size() > 1 && decoded.back() == '/')
    decoded.pop_back();
  return decoded;
}

bool NSURL::isFileURL() const {
  // Goes through scheme(), so "FILE:" counts as a file URL too.
  return scheme() == "file";
}

// The encoded path_ is split before decoding, so an encoded "%2F" decodes to "/" inside a single
// component. Empty segments are skipped: "/a//b" gives "/", "a" and "b".
std::vector<std::string> NSURL::pathComponents() const {
  std::vector<std::string> components;
  if (path_.starts_with('/'))
    components.emplace_back("/");
  std::string_view rest = path_;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    std::string_view piece = rest.substr(0, slash);
    if (!piece.empty())
      components.push_back(percentDecode(piece));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return components;
}

std::string NSURL::lastPathComponent() const {
  auto components = pathComponents();
  return components.empty() ? std::string() : components.back();
}

std::string NSURL::pathExtension() const {
  const std::string name = lastPathComponent();
  const std::size_t dot = name.rfind('.');
  // A leading dot gives no extension: ".profile" gives "". The root "/" has none either.
  if (dot == std::string::npos || dot == 0 || name == "/")
    return {};
  return name.substr(dot + 1);
}

Ref<NSURL> NSURL::withPath(const NSURL& from, std::string path) {
  return std::make_shared<NSURL>(Parts{from.scheme_, from.authority_, std::move(path), from.query_, from.fragment_});
}

Ref<NSURL> NSURL::URLByAppendingPathComponent(std::string_view component) const {
  // Off the file scheme, only the component's own trailing slash marks a directory. For a file
  // URL, the disk is asked about the decoded joined path.
  if (!isFileURL())
    return URLByAppendingPathComponent(component, component.ends_with('/'));
  std::string joined = path();
  if (!joined.ends_with('/'))
    joined += '/';
  joined += component;
  return URLByAppendingPathComponent(component, component.ends_with('/') || isDirectoryOnDisk(joined));
}

Ref<NSURL> NSURL::URLByAppendingPathComponent(std::string_view component, bool isDirectory) const {
  std::string path = path_;
  if (path.empty() && authority_)
    path = "/";
  if (!path.empty() && !path.ends_with('/'))
    path += '/';
  path += percentEncodePath(component);
  if (isDirectory && !path.ends_with('/'))
    path += '/';
  return withPath(*this, std::move(path));
}

Ref<NSURL> NSURL::URLByDeletingLastPathComponent() const {
  std::string path = path_;
  // Trailing slashes are stripped first, so "/a/b/" is cut like "/a/b" and gives "/a/". The root
  // and an empty path come back unchanged.
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  if (path == "/" || path.empty())
    return withPath(*this, path);
  const std::size_t slash = path.rfind('/');
  // A relative single component leaves the current directory, as "./" does.
  path = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
  return withPath(*this, std::move(path));
}

Ref<NSURL> NSURL::URLByAppendingPathExtension(std::string_view extension) const {
  std::string path = path_;
  // A directory's trailing slash is taken off before the extension is added and put back
  // afterwards: "/a/b/" with "txt" gives "/a/b.txt/".
  const bool directory = path.size() > 1 && path.back() == '/';
  if (directory)
    path.pop_back();
  // An empty path, a path that ends in "/" (the root, for one) and an empty extension all give an
  // unchanged copy.
  if (path.empty() || path.ends_with('/') || extension.empty())
    return withPath(*this, path_);
  path += "." + percentEncodePath(extension);
  if (directory)
    path += '/';
  return withPath(*this, std::move(path));
}

Ref<NSURL> NSURL::URLByDeletingPathExtension() const {
  // The extension is found on the decoded last component, but the cut is made on the encoded
  // path_. For example, "/a/b.tar.gz" gives "/a/b.tar".
  const std::string extension = pathExtension();
  if (extension.empty())
    return withPath(*this, path_);
  std::string path = path_;
  const bool directory = path.size() > 1 && path.back() == '/';
  if (directory)
    path.pop_back();
  const std::size_t dot = path.rfind('.');
  // An encoded "." (%2E) in the name has no counterpart in the text to cut at.
  if (dot == std::string::npos || (path.rfind('/') != std::string::npos && dot < path.rfind('/')))
    return withPath(*this, path_);
  path.resize(dot);
  if (directory)
    path += '/';
  return withPath(*this, std::move(path));
}

bool NSURL::startAccessingSecurityScopedResource() const {
  auto policy = currentPolicy();
  // Declined when no policy is installed or it has no start function.
  return policy && policy->start && policy->start(*this);
}

void NSURL::stopAccessingSecurityScopedResource() const {
  auto policy = currentPolicy();
  if (policy && policy->stop)
    policy->stop(*this);
}

void NSURL::setSecurityScopePolicy(std::function<bool(const NSURL&)> start, std::function<void(const NSURL&)> stop) {
  // An empty start gives a null policy, which removes any installed one; a stop passed with it is
  // dropped. The policy is built before the lock is taken.
  auto policy =
      start ? std::make_shared<const SecurityScopePolicy>(SecurityScopePolicy{std::move(start), std::move(stop)})
            : nullptr;
  std::lock_guard guard(policyLock());
  policySlot() = std::move(policy);
}

bool NSURL::isEqual(const Object* other) const {
  auto* url = dynamic_cast<const NSURL*>(other);
  // Only the absolute texts are compared, so URLs that differ only in encoding or in scheme case
  // are unequal.
  return url && url->text_ == text_;
}

void NSURL::encodeWithCoder(NSCoder& coder) const {
  // The base is always written as null because text_ is already absolute.
  coder.encodeObject(nullptr, "NS.base");
  coder.encodeObject(Str(text_), "NS.relative");
}

Id NSURL::initWithCoder(NSCoder& coder) {
  const Id base = coder.decodeObjectOfClass(NSURL::staticClassInfo(), "NS.base");
  auto relative =
      std::dynamic_pointer_cast<NSString>(coder.decodeObjectOfClass(NSString::staticClassInfo(), "NS.relative"));
  // A decoding error from either key ends the call before the text is looked at.
  if (coder.error())
    return nullptr;
  if (!relative) {
    coder.failWithError(NSCoder::readCorruptError("a URL without its text (NS.relative)"));
    return nullptr;
  }
  // With a base present, the text is resolved against it; otherwise it is parsed on its own.
  // Either way, a null result marks the archive as corrupt.
  Ref<NSURL> url = base ? URLWithStringRelativeToURL(relative->string(), std::dynamic_pointer_cast<NSURL>(base))
                        : URLWithString(relative->string());
  if (!url)
    coder.failWithError(NSCoder::readCorruptError("the text of a URL (NS.relative) is no valid URL"));
  return url;
}
