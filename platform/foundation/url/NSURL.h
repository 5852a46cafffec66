// NSURL: an immutable URL, parsed and checked against RFC 3986 (uriparser), as the platform's URL type.
//
// File URLs are made from file-system paths; other URLs from their text. A URL is equal to another, and hashes
// alike, when their absolute texts are the same; its description is its absolute text.
//
//   auto url = NSURL::fileURLWithPath("/tmp/before 1.jpg");
//   url->absoluteString();     // "file:///tmp/before%201.jpg"
//   url->path();               // "/tmp/before 1.jpg"
//   NSURL::URLWithString("http://example.com/a b");  // nullptr: not a valid URL text
//
// Security-scoped access (the platform's sandbox grant for files handed to the process) is decided by one
// process-wide policy that the embedding layer installs with `setSecurityScopePolicy`; without a policy every
// request is declined, as the phone declines a URL outside any granted scope.
//
// Archiving (NSKeyedArchiver.h) stores a URL as the platform does: "NS.base", the base URL (always absent here, as
// URLs are resolved when they are made), and "NS.relative", the URL's text. Unarchiving resolves the text against the
// base when there is one; a text that is no valid URL, or a base that is no URL, fails the decoding.
//
// URLs are immutable and safe to share between threads; the policy hook is thread-safe. The operations that make
// file URLs (`fileURLWithPath`, `URLByAppendingPathComponent` on a file URL) look at the file system to mark an
// existing directory with a trailing slash, as the platform does.
#pragma once

#include "platform/foundation/runtime/Object.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class NSCoder;

class NSURL : public Object {
  CR_OBJECT_CLASS(NSURL, Object)

public:
  // A file URL for `path`; a relative path is taken relative to the current directory. A path that ends in "/" or
  // names an existing directory gives a directory URL (trailing slash).
  static Ref<NSURL> fileURLWithPath(std::string_view path);
  static Ref<NSURL> fileURLWithPath(std::string_view path, bool isDirectory);
  // nullptr for an empty or invalid text (spaces, stray "%", characters that RFC 3986 does not allow).
  static Ref<NSURL> URLWithString(std::string_view text);
  // `text` resolved against `base` (RFC 3986 reference resolution); nullptr when either is invalid.
  static Ref<NSURL> URLWithStringRelativeToURL(std::string_view text, const Ref<NSURL>& base);

  const std::string& absoluteString() const { return text_; }
  // Lower-case scheme ("file", "https"), empty for a relative reference.
  std::string scheme() const;
  // The host without brackets or port; empty when the URL has none.
  std::string host() const;
  std::optional<int> port() const;
  // The percent-decoded path, without the trailing slash of a directory ("/" stays "/").
  std::string path() const;
  // The path as it stands in the text (still percent-encoded, trailing slash kept).
  const std::string& percentEncodedPath() const { return path_; }
  // The query and fragment texts without "?" / "#"; absent when the URL has none.
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool isFileURL() const;
  bool hasDirectoryPath() const { return !path_.empty() && path_.back() == '/'; }
  // The decoded path's components: "/" first for an absolute path, then each non-empty segment.
  std::vector<std::string> pathComponents() const;
  // The decoded last component ("/" for the root, "" for an empty path).
  std::string lastPathComponent() const;
  // The text after the last component's last "." ("" when there is none, or when the only "." leads the name).
  std::string pathExtension() const;

  // The component is percent-encoded as needed and may hold "/". Query and fragment are kept.
  Ref<NSURL> URLByAppendingPathComponent(std::string_view component) const;
  Ref<NSURL> URLByAppendingPathComponent(std::string_view component, bool isDirectory) const;
  // The parent directory ("/a/b" and "/a/b/" give "/a/"); the root stays the root.
  Ref<NSURL> URLByDeletingLastPathComponent() const;
  Ref<NSURL> URLByAppendingPathExtension(std::string_view extension) const;
  Ref<NSURL> URLByDeletingPathExtension() const;

  // Asks the process-wide policy for access; false (declined) when no policy is installed. A granted access
  // must be balanced by `stopAccessingSecurityScopedResource`.
  bool startAccessingSecurityScopedResource() const;
  void stopAccessingSecurityScopedResource() const;
  // Installs the policy (an empty `start` removes it). `stop` is told of every ended access.
  static void setSecurityScopePolicy(std::function<bool(const NSURL&)> start,
                                     std::function<void(const NSURL&)> stop = {});

  // Keyed archiving, with secure coding.
  void encodeWithCoder(NSCoder& coder) const;
  static Id initWithCoder(NSCoder& coder);

  bool isEqual(const Object* other) const override;
  std::size_t hash() const override { return std::hash<std::string>()(text_); }
  std::string description() const override { return text_; }

  // Use the factories; public for std::make_shared.
  struct Parts {
    std::string scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
  };
  explicit NSURL(Parts parts);

private:
  static Ref<NSURL> withPath(const NSURL& from, std::string path);

  std::string text_;
  std::string scheme_;
  std::optional<std::string> authority_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};
