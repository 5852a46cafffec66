// The JSON conveniences on any key-value store: the written form, the values JSON cannot hold, and the read errors.
#include "CRKit/data/CRKeyValuePersistentStorage.h"
#include "platform/foundation/bundles/NSUserDefaults.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <vector>

namespace {

// The smallest store there is: objects in a dictionary.
class DictionaryStore {
public:
  // A null value removes the key instead of storing it. Every call counts one write, which the
  // throwing test uses to show that failed stores write nothing.
  void setObject(const Id& value, std::string_view key) {
    if (value)
      entries_->setObject(value, key);
    else
      entries_->removeObjectForKey(Str(std::string(key)));
    ++writes;
  }
  // An absent key gives nullptr, which loadJSON is expected to report as an empty result.
  Id objectForKey(std::string_view key) const { return entries_->objectForKey(key); }
  int writes = 0;

private:
  Ref<NSMutableDictionary> entries_ = NSMutableDictionary::dictionary();
};
// The concept accepts this class with only setObject and objectForKey, rejects int, and accepts
// user defaults.
static_assert(CRKeyValuePersistentStorage<DictionaryStore>);
static_assert(!CRKeyValuePersistentStorage<int>);
static_assert(CRKeyValuePersistentStorage<NSUserDefaults>);

// Mixes text, a number, a list, platform date and data objects, and a map, so the JSON form of
// each is exercised.
struct Profile {
  std::string name;
  std::string homepage;
  double score = 0;
  std::vector<int> levels;
  Ref<NSDate> joined;
  Ref<NSData> avatar;
  std::map<std::string, bool> flags;
};
// Generates to_json and from_json over all seven members; from_json requires every member, which
// the missing-member case relies on.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Profile, name, homepage, score, levels, joined, avatar, flags)

std::string storedText(const DictionaryStore& store, std::string_view key) {
  auto data = std::dynamic_pointer_cast<NSData>(store.objectForKey(key));
  return data ? std::string(reinterpret_cast<const char*>(data->bytes()), data->length()) : "<none>";
}

// Flags are given beta first, but std::map orders them alpha first regardless.
Profile sample() {
  const std::uint8_t avatar[] = {0x00, 0xff, 0x10, 0x80, 0x7f};
  return Profile{"Zoë",
                 "https://example.com/a/b",
                 2.5,
                 {1, 2, 3},
                 NSDate::dateWithTimeIntervalSinceReferenceDate(123456.5),
                 NSData::dataWithBytes(avatar, sizeof avatar),
                 {{"beta", true}, {"alpha", false}}};
}

TEST(CRKeyValuePersistentStorageTest, ValuesRoundTripThroughTheStore) {
  DictionaryStore store;
  storeJSON(store, sample(), "profile");
  auto back = loadJSON<Profile>(store, "profile");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "Zoë");
  EXPECT_EQ(back->homepage, "https://example.com/a/b");
  EXPECT_EQ(back->score, 2.5);
  EXPECT_EQ(back->levels, (std::vector<int>{1, 2, 3}));
  ASSERT_TRUE(back->joined);
  // The date keeps its half second through the JSON round trip.
  EXPECT_EQ(back->joined->timeIntervalSinceReferenceDate(), 123456.5);
  ASSERT_TRUE(back->avatar);
  EXPECT_TRUE(back->avatar->isEqual(sample().avatar.get()));
  EXPECT_EQ(back->flags, (std::map<std::string, bool>{{"alpha", false}, {"beta", true}}));
  // A key that was never written gives an empty result, not an error.
  EXPECT_FALSE(loadJSON<Profile>(store, "nothing stored"));
}

// The form is checked by Python's json module, an independent reader: dates as seconds since 2001, data as Base64,
// "/" escaped, compact output.
TEST(CRKeyValuePersistentStorageTest, WrittenJsonIsTheDefaultCodersForm) {
  DictionaryStore store;
  storeJSON(store, sample(), "profile");
  const std::string text = storedText(store, "profile");
  // Every slash in the homepage is written as an escaped slash.
  EXPECT_NE(text.find(R"("homepage":"https:\/\/example.com\/a\/b")"), std::string::npos) << text;
  // No member value contains a space or a newline, so their absence shows the output is compact.
  EXPECT_EQ(text.find(' '), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;

  TemporaryFolder folder("crkit-json");
  const std::string file = folder.write("profile.json", text);
  // Python reads the file independently and prints each member in its own form. The line must
  // match exactly, with the date as its seconds value, the data as hex and the flags sorted.
  const auto run = runProcess(
      {"/usr/bin/python3", "-c",
       "import json,sys,base64; v=json.load(open(sys.argv[1],encoding='utf-8'));"
       "print(v['name'], v['homepage'], v['joined'], base64.b64decode(v['avatar']).hex(), v['levels'], v['score'],"
       " sorted(v['flags'].items()))",
       file});
  // A failure to run or parse shows up as a nonzero exit, and the interpreter's error text is
  // printed.
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.output,
            "Zoë https://example.com/a/b 123456.5 00ff10807f [1, 2, 3] 2.5 [('alpha', False), ('beta', True)]\n");
}

TEST(CRKeyValuePersistentStorageTest, ValuesJsonCannotHoldThrowAndStoreNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::function<void(DictionaryStore&)> store;
  };
  // Each case hands JSON a NaN, an infinity or invalid text, either directly or nested inside a
  // value.
  const Case cases[] = {
      {"NaN", [&](DictionaryStore& s) { storeJSON(s, nan, "k"); }},
      {"infinity", [&](DictionaryStore& s) { storeJSON(s, -infinity, "k"); }},
      {"NaN inside a list",
       [&](DictionaryStore& s) {
         storeJSON(s, std::vector<double>{1, nan}, "k");
       }},
      {"infinity inside an object",
       [&](DictionaryStore& s) {
         Profile p = sample();
         p.score = infinity;
         storeJSON(s, p, "k");
       }},
      {"text that is not UTF-8", [&](DictionaryStore& s) { storeJSON(s, std::string("\xff\xfe"), "k"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DictionaryStore store;
    // Storing 7 first gives each failed store a value that must survive: one write in total, with
    // the text still 7.
    storeJSON(store, 7, "k");
    try {
      c.store(store);
      ADD_FAILURE() << "no error thrown";
    } catch (const ErrorException& e) {
      EXPECT_EQ(e.error()->domain(), NSCocoaErrorDomain);
      EXPECT_EQ(e.error()->code(), 4866);
    }
    EXPECT_EQ(store.writes, 1);
    EXPECT_EQ(storedText(store, "k"), "7");
  }
}

TEST(CRKeyValuePersistentStorageTest, StoredValuesThatAreNotBytesOrNotJsonOfTheTypeThrow) {
  DictionaryStore store;
  // A text object rather than data under the key gives a CRErrorDomain decoding error whose
  // description names the key and the stored object.
  store.setObject(Str("plain text"), "text");
  try {
    loadJSON<Profile>(store, "text");
    ADD_FAILURE() << "no error thrown";
  } catch (const ErrorException& e) {
    EXPECT_EQ(e.error()->domain(), CRErrorDomain);
    EXPECT_EQ(e.error()->code(), CRErrorCodeDecodingFailed);
    EXPECT_EQ(describe(cr_errorDescription(e.error()).get()),
              "The stored object is not of type Data.\nStorage key: text\nStored object: plain text");
  }
  // Each of these is stored as bytes, so the data check passes and the error comes from parsing or
  // from building a Profile.
  const std::pair<const char*, const char*> corrupt[] = {
      {"not JSON", "{\"name\": "},
      {"wrong member type", R"({"name":1,"homepage":"","score":0,"levels":[],"joined":null,"avatar":null,"flags":{}})"},
      {"missing member", R"({"name":"x"})"},
      {"data not Base64", R"({"name":"","homepage":"","score":0,"levels":[],"joined":null,"avatar":"***","flags":{}})"},
  };
  for (const auto& [name, json] : corrupt) {
    SCOPED_TRACE(name);
    // Every case overwrites the same key bad.
    store.setObject(NSData::dataWithBytes(json, std::strlen(json)), "bad");
    try {
      loadJSON<Profile>(store, "bad");
      ADD_FAILURE() << "no error thrown";
    } catch (const ErrorException& e) {
      EXPECT_EQ(e.error()->domain(), NSCocoaErrorDomain);
      EXPECT_EQ(e.error()->code(), 4864);
    }
  }
}

// User defaults are such a store: what one store object writes, a new one on the same file reads back.
TEST(CRKeyValuePersistentStorageTest, UserDefaultsKeepJsonValuesAcrossStoreObjects) {
  TemporaryFolder folder("crkit-json-defaults");
  const std::string path = folder / "Preferences/test.plist";
  {
    // This defaults object leaves scope before the path is reopened, so the second object reads
    // what was kept in the file.
    auto defaults = NSUserDefaults::defaultsWithPath(path);
    storeJSON(*defaults, sample(), "profile");
    defaults->setObject(Str("a text"), "text");
  }
  auto reopened = NSUserDefaults::defaultsWithPath(path);
  auto back = loadJSON<Profile>(*reopened, "profile");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->homepage, "https://example.com/a/b");
  EXPECT_TRUE(back->avatar->isEqual(sample().avatar.get()));
  // On user defaults too, a missing key gives an empty result.
  EXPECT_FALSE(loadJSON<Profile>(*reopened, "missing"));
  try {
    // Text stored through setObject fails the same way as with the dictionary store.
    loadJSON<Profile>(*reopened, "text");
    ADD_FAILURE() << "no error thrown";
  } catch (const ErrorException& e) {
    EXPECT_EQ(e.error()->code(), CRErrorCodeDecodingFailed);
  }
}

} // namespace
