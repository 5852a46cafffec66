#include "platform/foundation/url/NSURL.h"
#include "platform/foundation/runtime/Format.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(NSURLTest, FileURLsEncodeThePathAndDecodeItBack) {
  struct Case {
    const char* path;
    const char* absolute;
    const char* decoded;
  };
  const Case cases[] = {
      {"/tmp/before 1.jpg", "file:///tmp/before%201.jpg", "/tmp/before 1.jpg"},
      {"/tmp/a;b#c?d%e", "file:///tmp/a%3Bb%23c%3Fd%25e", "/tmp/a;b#c?d%e"},
      {"/tmp/\xC3\xBC-x", "file:///tmp/%C3%BC-x", "/tmp/\xC3\xBC-x"},
      {"/tmp/keep!$&'()*+,=:@~_.-", "file:///tmp/keep!$&'()*+,=:@~_.-", "/tmp/keep!$&'()*+,=:@~_.-"},
      {"/no/such/dir/", "file:///no/such/dir/", "/no/such/dir"},
      {"/", "file:///", "/"},
  };
  for (const Case& c : cases) {
    auto url = NSURL::fileURLWithPath(c.path);
    EXPECT_EQ(url->absoluteString(), c.absolute) << c.path;
    EXPECT_EQ(url->path(), c.decoded) << c.path;
    EXPECT_TRUE(url->isFileURL());
    EXPECT_EQ(url->host(), "");
    // The text we make must be one that parsing accepts as the same URL.
    auto reparsed = NSURL::URLWithString(url->absoluteString());
    ASSERT_TRUE(reparsed) << c.absolute;
    EXPECT_TRUE(reparsed->isEqual(url.get())) << c.absolute;
    EXPECT_EQ(reparsed->path(), c.decoded);
  }
}

TEST(NSURLTest, FileURLsOfRelativePathsAndDirectories) {
  TemporaryFolder folder("nsurl-test");
  const fs::path dir = folder.path();
  fs::create_directories(dir / "sub dir");
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  auto relative = NSURL::fileURLWithPath("photo.jpg");
  auto existingDirectory = NSURL::fileURLWithPath("sub dir");
  auto appended = NSURL::fileURLWithPath(dir.string())->URLByAppendingPathComponent("sub dir");
  fs::current_path(previous);

  EXPECT_EQ(relative->path(), (dir / "photo.jpg").string());
  EXPECT_FALSE(relative->hasDirectoryPath());
  EXPECT_EQ(existingDirectory->absoluteString(), "file://" + dir.string() + "/sub%20dir/");
  EXPECT_TRUE(appended->isEqual(existingDirectory.get())) << appended->absoluteString();
  EXPECT_EQ(NSURL::fileURLWithPath("/tmp/x", true)->absoluteString(), "file:///tmp/x/");
}

TEST(NSURLTest, URLWithStringRejectsInvalidText) {
  for (const char* text : {"", "http://example.com/a b", "http://h/%zz", "http://h/%4", "http://[::1/x", "a\nb",
                           "http://h/\xC3\xBC", "ht tp://h", "http://h/<x>"}) {
    EXPECT_EQ(NSURL::URLWithString(text), nullptr) << text;
  }
}

TEST(NSURLTest, URLWithStringSplitsTheComponents) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    std::optional<int> port;
    const char* path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    const char* last;
    const char* extension;
  };
  const Case cases[] = {
      {"HTTPS://user:pw@Example.com:8080/p/q.tar.gz?x=1&y=%20#top", "https", "Example.com", 8080, "/p/q.tar.gz",
       "x=1&y=%20", "top", "q.tar.gz", "gz"},
      {"http://[::1]:80/", "http", "::1", 80, "/", std::nullopt, std::nullopt, "/", ""},
      {"http://example.com", "http", "example.com", std::nullopt, "", std::nullopt, std::nullopt, "", ""},
      {"file:///tmp/a%20b/", "file", "", std::nullopt, "/tmp/a b", std::nullopt, std::nullopt, "a b", ""},
      {"com.corvane.path://documents/x/.hidden", "com.corvane.path", "documents", std::nullopt, "/x/.hidden",
       std::nullopt, std::nullopt, ".hidden", ""},
      {"relative/name.txt?", "", "", std::nullopt, "relative/name.txt", "", std::nullopt, "name.txt", "txt"},
      {"mailto:someone@example.com", "mailto", "", std::nullopt, "someone@example.com", std::nullopt, std::nullopt,
       "someone@example.com", "com"},
  };
  for (const Case& c : cases) {
    auto url = NSURL::URLWithString(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(url->absoluteString(), c.text);
    EXPECT_EQ(url->description(), c.text);
    EXPECT_EQ(url->scheme(), c.scheme) << c.text;
    EXPECT_EQ(url->host(), c.host) << c.text;
    EXPECT_EQ(url->port(), c.port) << c.text;
    EXPECT_EQ(url->path(), c.path) << c.text;
    EXPECT_EQ(url->query(), c.query) << c.text;
    EXPECT_EQ(url->fragment(), c.fragment) << c.text;
    EXPECT_EQ(url->lastPathComponent(), c.last) << c.text;
    EXPECT_EQ(url->pathExtension(), c.extension) << c.text;
    EXPECT_EQ(url->isFileURL(), std::string(c.scheme) == "file") << c.text;
  }
}

TEST(NSURLTest, PathOperationsKeepTheRestOfTheURL) {
  struct Case {
    const char* text;
    std::function<Ref<NSURL>(const NSURL&)> op;
    const char* expected;
  };
  const Case cases[] = {
      {"http://h/a/b?q=1#f", [](const NSURL& u) { return u.URLByAppendingPathComponent("c d"); },
       "http://h/a/b/c%20d?q=1#f"},
      {"http://h", [](const NSURL& u) { return u.URLByAppendingPathComponent("x/y"); }, "http://h/x/y"},
      {"http://h/dir/", [](const NSURL& u) { return u.URLByAppendingPathComponent("sub", true); }, "http://h/dir/sub/"},
      {"http://h/a/b?q=1", [](const NSURL& u) { return u.URLByDeletingLastPathComponent(); }, "http://h/a/?q=1"},
      {"file:///a/b/", [](const NSURL& u) { return u.URLByDeletingLastPathComponent(); }, "file:///a/"},
      {"file:///a", [](const NSURL& u) { return u.URLByDeletingLastPathComponent(); }, "file:///"},
      {"file:///", [](const NSURL& u) { return u.URLByDeletingLastPathComponent(); }, "file:///"},
      {"file:///a/b", [](const NSURL& u) { return u.URLByAppendingPathExtension("jpg"); }, "file:///a/b.jpg"},
      {"file:///a/b.tar.gz", [](const NSURL& u) { return u.URLByDeletingPathExtension(); }, "file:///a/b.tar"},
      {"file:///a.d/b", [](const NSURL& u) { return u.URLByDeletingPathExtension(); }, "file:///a.d/b"},
  };
  for (const Case& c : cases) {
    auto url = NSURL::URLWithString(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(c.op(*url)->absoluteString(), c.expected) << c.text;
  }
  EXPECT_EQ(NSURL::URLWithString("file:///a/b%20c/d")->pathComponents(),
            (std::vector<std::string>{"/", "a", "b c", "d"}));
}

TEST(NSURLTest, EqualityHashAndFormat) {
  auto a = NSURL::URLWithString("https://example.com/x");
  auto b = NSURL::URLWithString("https://example.com/x");
  auto c = NSURL::URLWithString("https://example.com/x/");
  EXPECT_TRUE(a->isEqual(b.get()));
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_FALSE(a->isEqual(c.get()));
  EXPECT_FALSE(a->isEqual(nullptr));
  EXPECT_EQ(Format("<%@>", a), "<https://example.com/x>");
  EXPECT_EQ(NSURL::URLWithStringRelativeToURL("../y?z", c)->absoluteString(), "https://example.com/y?z");
  EXPECT_EQ(NSURL::URLWithStringRelativeToURL("a b", c), nullptr);
}

TEST(NSURLTest, SecurityScopedAccessFollowsTheInstalledPolicy) {
  auto inside = NSURL::fileURLWithPath("/granted/a.jpg");
  auto outside = NSURL::fileURLWithPath("/elsewhere/a.jpg");
  EXPECT_FALSE(inside->startAccessingSecurityScopedResource()) << "no policy declines";

  std::atomic<int> stops{0};
  NSURL::setSecurityScopePolicy([](const NSURL& url) { return url.path().starts_with("/granted/"); },
                                [&](const NSURL&) { ++stops; });
  EXPECT_TRUE(inside->startAccessingSecurityScopedResource());
  EXPECT_FALSE(outside->startAccessingSecurityScopedResource());
  inside->stopAccessingSecurityScopedResource();
  EXPECT_EQ(stops.load(), 1);

  NSURL::setSecurityScopePolicy({});
  EXPECT_FALSE(inside->startAccessingSecurityScopedResource());
  inside->stopAccessingSecurityScopedResource();
  EXPECT_EQ(stops.load(), 1);
}

} // namespace
