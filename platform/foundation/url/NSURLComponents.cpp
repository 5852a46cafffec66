/*
 * Keeps a URL's parts separately, each stored percent-encoded. componentsWithString validates the
 * whole text through NSURL before splitting it. The plain setters encode their input with the
 * allowed set of that part, the percent-encoded setters throw NSInvalidArgumentException for text
 * outside that set, and the getters decode. string() joins the parts back together and gives
 * nothing for combinations that would read back as different parts; URL() parses that text once
 * more.
 */
#include "platform/foundation/url/NSURLComponents.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/url/internal/PercentEncoding.h"

#include <functional>

CR_DEFINE_CLASS(NSURLComponents, Object)

namespace {

using detail::isUnreservedURLCharacter;

bool isSubDelimiter(unsigned char c) {
  return std::string_view("!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isUserCharacter(unsigned char c) {
  return isUnreservedURLCharacter(c) || isSubDelimiter(c);
}

// The same set as the user set: unreserved characters and sub-delimiters. "[" and "]" are not in
// it, so they are encoded unless the host passes isIPLiteral.
bool isHostCharacter(unsigned char c) {
  return isUnreservedURLCharacter(c) || isSubDelimiter(c);
}

// ";" is left out, as the platform's path set leaves it out: old URL parsers read it as the start of parameters.
bool isPathCharacter(unsigned char c) {
  return isUnreservedURLCharacter(c) ||
         std::string_view("!$&'()*+,=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isQueryCharacter(unsigned char c) {
  // The query set adds ":", "@", "/" and "?" to the sub-delimiters. It is used for fragments as
  // well.
  return isUnreservedURLCharacter(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/' || c == '?';
}

bool isIPLiteralCharacter(unsigned char c) {
  return isUnreservedURLCharacter(c) || isSubDelimiter(c) || c == ':';
}

bool isIPLiteral(std::string_view host) {
  // The whole host must be bracketed, as in "[::1]". A bracketed host is stored as given, without
  // encoding; "[]" passes with nothing inside.
  if (host.size() < 2 || host.front() != '[' || host.back() != ']')
    return false;
  for (unsigned char c : host.substr(1, host.size() - 2))
    if (!isIPLiteralCharacter(c))
      return false;
  return true;
}

bool isValidScheme(std::string_view scheme) {
  // The first character must be a letter, so "2x" is refused, while "svn+ssh" and "a.b-c" pass.
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front())))
    return false;
  for (unsigned char c : scheme)
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
      return false;
  return true;
}

[[noreturn]] void raiseInvalid(std::string_view method, std::string_view what) {
  // The message names the method and the refused text, for example "-[NSURLComponents setScheme:]:
  // invalid characters in 1http".
  throw Exception(NSInvalidArgumentException, Format("-[NSURLComponents %s]: invalid characters in %s",
                                                     std::string(method).c_str(), std::string(what).c_str()));
}

// An absent part stays absent; a present one, even if empty, is encoded.
std::optional<std::string> encoded(std::optional<std::string_view> text, bool (*allowed)(unsigned char)) {
  if (!text)
    return std::nullopt;
  return detail::percentEncode(*text, allowed);
}

// Valid text is stored exactly as given; anything else throws before the part is changed.
std::optional<std::string> checked(std::optional<std::string_view> text, bool (*allowed)(unsigned char),
                                   std::string_view method) {
  if (!text)
    return std::nullopt;
  if (!detail::isPercentEncodedText(*text, allowed))
    raiseInvalid(method, *text);
  return std::string(*text);
}

std::optional<std::string> decoded(const std::optional<std::string>& text) {
  if (!text)
    return std::nullopt;
  return detail::percentDecode(*text);
}

// A port of decimal digits up to 65535; nothing for anything else.
std::optional<int> parsePort(std::string_view digits) {
  // The bound is checked after every digit, so long digit runs cannot overflow. An empty text
  // would give 0, but the caller passes only non-empty text.
  int port = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return std::nullopt;
    port = port * 10 + (c - '0');
    if (port > 65535)
      return std::nullopt;
  }
  return port;
}

} // namespace

Ref<NSURLComponents> NSURLComponents::componentsWithString(std::string_view text) {
  // NSURL's validation has to pass first. The cuts below then follow the same order as NSURL's
  // split: fragment, query, scheme, authority.
  if (!NSURL::URLWithString(text))
    return nullptr;
  auto components = std::make_shared<NSURLComponents>();
  const std::size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    components->fragment_ = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  const std::size_t question = text.find('?');
  if (question != std::string_view::npos) {
    components->query_ = std::string(text.substr(question + 1));
    text = text.substr(0, question);
  }
  const std::size_t colon = text.find(':');
  if (colon != std::string_view::npos && colon > 0 && colon < text.find('/')) {
    components->scheme_ = std::string(text.substr(0, colon));
    text = text.substr(colon + 1);
  }
  if (text.starts_with("//")) {
    const std::size_t end = text.find('/', 2);
    // The parser has checked the parts' characters; they are kept as written.
    std::string_view authority = text.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
    // The userinfo ends at the last "@", and the user runs to its first ":". A user, even an empty
    // one, is set whenever there is an "@"; a password is set only when a ":" follows the user.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      const std::string_view userInfo = authority.substr(0, at);
      const std::size_t separator = userInfo.find(':');
      components->user_ = std::string(userInfo.substr(0, separator));
      if (separator != std::string_view::npos)
        components->password_ = std::string(userInfo.substr(separator + 1));
      authority = authority.substr(at + 1);
    }
    // The port colon is searched for after the "]" of a bracketed host. The host keeps its
    // brackets as written.
    const std::size_t close = authority.starts_with('[') ? authority.find(']') : 0;
    const std::size_t portColon = authority.find(':', close == std::string_view::npos ? 0 : close);
    components->host_ = std::string(authority.substr(0, portColon));
    if (portColon != std::string_view::npos && portColon + 1 < authority.size()) {
      // A port above 65535 refuses the whole text, although NSURL accepted it. A ":" with nothing
      // after it leaves the port absent.
      components->port_ = parsePort(authority.substr(portColon + 1));
      if (!components->port_)
        return nullptr;
    }
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  }
  components->path_ = std::string(text);
  return components;
}

Ref<NSURLComponents> NSURLComponents::componentsWithURL(const Ref<NSURL>& url) {
  // The URL is read back from its absolute text, so a null URL or an unparsable text gives null.
  return url ? componentsWithString(url->absoluteString()) : nullptr;
}

void NSURLComponents::setScheme(std::optional<std::string_view> scheme) {
  // An invalid scheme throws before scheme_ changes, and an absent scheme clears it.
  if (scheme && !isValidScheme(*scheme))
    raiseInvalid("setScheme:", *scheme);
  scheme_ = scheme ? std::optional<std::string>(*scheme) : std::nullopt;
}

std::optional<std::string> NSURLComponents::user() const {
  return decoded(user_);
}
std::optional<std::string> NSURLComponents::password() const {
  return decoded(password_);
}
std::optional<std::string> NSURLComponents::host() const {
  // A bracketed literal comes back without brackets and without decoding.
  if (host_ && isIPLiteral(*host_))
    return host_->substr(1, host_->size() - 2);
  return decoded(host_);
}
std::string NSURLComponents::path() const {
  return detail::percentDecode(path_);
}
std::optional<std::string> NSURLComponents::query() const {
  return decoded(query_);
}
std::optional<std::string> NSURLComponents::fragment() const {
  return decoded(fragment_);
}

void NSURLComponents::setUser(std::optional<std::string_view> user) {
  user_ = encoded(user, isUserCharacter);
}
void NSURLComponents::setPassword(std::optional<std::string_view> password) {
  password_ = encoded(password, isUserCharacter);
}
void NSURLComponents::setHost(std::optional<std::string_view> host) {
  host_ = host && isIPLiteral(*host) ? std::optional<std::string>(*host) : encoded(host, isHostCharacter);
}
void NSURLComponents::setPort(std::optional<int> port) {
  // A negative port throws and leaves port_ unchanged.
  if (port && *port < 0)
    throw Exception(NSInvalidArgumentException, "-[NSURLComponents setPort:]: port must be non-negative");
  port_ = port;
}
void NSURLComponents::setPath(std::string_view path) {
  path_ = detail::percentEncode(path, isPathCharacter);
}
void NSURLComponents::setQuery(std::optional<std::string_view> query) {
  query_ = encoded(query, isQueryCharacter);
}
void NSURLComponents::setFragment(std::optional<std::string_view> fragment) {
  fragment_ = encoded(fragment, isQueryCharacter);
}

void NSURLComponents::setPercentEncodedUser(std::optional<std::string_view> user) {
  user_ = checked(user, isUserCharacter, "setPercentEncodedUser:");
}
void NSURLComponents::setPercentEncodedPassword(std::optional<std::string_view> password) {
  password_ = checked(password, isUserCharacter, "setPercentEncodedPassword:");
}
void NSURLComponents::setPercentEncodedHost(std::optional<std::string_view> host) {
  host_ = host && isIPLiteral(*host) ? std::optional<std::string>(*host)
                                     : checked(host, isHostCharacter, "setPercentEncodedHost:");
}
void NSURLComponents::setPercentEncodedPath(std::string_view path) {
  // checked gives nothing only for absent text, and the path is always present, so the dereference
  // always has a value.
  path_ = *checked(path, isPathCharacter, "setPercentEncodedPath:");
}
void NSURLComponents::setPercentEncodedQuery(std::optional<std::string_view> query) {
  query_ = checked(query, isQueryCharacter, "setPercentEncodedQuery:");
}
void NSURLComponents::setPercentEncodedFragment(std::optional<std::string_view> fragment) {
  fragment_ = checked(fragment, isQueryCharacter, "setPercentEncodedFragment:");
}

std::optional<std::string> NSURLComponents::string() const {
  // With an authority, the path must be empty or begin with "/". Without one, a path starting with
  // "//" would read back as an authority, so string() gives nothing.
  if (hasAuthority()) {
    if (!path_.empty() && path_.front() != '/')
      return std::nullopt;
  } else {
    if (path_.starts_with("//"))
      return std::nullopt;
    // Without scheme and authority, "a:b" would read back as the scheme "a".
    if (!scheme_ && path_.substr(0, path_.find('/')).find(':') != std::string::npos)
      return std::nullopt;
  }
  std::string text;
  if (scheme_)
    text += *scheme_ + ":";
  if (hasAuthority()) {
    text += "//";
    // A user or a password on its own is enough to write the userinfo; a password alone gives
    // ":pw@" before the host.
    if (user_ || password_) {
      text += user_.value_or("");
      if (password_)
        text += ":" + *password_;
      text += "@";
    }
    text += host_.value_or("");
    if (port_)
      text += ":" + std::to_string(*port_);
  }
  text += path_;
  if (query_)
    text += "?" + *query_;
  if (fragment_)
    text += "#" + *fragment_;
  return text;
}

Ref<NSURL> NSURLComponents::URL() const {
  const std::optional<std::string> text = string();
  // The joined text goes through full validation again, so parts that join into an invalid URL
  // give null.
  return text ? NSURL::URLWithString(*text) : nullptr;
}

bool NSURLComponents::isEqual(const Object* other) const {
  const auto* that = dynamic_cast<const NSURLComponents*>(other);
  // The stored encoded forms are compared, not the decoded values.
  return that && scheme_ == that->scheme_ && user_ == that->user_ && password_ == that->password_ &&
         host_ == that->host_ && port_ == that->port_ && path_ == that->path_ && query_ == that->query_ &&
         fragment_ == that->fragment_;
}

std::size_t NSURLComponents::hash() const {
  // Only the path, the host and the scheme are hashed. Objects that isEqual holds equal agree on
  // all three, so they hash alike.
  return std::hash<std::string>()(path_) ^ std::hash<std::string>()(host_.value_or("")) ^
         std::hash<std::string>()(scheme_.value_or(""));
}

std::string NSURLComponents::description() const {
  auto part = [](const std::optional<std::string>& value) { return value ? *value : std::string("(null)"); };
  // The scheme is shown as stored, the path and the other parts decoded, and each absent part as
  // "(null)".
  return Format("<NSURLComponents %p> {scheme = %s, user = %s, password = %s, host = %s, port = %s, path = %s, "
                "query = %s, fragment = %s}",
                static_cast<const void*>(this), part(scheme_).c_str(), part(user()).c_str(), part(password()).c_str(),
                part(host()).c_str(), port_ ? std::to_string(*port_).c_str() : "(null)", path().c_str(),
                part(query()).c_str(), part(fragment()).c_str());
}
