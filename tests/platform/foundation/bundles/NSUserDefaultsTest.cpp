/*
 * Tests for a defaults store bound to one property-list file, checked through its public calls,
 * the file on disk and the report written to standard error. Each test makes a fresh temporary
 * folder, builds stores with defaultsWithPath and often opens a second store on the same path to
 * see what really reached the file. A file's inode serves as proof of a write, since the tests
 * expect a write to rename a new file into place. A file that cannot be parsed is expected to be
 * moved aside to a numbered ".corrupt" name. A file that cannot be opened at all must never be
 * overwritten, and changes made meanwhile stay in memory. The running out of descriptors case runs
 * in a child process, so the lowered limit cannot affect the test runner.
 */
#include "platform/foundation/bundles/NSUserDefaults.h"

#include "platform/foundation/archiving/PropertyList.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/time/NSDate.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string rather
// than an error.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Creates any missing parent folders first so a test can place a file deep in a fresh folder;
// binary mode keeps bytes such as "\xd1" unchanged.
void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Sorted so that comparing with an expected list does not depend on the order the directory
// listing happens to return.
std::vector<std::string> folderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Stored {
  const char* key;
  Id value;
};

// One value of each property-list kind, with edge values: text with quote, markup and non-ASCII
// characters, empty text, a negative number, the largest signed and the largest unsigned 64-bit
// integers, 0.1 (which has no exact binary form), a boolean, raw bytes, a date with a fractional
// second and a nested list and dictionary holding an empty dictionary.
std::vector<Stored> sampleValues() {
  auto nested = NSDictionary::dictionaryWithObjectsAndKeys(
      {{Str("list"), NSArray::arrayWithObjects({Num(1), Str("two"), NSNumber::numberWithBool(false)})},
       {Str("empty"), NSDictionary::dictionary()}});
  // Covers a zero byte, an all-ones byte and bytes with the high bit set.
  const std::uint8_t bytes[] = {0, 0xff, 0x10, 0x80};
  return {
      {"text", Str("grüße \"quoted\" <tag> & more")},
      {"emptyText", Str("")},
      {"negative", NSNumber::numberWithLongLong(-1234567890123)},
      {"largestSigned", NSNumber::numberWithLongLong(INT64_MAX)},
      {"large", NSNumber::numberWithUnsignedLongLong(UINT64_MAX)},
      {"fraction", NSNumber::numberWithDouble(0.1)},
      {"yes", NSNumber::numberWithBool(true)},
      {"bytes", NSData::dataWithBytes(bytes, sizeof bytes)},
      {"when", NSDate::dateWithTimeIntervalSince1970(1'700'000'000.25)},
      {"nested", nested},
  };
}

TEST(NSUserDefaults, EveryPropertyListKindReadsBackInTheNextStoreOfTheFile) {
  TemporaryFolder folder{"defaults-test"};
  const fs::path file = folder.path() / "Library/Preferences/com.example.app.plist";
  auto values = sampleValues();
  {
    // The inner scope releases the writing store before the rereading store is made, so the values
    // must come back from the file.
    auto defaults = NSUserDefaults::defaultsWithPath(file.string());
    for (const auto& v : values)
      defaults->setObject(v.value, v.key);
  }
  auto reread = NSUserDefaults::defaultsWithPath(file.string());
  for (const auto& v : values) {
    Id read = reread->objectForKey(v.key);
    EXPECT_TRUE(objectsEqual(read.get(), v.value.get())) << v.key << ": " << describe(read);
  }
  // Checks that the stored kind is still a boolean, which value equality alone would not show.
  EXPECT_EQ(as<NSNumber>(reread->objectForKey("yes"))->type(), NSNumber::Type::Bool);
  // No keys beyond the ten samples appear after the round trip.
  EXPECT_EQ(reread->dictionaryRepresentation()->count(), values.size());
}

// Python's plistlib is a reader that shares no code with ours or with the writing library.
TEST(NSUserDefaults, TheFileIsAPropertyListThatAnIndependentReaderAccepts) {
  // Without python3 the test is skipped rather than failed.
  if (::access("/usr/bin/python3", X_OK) != 0)
    GTEST_SKIP() << "python3 is not installed";
  TemporaryFolder folder{"defaults-test"};
  const fs::path file = folder.path() / "store.plist";
  auto defaults = NSUserDefaults::defaultsWithPath(file.string());
  for (const auto& v : sampleValues())
    defaults->setObject(v.value, v.key);
  // The script prints each value in a form compared exactly below; the date is read without a time
  // zone, so it is marked as UTC before taking the timestamp to get 1700000000.25.
  const std::string script =
      "import plistlib,sys,datetime\n"
      "d=plistlib.load(open(sys.argv[1],'rb'))\n"
      "print(repr(d['text']))\n"
      "print(d['negative'], d['largestSigned'], d['large'], repr(d['fraction']), d['yes'] is True)\n"
      "print(d['bytes'].hex(), d['when'].replace(tzinfo=datetime.timezone.utc).timestamp())\n"
      "print(d['nested']['list'], d['nested']['empty'], repr(d['emptyText']))\n";
  writeText(folder.path() / "read.py", script);
  const ProcessResult read = runProcess({"/usr/bin/python3", (folder.path() / "read.py").string(), file.string()});
  EXPECT_EQ(read.errors, "");
  // The second line shows the integer edges surviving exactly: INT64_MAX is 9223372036854775807
  // and UINT64_MAX is 18446744073709551615.
  EXPECT_EQ(read.output, "'grüße \"quoted\" <tag> & more'\n"
                         "-1234567890123 9223372036854775807 18446744073709551615 0.1 True\n"
                         "00ff1080 1700000000.25\n"
                         "[1, 'two', False] {} ''\n");
}

TEST(NSUserDefaults, EverySetIsOnTheDiskBeforeItReturnsWithoutTemporaryFilesLeft) {
  TemporaryFolder folder{"defaults-test"};
  const fs::path file = folder.path() / "Preferences/app.plist";
  auto defaults = NSUserDefaults::defaultsWithPath(file.string());
  defaults->setBool(true, "flag");
  defaults->setObject(Str("v1"), "name");
  // Reads the file directly rather than through another store, with no synchronize call, so the
  // set calls alone must have written it.
  auto onDisk = as<NSDictionary>(PropertyList::readFile(file.string()));
  ASSERT_TRUE(onDisk);
  EXPECT_TRUE(objectsEqual(onDisk->objectForKey("flag").get(), NSNumber::numberWithBool(true).get()));
  EXPECT_TRUE(objectsEqual(onDisk->objectForKey("name").get(), Str("v1").get()));

  defaults->removeObjectForKey("name");
  onDisk = as<NSDictionary>(PropertyList::readFile(file.string()));
  ASSERT_TRUE(onDisk);
  EXPECT_FALSE(onDisk->objectForKey("name"));
  // Only the store's file remains, so no temporary file from the rename-into-place write was left
  // behind.
  EXPECT_EQ(folderEntries(file.parent_path()), std::vector<std::string>{"app.plist"});
  // Nothing is pending, so synchronize reports success.
  EXPECT_TRUE(defaults->synchronize());
}

TEST(NSUserDefaults, AChangeThatChangesNothingWritesNothing) {
  TemporaryFolder folder{"defaults-test"};
  const fs::path file = folder.path() / "app.plist";
  auto defaults = NSUserDefaults::defaultsWithPath(file.string());
  // This first write creates the file, so every step below has an inode to compare against.
  defaults->setBool(false, "flag");
  // Every write renames a new file into place, so the file's identity tells whether one happened.
  auto identity = [&] {
    // If stat fails, the zero-filled result gives inode 0.
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_ino;
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    bool writes;
  };
  // The steps depend on their order: setInteger(0) after setBool(false) writes because the stored
  // kind changes although the value is equal, the same call repeated then writes nothing, and the
  // first "a" for key "text" writes because the key was missing.
  const std::vector<Step> steps = {
      {"the same boolean", [&] { defaults->setBool(false, "flag"); }, false},
      {"an equal number of another kind", [&] { defaults->setInteger(0, "flag"); }, true},
      {"the same integer", [&] { defaults->setInteger(0, "flag"); }, false},
      {"another value", [&] { defaults->setInteger(1, "flag"); }, true},
      {"removing a missing key", [&] { defaults->removeObjectForKey("missing"); }, false},
      {"an equal text", [&] { defaults->setObject(Str("a"), "text"); }, true},
      {"the same text again", [&] { defaults->setObject(Str("a"), "text"); }, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    auto before = identity();
    step.change();
    EXPECT_EQ(identity() != before, step.writes);
  }
  auto reread = NSUserDefaults::defaultsWithPath(file.string());
  // The last write stored "flag" as an Int64, and the kind survives the reread.
  EXPECT_EQ(as<NSNumber>(reread->objectForKey("flag"))->type(), NSNumber::Type::Int64);
}

// That the changes take one write is shown by killing a process between writes (KillDetectionProcessTest).
TEST(NSUserDefaults, SeveralChangesAreAppliedInOrderAndRefusedTogether) {
  TemporaryFolder folder{"defaults-test"};
  const fs::path file = folder.path() / "app.plist";
  auto defaults = NSUserDefaults::defaultsWithPath(file.string());
  defaults->setObject(Str("old"), "gone");
  struct stat before {};
  ::stat(file.c_str(), &before);
  // Changes apply in order: "a" is set twice so 3 wins, and the null value removes "gone", leaving
  // two keys.
  defaults->setObjects({{"a", Num(1)}, {"b", Str("two")}, {"gone", nullptr}, {"a", Num(3)}});
  struct stat after {};
  ::stat(file.c_str(), &after);
  // A new inode shows the batch replaced the file.
  EXPECT_NE(after.st_ino, before.st_ino);
  auto onDisk = as<NSDictionary>(PropertyList::readFile(file.string()));
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(onDisk->count(), 2u);
  EXPECT_TRUE(objectsEqual(onDisk->objectForKey("a").get(), Num(3).get()));
  EXPECT_TRUE(objectsEqual(onDisk->objectForKey("b").get(), Str("two").get()));

  // One value that is no property list refuses them all.
  EXPECT_THROW(defaults->setObjects({{"c", Num(4)}, {"d", std::make_shared<Object>()}}), Exception);
  // Key "c" was valid, but the whole batch was refused, so it never arrived.
  EXPECT_FALSE(defaults->objectForKey("c"));
  struct stat refused {};
  ::stat(file.c_str(), &refused);
  // An unchanged inode shows that the refused batch wrote nothing.
  EXPECT_EQ(refused.st_ino, after.st_ino);
}

struct Unreadable {
  const char* what;
  std::string content;
};

TEST(NSUserDefaults, AnUnreadableFileIsMovedAsideReportedAndTheStoreStartsEmpty) {
  // Cases: a binary header cut short, plain text, a valid property list whose root is a list
  // rather than a dictionary, and a zero-length file.
  const std::vector<Unreadable> cases = {
      {"torn binary", std::string("bplist00\xd1\x01\x02", 10)},
      {"not a property list", "hello"},
      {"root is a list", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>"},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryFolder folder{"defaults-test"};
    const fs::path file = folder.path() / "app.plist";
    writeText(file, c.content);
    // Captures what the store reports while it loads; the report must name both the file and where
    // it was moved.
    OutputCapture errors;
    auto defaults = NSUserDefaults::defaultsWithPath(file.string());
    // This first read loads the file, which is what triggers the move aside.
    EXPECT_FALSE(defaults->objectForKey("anything"));
    std::string report = errors.finish();
    EXPECT_NE(report.find(file.string()), std::string::npos) << report;
    EXPECT_NE(report.find("app.plist.corrupt"), std::string::npos) << report;
    // The moved file keeps its exact bytes, and the original path is left free.
    EXPECT_EQ(readText(folder.path() / "app.plist.corrupt"), c.content);
    EXPECT_FALSE(fs::exists(file));

    // The store still works afterwards: the next write creates a new file at the original path.
    defaults->setInteger(7, "after");
    EXPECT_EQ(NSUserDefaults::defaultsWithPath(file.string())->integerForKey("after"), 7);
  }
}

TEST(NSUserDefaults, AFileMovedAsideNeverReplacesAnEarlierOne) {
  TemporaryFolder folder{"defaults-test"};
  const fs::path file = folder.path() / "app.plist";
  // An earlier ".corrupt" file already exists, so the new one must take the ".2" suffix instead.
  writeText(folder.path() / "app.plist.corrupt", "first");
  writeText(file, "second");
  OutputCapture errors;
  NSUserDefaults::defaultsWithPath(file.string())->objectForKey("x");
  errors.finish();
  EXPECT_EQ(readText(folder.path() / "app.plist.corrupt"), "first");
  EXPECT_EQ(readText(folder.path() / "app.plist.corrupt.2"), "second");
}

TEST(NSUserDefaults, ValuesThatAreNoPropertyListAreRefusedAndChangeNothing) {
  TemporaryFolder folder{"defaults-test"};
  auto defaults = NSUserDefaults::defaultsWithPath((folder.path() / "app.plist").string());
  defaults->setObject(Str("kept"), "key");
  // A dictionary whose key is a number, and a list holding a non-property-list object, show that
  // the check reaches inside containers.
  auto withNumberKey = NSDictionary::dictionaryWithObjectsAndKeys({{Num(1), Str("v")}});
  auto listWithObject = NSArray::arrayWithObjects({Str("ok"), std::make_shared<Object>()});
  for (const Id& bad : std::vector<Id>{std::make_shared<Object>(), withNumberKey, listWithObject}) {
    // try/catch rather than EXPECT_THROW so the exception's name can be checked too.
    try {
      defaults->setObject(bad, "key");
      ADD_FAILURE() << "accepted " << describe(bad);
    } catch (const Exception& e) {
      EXPECT_EQ(e.name(), NSInvalidArgumentException);
    }
    // After each refusal the earlier value is still in memory.
    EXPECT_TRUE(objectsEqual(defaults->objectForKey("key").get(), Str("kept").get()));
  }
  // A fresh store shows the file also still holds the earlier value.
  EXPECT_EQ(NSUserDefaults::defaultsWithPath(defaults->path())->stringForKey("key")->description(), "kept");
}

TEST(NSUserDefaults, StoredValuesAreCopiesThatLaterChangesDoNotReach) {
  TemporaryFolder folder{"defaults-test"};
  auto defaults = NSUserDefaults::defaultsWithPath((folder.path() / "app.plist").string());
  auto list = NSMutableArray::array();
  list->addObject(Str("a"));
  defaults->setObject(list, "list");
  list->addObject(Str("b"));
  // Count 1 shows the store copied the list when it was set, so the later addObject did not reach
  // it.
  EXPECT_EQ(defaults->arrayForKey("list")->count(), 1u);
}

// Expected result of each typed getter for one stored value.
struct Conversion {
  Id stored;
  bool asBool;
  std::int64_t asInteger;
  double asDouble;
  const char* asString; // nullptr: no text
};

TEST(NSUserDefaults, TypedReadsConvertAsThePlatformDoes) {
  TemporaryFolder folder{"defaults-test"};
  auto defaults = NSUserDefaults::defaultsWithPath((folder.path() / "app.plist").string());
  // Texts "YES" and "true" read as true and "no" as false; "42" reads as the number 42; the double
  // 2.5 truncates to integer 2; false reads as text "0"; data has no text; a null value leaves the
  // key empty, so every getter gives its default.
  const std::vector<Conversion> cases = {
      {Str("YES"), true, 0, 0, "YES"},
      {Str("true"), true, 0, 0, "true"},
      {Str("no"), false, 0, 0, "no"},
      {Str("42"), true, 42, 42, "42"},
      {Str("0"), false, 0, 0, "0"},
      {NSNumber::numberWithDouble(2.5), true, 2, 2.5, "2.5"},
      {NSNumber::numberWithBool(false), false, 0, 0, "0"},
      {NSData::dataWithBytes("x", 1), false, 0, 0, nullptr},
      {nullptr, false, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.stored));
    defaults->setObject(c.stored, "k");
    EXPECT_EQ(defaults->boolForKey("k"), c.asBool);
    EXPECT_EQ(defaults->integerForKey("k"), c.asInteger);
    EXPECT_EQ(defaults->doubleForKey("k"), c.asDouble);
    auto text = defaults->stringForKey("k");
    if (c.asString)
      EXPECT_EQ(text ? text->description() : "(absent)", c.asString);
    else
      EXPECT_FALSE(text);
  }
  // Typed container getters return null for a value of another kind rather than converting it.
  defaults->setObject(Str("text"), "k");
  EXPECT_FALSE(defaults->dataForKey("k"));
  EXPECT_FALSE(defaults->arrayForKey("k"));
  EXPECT_FALSE(defaults->dictionaryForKey("k"));
}

TEST(NSUserDefaults, AFailedWriteKeepsTheValueReportsAndIsRetriedBySynchronize) {
  TemporaryFolder folder{"defaults-test"};
  const fs::path blocker = folder.path() / "Preferences";
  // A plain file where the Preferences folder must go makes every save fail.
  writeText(blocker, "a file where the folder should be");
  auto defaults = NSUserDefaults::defaultsWithPath((blocker / "app.plist").string());
  OutputCapture errors;
  defaults->setBool(true, "flag");
  std::string report = errors.finish();
  EXPECT_NE(report.find("cannot save"), std::string::npos) << report;
  // The value is kept in memory although saving failed.
  EXPECT_TRUE(defaults->boolForKey("flag"));
  OutputCapture retryErrors;
  // synchronize retries and fails again; capturing keeps that report out of the test output.
  EXPECT_FALSE(defaults->synchronize());
  retryErrors.finish();

  // With the blocking file gone, the retry can create the folder and write the pending value.
  fs::remove(blocker);
  EXPECT_TRUE(defaults->synchronize());
  EXPECT_TRUE(NSUserDefaults::defaultsWithPath(defaults->path())->boolForKey("flag"));
}

// What a process does with a store whose file it cannot open, then with the descriptors back.
struct OutOfDescriptors {
  const char* what;
  std::function<void(NSUserDefaults&)> whileOut;
  std::function<void(NSUserDefaults&)> afterwards;
  bool changesStoredKeys; // sets "k2" to 20 and removes "k5"
};

// The sanitizers test memory through a pipe of their own: with no descriptor left they report errors that are not
// there, so those builds leave the out-of-descriptors cases to the normal build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

// Runs `use` in a child process whose descriptor limit leaves none free while `whileOut` runs; the child's standard
// error is the result's output.
ProcessResult runOutOfDescriptors(const fs::path& file, const OutOfDescriptors& use) {
  // runInChild hands the child a descriptor whose contents become the result's output; dup2 sends
  // the child's standard error there.
  return runInChild([&](int report) {
    ::dup2(report, STDERR_FILENO);
    // The store is made before the limit is lowered but is not used yet, so its file is first read
    // while no descriptor is free.
    auto defaults = NSUserDefaults::defaultsWithPath(file.string());
    struct rlimit original {};
    ::getrlimit(RLIMIT_NOFILE, &original);
    struct rlimit none = original;
    none.rlim_cur = 3; // standard input, output and error only
    if (::setrlimit(RLIMIT_NOFILE, &none) != 0)
      ::_exit(3);
    // Confirms that nothing can be opened now; exit codes 3 and 4 mark setup failures, while 5 and
    // 6 mark failed checks in the cases.
    if (::open("/dev/null", O_RDONLY) >= 0)
      ::_exit(4);
    use.whileOut(*defaults);
    ::setrlimit(RLIMIT_NOFILE, &original);
    use.afterwards(*defaults);
    return 0;
  });
}

TEST(NSUserDefaults, AStoreThatCouldNotBeReadIsNeverWrittenOverAndIsReadOnALaterUse) {
  if (kSanitizedBuild)
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
  const std::vector<OutOfDescriptors> cases = {
      {"first use reads",
       [](NSUserDefaults& d) {
         // While out of descriptors, the unread store looks empty and synchronize must report
         // failure.
         if (d.boolForKey("k1") || d.dictionaryRepresentation()->count() != 0 || d.synchronize())
           ::_exit(5);
       },
       [](NSUserDefaults& d) {
         // Once descriptors are back, the next write must read the file first, so k3 still holds
         // 3.
         d.setBool(true, "new");
         if (d.integerForKey("k3") != 3)
           ::_exit(6);
       },
       false},
      {"first use writes",
       [](NSUserDefaults& d) {
         // Changes made while out of descriptors are visible in memory, but synchronize cannot
         // save them.
         d.setBool(true, "new");
         d.removeObjectForKey("k5");
         d.setInteger(20, "k2");
         if (!d.boolForKey("new") || d.objectForKey("k5") || d.integerForKey("k2") != 20 || d.synchronize())
           ::_exit(5);
       },
       [](NSUserDefaults& d) {
         // After descriptors return, the file's keys and the pending change to k2 both appear.
         if (d.integerForKey("k3") != 3 || d.integerForKey("k2") != 20)
           ::_exit(6);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryFolder folder{"defaults-test"};
    const fs::path file = folder.path() / "app.plist";
    {
      auto before = NSUserDefaults::defaultsWithPath(file.string());
      // Stores k1 through k5 with values 1 through 5 before the child starts.
      for (int k = 1; k <= 5; ++k)
        before->setInteger(k, "k" + std::to_string(k));
    }
    const ProcessResult run = runOutOfDescriptors(file, c);
    // The child must end normally; a nonzero status names the failing step, and its output is
    // printed.
    ASSERT_EQ(run.termSignal, 0);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const std::string& report = run.output;
    // The report carries the system's message for running out of descriptors.
    EXPECT_NE(report.find("cannot read it: Too many open files"), std::string::npos) << report;

    auto after = NSUserDefaults::defaultsWithPath(file.string());
    EXPECT_TRUE(after->boolForKey("new"));
    // Untouched keys keep their values; only the second case sets k2 to 20 and removes k5.
    const bool changed = c.changesStoredKeys;
    EXPECT_EQ(after->integerForKey("k1"), 1);
    EXPECT_EQ(after->integerForKey("k2"), changed ? 20 : 2);
    EXPECT_EQ(after->integerForKey("k3"), 3);
    EXPECT_EQ(after->integerForKey("k4"), 4);
    EXPECT_EQ(after->objectForKey("k5") == nullptr, changed);
  }
}

// Root reads any file whatever its permission bits, so a folder in the file's place stands for a file that exists
// but cannot be read.
TEST(NSUserDefaults, SomethingUnreadableInTheFilesPlaceIsReportedAndKeptAndChangesWaitInMemory) {
  TemporaryFolder folder{"defaults-test"};
  const fs::path file = folder.path() / "app.plist";
  // A folder with content takes the file's place, so it exists but cannot be read as a file.
  fs::create_directories(file / "inside");
  auto defaults = NSUserDefaults::defaultsWithPath(file.string());
  // Uses gtest's own standard-error capture for this one test.
  testing::internal::CaptureStderr();
  defaults->setObject(Str("v"), "key");
  EXPECT_FALSE(defaults->synchronize());
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("cannot read it"), std::string::npos) << report;
  EXPECT_TRUE(fs::is_directory(file / "inside"));
  // Nothing was moved aside and no other file was created beside the folder.
  EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"app.plist"});
  EXPECT_EQ(defaults->stringForKey("key")->description(), "v");

  // With the folder gone, synchronize writes the value that was waiting in memory.
  fs::remove_all(file);
  EXPECT_TRUE(defaults->synchronize());
  EXPECT_EQ(NSUserDefaults::defaultsWithPath(file.string())->stringForKey("key")->description(), "v");
}

TEST(NSUserDefaults, ConcurrentWritersLoseNothing) {
  TemporaryFolder folder{"defaults-test"};
  auto defaults = NSUserDefaults::defaultsWithPath((folder.path() / "app.plist").string());
  // Four threads write ten distinct keys each, with value t*100+k, interleaved with reads.
  constexpr int kThreads = 4, kKeys = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < kKeys; ++k) {
        defaults->setInteger(t * 100 + k, "t" + std::to_string(t) + "k" + std::to_string(k));
        defaults->boolForKey("t0k0");
      }
    });
  for (auto& thread : threads)
    thread.join();
  // A fresh store must find all forty values, so no thread's write replaced another's.
  auto reread = NSUserDefaults::defaultsWithPath(defaults->path());
  for (int t = 0; t < kThreads; ++t)
    for (int k = 0; k < kKeys; ++k)
      EXPECT_EQ(reread->integerForKey("t" + std::to_string(t) + "k" + std::to_string(k)), t * 100 + k);
}

TEST(NSUserDefaults, TheStandardStoreLivesInTheContainerPreferencesFolder) {
  TemporaryFolder folder{"defaults-test"};
  ::setenv("CR_CONTAINER_DIR", folder.path().c_str(), 1);
  std::string path = NSUserDefaults::standardUserDefaultsPath();
  ::unsetenv("CR_CONTAINER_DIR");
  // rfind with position 0 checks that the path starts with the container's Library/Preferences
  // folder.
  EXPECT_EQ(path.rfind((folder.path() / "Library/Preferences/").string(), 0), 0u) << path;
  EXPECT_EQ(fs::path(path).extension(), ".plist");
}

} // namespace
