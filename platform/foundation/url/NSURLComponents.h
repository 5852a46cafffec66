// NSURLComponents: builds a URL from its parts, percent-encoding each part by the rules of its place in the URL, and
// takes a URL apart again, as the platform's URL-components type does.
//
//   auto components = NSURLComponents::components();
//   components->setScheme("com.example.path");
//   components->setHost("documents");
//   components->setPath("/My Files/50% off #1?.txt");
//   components->string();   // "com.example.path://documents/My%20Files/50%25%20off%20%231%3F.txt"
//   components->URL()->path();                                   // "/My Files/50% off #1?.txt"
//   NSURLComponents::componentsWithString("https://a.b/c?q=1")->query();   // "q=1"
//
// Each part is kept percent-encoded. The plain setters (`setPath`, `setHost`, ...) encode every character their part
// cannot hold as it stands, and every "%", so that the plain getters give back exactly the text set:
//   user, password  unreserved and "!$&'()*+,;="
//   host            unreserved and "!$&'()*+,;=" (an IP literal in brackets is kept as given)
//   path            unreserved and "!$&'()*+,=:@/"  (";", "?", "#", "%" and spaces are encoded)
//   query, fragment unreserved and "!$&'()*+,;=:@/?"
// The `setPercentEncoded...` setters take already-encoded text and raise NSInvalidArgumentException for a character
// the part cannot hold or a "%" not followed by two hexadecimal digits; `setScheme` raises it for a scheme that is
// not a letter followed by letters, digits, "+", "-" or ".", and `setPort` for a negative port. These are
// programming errors of the caller.
//
// `string` and `URL` give nothing when the parts cannot form a URL: a path that does not begin with "/" next to an
// authority (user, password, host or port), a path beginning with "//" without one, or, without scheme and
// authority, a first path segment holding ":". The scheme is kept as set (no change of case).
//
// A components object is a mutable value: one thread at a time.
#pragma once

#include "platform/foundation/url/NSURL.h"

#include <optional>
#include <string>
#include <string_view>

class NSURLComponents : public Object {
  CR_OBJECT_CLASS(NSURLComponents, Object)

public:
  NSURLComponents() = default;
  static Ref<NSURLComponents> components() { return std::make_shared<NSURLComponents>(); }
  // The parts of a valid URL text; nullptr for a text that NSURL::URLWithString refuses.
  static Ref<NSURLComponents> componentsWithString(std::string_view text);
  // The parts of `url`; nullptr for an absent URL.
  static Ref<NSURLComponents> componentsWithURL(const Ref<NSURL>& url);

  const std::optional<std::string>& scheme() const { return scheme_; }
  void setScheme(std::optional<std::string_view> scheme);

  // Decoded parts; absent when the URL has no such part. The path is never absent (empty when there is none).
  std::optional<std::string> user() const;
  std::optional<std::string> password() const;
  std::optional<std::string> host() const;
  const std::optional<int>& port() const { return port_; }
  std::string path() const;
  std::optional<std::string> query() const;
  std::optional<std::string> fragment() const;

  void setUser(std::optional<std::string_view> user);
  void setPassword(std::optional<std::string_view> password);
  void setHost(std::optional<std::string_view> host);
  void setPort(std::optional<int> port);
  void setPath(std::string_view path);
  void setQuery(std::optional<std::string_view> query);
  void setFragment(std::optional<std::string_view> fragment);

  const std::optional<std::string>& percentEncodedUser() const { return user_; }
  const std::optional<std::string>& percentEncodedPassword() const { return password_; }
  const std::optional<std::string>& percentEncodedHost() const { return host_; }
  const std::string& percentEncodedPath() const { return path_; }
  const std::optional<std::string>& percentEncodedQuery() const { return query_; }
  const std::optional<std::string>& percentEncodedFragment() const { return fragment_; }

  void setPercentEncodedUser(std::optional<std::string_view> user);
  void setPercentEncodedPassword(std::optional<std::string_view> password);
  void setPercentEncodedHost(std::optional<std::string_view> host);
  void setPercentEncodedPath(std::string_view path);
  void setPercentEncodedQuery(std::optional<std::string_view> query);
  void setPercentEncodedFragment(std::optional<std::string_view> fragment);

  // The URL text of the parts, or nothing when they cannot form one (see above).
  std::optional<std::string> string() const;
  // The URL of `string`, or nullptr.
  Ref<NSURL> URL() const;

  bool isEqual(const Object* other) const override;
  std::size_t hash() const override;
  std::string description() const override;

private:
  bool hasAuthority() const { return user_ || password_ || host_ || port_; }

  std::optional<std::string> scheme_;
  std::optional<std::string> user_;
  std::optional<std::string> password_;
  std::optional<std::string> host_;
  std::optional<int> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};
