/*
 * Checks that CRPath survives keyed archiving in both directions. Each path is archived, then read
 * by a Python reader that reports the archive's layout and the stored relative URL. The path is
 * then unarchived and compared with the original. Archives written by Python are read as paths,
 * and malformed ones are refused with NSCoderReadCorruptError.
 */
#include "CRKit/data/CRPath.h"

#include "platform/foundation/archiving/NSKeyedArchiver.h"
#include "tests/platform/foundation/archiving/PythonKeyedArchives.h"

#include <gtest/gtest.h>

namespace {

using testing_archives::archiveWrittenByPython;
using testing_archives::readByPython;

TEST(CRPathArchivingTest, PathsWithOddCharactersRoundTripThroughArchives) {
  // The cases cover spaces, percent signs, URL delimiters, non-ASCII UTF-8, dot segments and every
  // base directory.
  const std::pair<CRPathBaseDirectory, const char*> cases[] = {
      {CRPathBaseDirectoryLibrary, "/SplashBoard"},
      {CRPathBaseDirectoryDocuments, "/with space/a b.txt"},
      {CRPathBaseDirectoryCaches, "/50%/100%25/#hash?query;semi"},
      {CRPathBaseDirectoryTemp, "/\xC3\xBC"
                                "ber/\xE6\x97\xA5\xE6\x9C\xAC.png"},
      {CRPathBaseDirectoryNone, "/tmp/a/../b/"},
      {CRPathBaseDirectoryMainBundle, "/Base.lproj/Main.storyboardc"},
      {CRPathBaseDirectoryApplicationSupport, "/intentional_quit"},
  };
  for (const auto& [base, relative] : cases) {
    auto path = CRPath::pathWithBaseDirectory(base, relative);
    Ref<Error> error;
    Ref<NSData> archive = NSKeyedArchiver::archivedDataWithRootObject(path, true, &error);
    ASSERT_TRUE(archive) << relative << ": " << (error ? error->description() : "");

    // Another reader sees the relative URL under "relativeURL", as a URL object of the platform's layout.
    const ProcessResult read = readByPython(archive);
    ASSERT_EQ(read.exitStatus, 0) << read.errors;
    // The reader's lines must match exactly, ending with the relative URL's absolute string.
    EXPECT_EQ(read.output,
              "NSKeyedArchiver\n100000\nCRPath\nNSURL\nabsent base\n" + path->relativeURL()->absoluteString() + "\n");

    auto back = as<CRPath>(NSKeyedUnarchiver::unarchivedObjectOfClass(CRPath::staticClassInfo(), archive, &error));
    ASSERT_TRUE(back) << relative << ": " << (error ? error->description() : "");
    EXPECT_TRUE(back->isEqual(path.get())) << relative << " came back as " << back->relativePath()->string();
  }
}

TEST(CRPathArchivingTest, ReadsAPathArchivedByAnotherWriter) {
  // The percent-encoded space in the URL comes back as a real space in relativePath.
  Ref<NSData> archive = archiveWrittenByPython("path", "com.corvane.path://documents/Projects/a%20b.json");
  ASSERT_TRUE(archive);
  Ref<Error> error;
  auto path = as<CRPath>(NSKeyedUnarchiver::unarchivedObjectOfClass(CRPath::staticClassInfo(), archive, &error));
  ASSERT_TRUE(path) << (error ? error->description() : "");
  EXPECT_EQ(path->baseDirectory(), CRPathBaseDirectoryDocuments);
  EXPECT_EQ(path->relativePath()->string(), "/Projects/a b.json");
}

TEST(CRPathArchivingTest, ForeignOrCorruptArchivesGiveNoPath) {
  struct Case {
    const char* form;
    const char* text;
  };
  // Each archive is well-formed as a file but carries no valid path: a missing URL, text in place
  // of a URL, a wrong scheme, an unknown host, no host, or a plain URL root object.
  const Case cases[] = {
      {"path-without-url", ""},
      {"path-text-url", "com.corvane.path://documents/x"}, // a text where a URL belongs
      {"path", "https://documents/x"},                     // another scheme
      {"path", "com.corvane.path://elsewhere/x"},          // no such base directory
      {"path", "com.corvane.path:/x"},                     // no host
      {"path", "no url at all"},
      {"url", "com.corvane.path://documents/x"}, // a URL, not a path
  };
  for (const Case& c : cases) {
    Ref<NSData> archive = archiveWrittenByPython(c.form, c.text);
    ASSERT_TRUE(archive) << c.form;
    Ref<Error> error;
    EXPECT_FALSE(NSKeyedUnarchiver::unarchivedObjectOfClass(CRPath::staticClassInfo(), archive, &error))
        << c.form << " " << c.text;
    ASSERT_TRUE(error) << c.form << " " << c.text;
    EXPECT_EQ(error->code(), NSCoderReadCorruptError);
  }
  // A short buffer that is not a readable archive also fails with an error, whatever its code.
  const std::uint8_t garbage[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xff, 0x00};
  Ref<Error> error;
  EXPECT_FALSE(NSKeyedUnarchiver::unarchivedObjectOfClass(CRPath::staticClassInfo(),
                                                          NSData::dataWithBytes(garbage, sizeof garbage), &error));
  EXPECT_TRUE(error);
}

} // namespace
