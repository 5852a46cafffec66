#include "platform/foundation/archiving/NSKeyedArchiver.h"
#include "platform/foundation/url/NSURL.h"
#include "tests/platform/foundation/archiving/PythonKeyedArchives.h"

#include <gtest/gtest.h>

namespace {

using testing_archives::archiveWrittenByPython;
using testing_archives::readByPython;

const char* const kURLTexts[] = {
    "file:///tmp/before%201.jpg",
    "https://user@example.com:8443/a/b%3Fc?q=1&r=%20#frag",
    "com.corvane.path://documents/with%20space/50%25/%23/%3F",
    "mailto:someone@example.com",
    "file:///dir/",
};

TEST(NSURLArchivingTest, ArchivesInThePlatformLayoutAndReadsBack) {
  for (const char* text : kURLTexts) {
    auto url = NSURL::URLWithString(text);
    ASSERT_TRUE(url) << text;
    Ref<Error> error;
    Ref<NSData> archive = NSKeyedArchiver::archivedDataWithRootObject(url, true, &error);
    ASSERT_TRUE(archive) << text << ": " << (error ? error->description() : "");

    const ProcessResult read = readByPython(archive);
    ASSERT_EQ(read.exitStatus, 0) << read.errors;
    EXPECT_EQ(read.output, std::string("NSKeyedArchiver\n100000\nNSURL\nabsent base\n") + text + "\n");

    auto back = as<NSURL>(NSKeyedUnarchiver::unarchivedObjectOfClass(NSURL::staticClassInfo(), archive, &error));
    ASSERT_TRUE(back) << text << ": " << (error ? error->description() : "");
    EXPECT_TRUE(back->isEqual(url.get())) << back->absoluteString();
  }
}

TEST(NSURLArchivingTest, ReadsArchivesWrittenByAnotherWriter) {
  for (const char* text : kURLTexts) {
    Ref<NSData> archive = archiveWrittenByPython("url", text);
    ASSERT_TRUE(archive);
    Ref<Error> error;
    auto url = as<NSURL>(NSKeyedUnarchiver::unarchivedObjectOfClass(NSURL::staticClassInfo(), archive, &error));
    ASSERT_TRUE(url) << text << ": " << (error ? error->description() : "");
    EXPECT_EQ(url->absoluteString(), text);
  }
  // A URL kept relative to a base, as the platform archives one made with a base URL.
  Ref<NSData> based = archiveWrittenByPython("based-url", "c/d%20e.txt?x", "https://example.com/a/b");
  ASSERT_TRUE(based);
  Ref<Error> error;
  auto url = as<NSURL>(NSKeyedUnarchiver::unarchivedObjectOfClass(NSURL::staticClassInfo(), based, &error));
  ASSERT_TRUE(url) << (error ? error->description() : "");
  EXPECT_EQ(url->absoluteString(), "https://example.com/a/c/d%20e.txt?x");
}

TEST(NSURLArchivingTest, BrokenURLArchivesGiveNoObjectAndTheCoderError) {
  struct Case {
    const char* form;
    const char* text;
  };
  const Case cases[] = {
      {"url-without-text", ""},
      {"url-number-text", ""},
      {"url", "not a url"},
      {"url", ""},
      {"url-text-base", "https://example.com/"},
  };
  for (const Case& c : cases) {
    Ref<NSData> archive = archiveWrittenByPython(c.form, c.text);
    ASSERT_TRUE(archive) << c.form;
    Ref<Error> error;
    EXPECT_FALSE(NSKeyedUnarchiver::unarchivedObjectOfClass(NSURL::staticClassInfo(), archive, &error)) << c.form;
    ASSERT_TRUE(error) << c.form;
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
    EXPECT_EQ(error->code(), NSCoderReadCorruptError) << c.form;
  }
}

} // namespace
