#include "platform/foundation/url/NSURLComponents.h"

#include "platform/foundation/runtime/Exception.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct PartCase {
  const char* part;
  std::function<void(NSURLComponents&, const std::string&)> set;
  std::function<std::optional<std::string>(const NSURLComponents&)> encoded;
  std::function<std::optional<std::string>(const NSURLComponents&)> decoded;
  std::string plain;
  std::string expectedEncoding;
};

// Each part encodes exactly what it cannot hold, always "%", and gives back the text it was given.
TEST(NSURLComponentsTest, EachPartIsEncodedByItsOwnRules) {
  const PartCase cases[] = {
      {"path", [](NSURLComponents& c, const std::string& t) { c.setPath(t); },
       [](const NSURLComponents& c) { return std::optional(c.percentEncodedPath()); },
       [](const NSURLComponents& c) { return std::optional(c.path()); }, "/a b;c?d#e%f/\xC3\xBC!$&'()*+,=:@~",
       "/a%20b%3Bc%3Fd%23e%25f/%C3%BC!$&'()*+,=:@~"},
      {"query", [](NSURLComponents& c, const std::string& t) { c.setQuery(t); },
       [](const NSURLComponents& c) { return c.percentEncodedQuery(); },
       [](const NSURLComponents& c) { return c.query(); }, "a b&c=d?e#f%/;:@[", "a%20b&c=d?e%23f%25/;:@%5B"},
      {"fragment", [](NSURLComponents& c, const std::string& t) { c.setFragment(t); },
       [](const NSURLComponents& c) { return c.percentEncodedFragment(); },
       [](const NSURLComponents& c) { return c.fragment(); }, "x y#z?/", "x%20y%23z?/"},
      {"host", [](NSURLComponents& c, const std::string& t) { c.setHost(t); },
       [](const NSURLComponents& c) { return c.percentEncodedHost(); },
       [](const NSURLComponents& c) { return c.host(); }, "ex ample/:%", "ex%20ample%2F%3A%25"},
      {"ip literal", [](NSURLComponents& c, const std::string& t) { c.setHost(t); },
       [](const NSURLComponents& c) { return c.percentEncodedHost(); },
       [](const NSURLComponents& c) { return std::optional<std::string>("[" + c.host().value_or("") + "]"); }, "[::1]",
       "[::1]"},
      {"user", [](NSURLComponents& c, const std::string& t) { c.setUser(t); },
       [](const NSURLComponents& c) { return c.percentEncodedUser(); },
       [](const NSURLComponents& c) { return c.user(); }, "us:er@x;y", "us%3Aer%40x;y"},
      {"password", [](NSURLComponents& c, const std::string& t) { c.setPassword(t); },
       [](const NSURLComponents& c) { return c.percentEncodedPassword(); },
       [](const NSURLComponents& c) { return c.password(); }, "p@ss:w/d", "p%40ss%3Aw%2Fd"},
  };
  for (const PartCase& c : cases) {
    NSURLComponents components;
    components.setScheme("https");
    if (std::string(c.part) != "host" && std::string(c.part) != "ip literal")
      components.setHost("example.com");
    // A password alone reads back beside an empty user name.
    if (std::string(c.part) == "password")
      components.setUser("u");
    c.set(components, c.plain);
    EXPECT_EQ(c.encoded(components), c.expectedEncoding) << c.part;
    EXPECT_EQ(c.decoded(components), c.plain) << c.part;
    // The text is one that the URL parser accepts, and parsing it gives back the same parts.
    Ref<NSURL> url = components.URL();
    ASSERT_TRUE(url) << c.part << ": " << components.string().value_or("(none)");
    auto reparsed = NSURLComponents::componentsWithString(url->absoluteString());
    ASSERT_TRUE(reparsed) << url->absoluteString();
    EXPECT_TRUE(reparsed->isEqual(&components)) << c.part << ": " << url->absoluteString();
    EXPECT_EQ(c.decoded(*reparsed), c.plain) << c.part;
  }
}

TEST(NSURLComponentsTest, AllPartsMakeOneURL) {
  auto components = NSURLComponents::components();
  components->setScheme("https");
  components->setUser("me");
  components->setPassword("secret");
  components->setHost("example.com");
  components->setPort(8443);
  components->setPath("/photos/a b.jpg");
  components->setQuery("size=2&q=x y");
  components->setFragment("top");
  EXPECT_EQ(components->string(), "https://me:secret@example.com:8443/photos/a%20b.jpg?size=2&q=x%20y#top");
  Ref<NSURL> url = components->URL();
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host(), "example.com");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path(), "/photos/a b.jpg");
  EXPECT_EQ(url->query(), "size=2&q=x%20y");
  EXPECT_EQ(url->fragment(), "top");

  // Parts left unset leave nothing behind; a port alone still makes an authority.
  NSURLComponents portOnly;
  portOnly.setScheme("x");
  portOnly.setPort(0);
  portOnly.setPath("/p");
  EXPECT_EQ(portOnly.string(), "x://:0/p");
  NSURLComponents empty;
  EXPECT_EQ(empty.string(), "");
  EXPECT_FALSE(empty.URL());
}

TEST(NSURLComponentsTest, PartsOfAURLText) {
  auto components =
      NSURLComponents::componentsWithString("HTTPS://us%20r:p%40ss@Example.com:8443/a%20b/c;d?x=1&y=%41#to%20p");
  ASSERT_TRUE(components);
  EXPECT_EQ(components->scheme(), "HTTPS");
  EXPECT_EQ(components->user(), "us r");
  EXPECT_EQ(components->percentEncodedPassword(), "p%40ss");
  EXPECT_EQ(components->password(), "p@ss");
  EXPECT_EQ(components->host(), "Example.com");
  EXPECT_EQ(components->port(), 8443);
  EXPECT_EQ(components->percentEncodedPath(), "/a%20b/c;d");
  EXPECT_EQ(components->path(), "/a b/c;d");
  EXPECT_EQ(components->query(), "x=1&y=A");
  EXPECT_EQ(components->percentEncodedQuery(), "x=1&y=%41");
  EXPECT_EQ(components->fragment(), "to p");
  EXPECT_EQ(components->string(), "HTTPS://us%20r:p%40ss@Example.com:8443/a%20b/c;d?x=1&y=%41#to%20p");

  auto literal = NSURLComponents::componentsWithURL(NSURL::URLWithString("http://[fe80::1]:80/"));
  ASSERT_TRUE(literal);
  EXPECT_EQ(literal->host(), "fe80::1");
  EXPECT_EQ(literal->port(), 80);
  // A ":" in the password is legal in a URL text, though the password setter would encode it.
  auto colonInPassword = NSURLComponents::componentsWithString("http://u:p:w@h/");
  ASSERT_TRUE(colonInPassword);
  EXPECT_EQ(colonInPassword->password(), "p:w");
  EXPECT_EQ(colonInPassword->string(), "http://u:p:w@h/");
  auto bare = NSURLComponents::componentsWithString("mailto:someone@example.com");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->scheme(), "mailto");
  EXPECT_FALSE(bare->host());
  EXPECT_EQ(bare->path(), "someone@example.com");
  auto relative = NSURLComponents::componentsWithString("a/b?c");
  ASSERT_TRUE(relative);
  EXPECT_FALSE(relative->scheme());
  EXPECT_EQ(relative->path(), "a/b");

  for (const char* invalid : {"", "http://a b/", "%zz", "http://h:99999/", "http://h:8x/"})
    EXPECT_FALSE(NSURLComponents::componentsWithString(invalid)) << invalid;
  EXPECT_FALSE(NSURLComponents::componentsWithURL(nullptr));
}

TEST(NSURLComponentsTest, PartsThatCannotFormAURL) {
  NSURLComponents hostAndRelativePath;
  hostAndRelativePath.setScheme("https");
  hostAndRelativePath.setHost("example.com");
  hostAndRelativePath.setPath("relative");
  EXPECT_FALSE(hostAndRelativePath.string());
  EXPECT_FALSE(hostAndRelativePath.URL());

  NSURLComponents doubleSlashWithoutHost;
  doubleSlashWithoutHost.setScheme("x");
  doubleSlashWithoutHost.setPath("//server/share");
  EXPECT_FALSE(doubleSlashWithoutHost.string());

  NSURLComponents colonInFirstSegment;
  colonInFirstSegment.setPath("a:b/c");
  EXPECT_FALSE(colonInFirstSegment.string());
  colonInFirstSegment.setPath("a/b:c");
  EXPECT_EQ(colonInFirstSegment.string(), "a/b:c");
  colonInFirstSegment.setScheme("s");
  colonInFirstSegment.setPath("a:b");
  EXPECT_EQ(colonInFirstSegment.string(), "s:a:b");
}

TEST(NSURLComponentsTest, CallerErrorsRaise) {
  NSURLComponents components;
  for (const char* scheme : {"1http", "ht tp", "", "a/b", "h:"}) {
    try {
      components.setScheme(scheme);
      ADD_FAILURE() << "accepted the scheme " << scheme;
    } catch (const Exception& e) {
      EXPECT_EQ(e.name(), NSInvalidArgumentException);
    }
  }
  components.setScheme("com.corvane.path+x-1");
  EXPECT_EQ(components.scheme(), "com.corvane.path+x-1");
  components.setScheme(std::nullopt);
  EXPECT_FALSE(components.scheme());

  EXPECT_THROW(components.setPercentEncodedPath("/a b"), Exception);
  EXPECT_THROW(components.setPercentEncodedPath("/a%2"), Exception);
  EXPECT_THROW(components.setPercentEncodedPath("/a%g0"), Exception);
  EXPECT_THROW(components.setPercentEncodedQuery("a#b"), Exception);
  EXPECT_THROW(components.setPercentEncodedHost("a/b"), Exception);
  EXPECT_THROW(components.setPercentEncodedUser("a:b"), Exception);
  EXPECT_THROW(components.setPort(-1), Exception);
  components.setPercentEncodedPath("/a%20b");
  EXPECT_EQ(components.path(), "/a b");
  components.setPercentEncodedFragment("x%23y");
  EXPECT_EQ(components.fragment(), "x#y");
}

} // namespace
