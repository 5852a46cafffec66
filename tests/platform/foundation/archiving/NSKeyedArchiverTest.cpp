/*
 * Tests NSKeyedArchiver and NSKeyedUnarchiver end to end. Objects are archived through the archive
 * helper and read back through the class-checked entry points. The same bytes go to a Python
 * script that walks the property list by itself and prints the graph in a canonical text, so the
 * layout is checked by a separate reader. ArchivedBadge covers a secure-coding class found through
 * the class registry, InsecureThing a class without secure coding, and UnarchivableThing one with
 * no coding methods. The later tests feed hand-built, truncated and oversized archives, and each
 * must give a coder error and no object.
 */
#include "platform/foundation/archiving/NSKeyedArchiver.h"

#include "platform/foundation/archiving/PropertyList.h"
#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/collections/NSSet.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/runtime/NSValue.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/time/NSDate.h"
#include "platform/foundation/values/NSNull.h"
#include "platform/foundation/values/NSUUID.h"
#include "tests/platform/foundation/archiving/HandMadeArchives.h"
#include "tests/platform/foundation/archiving/IndependentReaders.h"

#include <gtest/gtest.h>

#include <atomic>

// An archivable class of the tests, counting how often it is made from an archive.
class ArchivedBadge : public Object {
  CR_OBJECT_CLASS(ArchivedBadge, Object)

public:
  ArchivedBadge(Ref<NSString> title, std::int64_t count, Id extra = nullptr)
      : title_(std::move(title)), count_(count), extra_(std::move(extra)) {}
  // Bumped at the start of every initWithCoder call, including one that then fails. The refusal
  // test zeroes it per case to show that a refused class never reached its initialiser.
  static inline std::atomic<int> made{0};

  // The count is written twice more in derived forms, so that initWithCoder can cross-check the
  // fields; count 7 writes odd true and quarter 1.75. The extra goes under a key that starts with
  // $, which the archive must keep apart from its own $-keys.
  void encodeWithCoder(NSCoder& coder) const {
    coder.encodeObject(title_, "title");
    coder.encodeInt64(count_, "count");
    coder.encodeBool(count_ % 2 == 1, "odd");
    coder.encodeDouble(static_cast<double>(count_) / 4, "quarter");
    coder.encodeObject(extra_, "$extra");
  }
  static Id initWithCoder(NSCoder& coder) {
    ++made;
    // A missing title, or one that is not a string, gives null and no badge.
    auto title = as<NSString>(coder.decodeObjectOfClass(NSString::staticClassInfo(), "title"));
    if (!title)
      return nullptr;
    const std::int64_t count = coder.decodeInt64ForKey("count");
    // Exact equality on quarter is sound here. Dividing an integer by 4 only shifts the exponent,
    // so for counts within a double's 53-bit range the stored and recomputed values match bit for
    // bit. Any disagreement fails the coder with a read-corrupt error.
    if (coder.decodeBoolForKey("odd") != (count % 2 == 1) || coder.decodeDoubleForKey("quarter") != count / 4.0) {
      coder.failWithError(NSCoder::readCorruptError("inconsistent badge"));
      return nullptr;
    }
    // The extra may be a badge, an array or a string. A nested badge inside an array decodes
    // through this same set.
    Id extra = coder.decodeObjectOfClasses(
        {&ArchivedBadge::staticClassInfo(), &NSArray::staticClassInfo(), &NSString::staticClassInfo()}, "$extra");
    return std::make_shared<ArchivedBadge>(title, count, extra);
  }
  // Compares title, count and extra. Extra goes through objectsEqual because it may be null on
  // either side; the "nothing" round trip relies on objectsEqual treating two nulls as equal.
  bool isEqual(const Object* other) const override {
    auto* badge = dynamic_cast<const ArchivedBadge*>(other);
    return badge && badge->title_->isEqual(title_.get()) && badge->count_ == count_ &&
           objectsEqual(badge->extra_.get(), extra_.get());
  }
  std::string description() const override { return "badge " + title_->string() + " " + std::to_string(count_); }

private:
  Ref<NSString> title_;
  std::int64_t count_;
  Id extra_;
};
// Registers ArchivedBadge with secure coding. This lets the unarchiver find it by its archived
// class name and lets the secure paths accept it.
CR_DEFINE_CLASS_WITH(ArchivedBadge, Object, [](ClassInfo& c) { addSecureCoding<ArchivedBadge>(c); })

namespace {

// Shorthands for the class descriptors that fill the allowed-class lists below.
const ClassInfo& A() {
  return NSArray::staticClassInfo();
}
const ClassInfo& D() {
  return NSDictionary::staticClassInfo();
}
const ClassInfo& S() {
  return NSString::staticClassInfo();
}
const ClassInfo& N() {
  return NSNumber::staticClassInfo();
}

const ClassInfo& Badge() {
  return ArchivedBadge::staticClassInfo();
}

// Archives root, securely unless told otherwise. A null result is recorded as a test failure with
// the error's description. It is still returned, so the caller can ASSERT on it and stop.
Ref<NSData> archive(const Id& root, bool secure = true) {
  Ref<Error> error;
  auto data = NSKeyedArchiver::archivedDataWithRootObject(root, secure, &error);
  EXPECT_TRUE(data) << describe(error);
  return data;
}

// An independent reading of our archives: plistlib parses the property list (UIDs are its own type) and this script
// follows the layout by itself, printing the graph in the canonical text of IndependentReaders.h. It also checks the
// frame: $archiver, $version, $top and "$null" first, and that every $class points at a $classname / $classes entry.
const char* kUnarchiveScript = R"PY(
import plistlib, sys, datetime, math, struct
with open(sys.argv[1], 'rb') as f:
    a = plistlib.load(f)
assert a['$archiver'] == 'NSKeyedArchiver', a['$archiver']
assert a['$version'] == 100000
objs = a['$objects']
assert objs[0] == '$null'
assert set(a.keys()) == {'$archiver', '$version', '$top', '$objects'}
def hx(b): return b.hex()
def c(u):
    assert isinstance(u, plistlib.UID), u
    if u.data == 0: return 'nil'
    v = objs[u.data]
    if isinstance(v, bool): return 'b:' + ('true' if v else 'false')
    if isinstance(v, int): return 'i:%d' % v
    if isinstance(v, float): return 'r:' + struct.pack('>d', v).hex()
    if isinstance(v, str): return 's:' + hx(v.encode('utf-8'))
    if isinstance(v, bytes): return 'd:' + hx(v)
    cls = objs[v['$class'].data]
    name = cls['$classname']
    assert cls['$classes'][0] == name and cls['$classes'][-1] == 'NSObject', cls
    if name in ('NSArray', 'NSMutableArray'):
        return '[' + ','.join(c(x) for x in v['NS.objects']) + ']'
    if name in ('NSSet', 'NSMutableSet'):
        return 'set(' + ','.join(sorted(c(x) for x in v['NS.objects'])) + ')'
    if name in ('NSDictionary', 'NSMutableDictionary'):
        pairs = sorted((c(k), c(x)) for k, x in zip(v['NS.keys'], v['NS.objects']))
        return '{' + ','.join(k + ':' + x for k, x in pairs) + '}'
    if name == 'NSDate':
        return 't:%d' % math.floor(v['NS.time'] + 978307200)
    if name == 'NSUUID':
        return 'uuid:' + hx(v['NS.uuidbytes'])
    if name == 'NSNull':
        return 'null'
    if name == 'NSValue':
        return 'value:' + v['NS.objctype'] + ':' + hx(v['NS.bytes'])
    keys = sorted(k for k in v if k != '$class')
    return name + '(' + ','.join(k + '=' + (c(v[k]) if isinstance(v[k], plistlib.UID) else repr(v[k])) for k in keys) + ')'
print(c(a['$top']['root']), end='')
)PY";

// Writes the archive bytes to a temporary file that lives until this call returns, then runs the
// script on it. The result carries the exit status, the printed graph and the error output.
ProcessResult unarchiveWithPython(const Ref<NSData>& data) {
  testing_plist::TemporaryFile file(data->vector());
  return runProcess({"/usr/bin/python3", "-c", kUnarchiveScript, file.path()});
}

// One round trip: the root to archive, the classes the secure read allows, and the canonical text
// the script must print.
struct RoundTrip {
  const char* name;
  Id root;
  std::vector<const ClassInfo*> allowed;
  const char* python; // what the independent reading prints
};

TEST(KeyedArchiving, PlatformTypesComeBackEqualAndPythonReadsTheLayout) {
  NSUUID::Bytes uuidBytes{};
  // The bytes count up from 0xA0, which gives the a0 to af text the script prints.
  for (std::size_t i = 0; i < uuidBytes.size(); ++i)
    uuidBytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  // Boxed with type Q. The script prints the stored bytes, which come out least significant first,
  // as 0807060504030201 shows.
  std::uint64_t boxed = 0x0102030405060708ull;
  // The same string object twice in one list must read back as two equal members, however the
  // archiver shares it.
  auto shared = Str("shared");
  auto mutableList = NSMutableArray::array();
  mutableList->addObject(Str("m"));
  auto mutableDictionary = NSMutableDictionary::dictionary();
  mutableDictionary->setObject(NSNumber::numberWithBool(true), Str("flag"));
  // The script sorts set members and dictionary pairs, so these texts do not depend on write
  // order. The date keeps its .25 seconds for our equality, while the script floors it to
  // 1700000000. A member that is literally the text $null must come back as text and must not be
  // taken for the placeholder at index 0.
  const RoundTrip cases[] = {
      {"list",
       NSArray::arrayWithObjects({Str("a"), NSNumber::numberWithInt(-2), NSNumber::numberWithDouble(0.5)}),
       {&A(), &S(), &N()},
       "[s:61,i:-2,r:3fe0000000000000]"},
      {"dictionary",
       NSDictionary::dictionaryWithObjectsAndKeys({{Str("k"), Str("v")}, {Str("n"), Str("w")}}),
       {&D(), &S()},
       "{s:6b:s:76,s:6e:s:77}"},
      {"mutable list", mutableList, {&A(), &S()}, "[s:6d]"},
      {"mutable dictionary", mutableDictionary, {&D(), &S(), &N()}, "{s:666c6167:b:true}"},
      {"text root", Str("plain"), {&S()}, "s:706c61696e"},
      {"empty list", NSArray::array(), {&A()}, "[]"},
      {"shared member", NSArray::arrayWithObjects({shared, shared}), {&A(), &S()}, "[s:736861726564,s:736861726564]"},
      {"date", NSDate::dateWithTimeIntervalSince1970(1700000000.25), {&NSDate::staticClassInfo()}, "t:1700000000"},
      {"uuid",
       std::make_shared<NSUUID>(uuidBytes),
       {&NSUUID::staticClassInfo()},
       "uuid:a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"},
      {"null in a list", NSArray::arrayWithObjects({NSNull::null()}), {&A(), &NSNull::staticClassInfo()}, "[null]"},
      {"set", NSSet::setWithObjects({Str("x"), Str("y")}), {&NSSet::staticClassInfo(), &S()}, "set(s:78,s:79)"},
      {"value box", NSValue::valueWithBytes(&boxed, "Q"), {&NSValue::staticClassInfo()}, "value:Q:0807060504030201"},
      {"data", NSData::dataWithBytes("\x00\xff", 2), {&NSData::staticClassInfo()}, "d:00ff"},
      {"nothing", nullptr, {&A()}, "nil"},
      {"the text $null", NSArray::arrayWithObjects({Str("$null")}), {&A(), &S()}, "[s:246e756c6c]"},
  };
  for (const auto& c : cases) {
    auto data = archive(c.root);
    ASSERT_TRUE(data) << c.name;
    auto python = unarchiveWithPython(data);
    // Both the exit status and the output are checked: a failed assertion in the script exits
    // nonzero, with its reason in the error output.
    EXPECT_EQ(python.exitStatus, 0) << c.name << python.errors;
    EXPECT_EQ(python.output, c.python) << c.name;
    Ref<Error> error;
    Id back = NSKeyedUnarchiver::unarchivedObjectOfClasses(c.allowed, data, &error);
    EXPECT_FALSE(error) << c.name << ": " << describe(error);
    // Equality compares the contents. The class-name check below also requires each mutable root
    // to come back as its own class.
    EXPECT_TRUE(objectsEqual(back.get(), c.root.get())) << c.name << ": " << describe(back);
    // Skipped for the null root, which has no class to compare.
    if (c.root && back) {
      EXPECT_EQ(back->classInfo().name(), c.root->classInfo().name()) << c.name;
    }
  }
}

TEST(KeyedArchiving, AnArchivableClassComesBackThroughTheRegistry) {
  // The inner badge sits inside the outer badge's extra array. It must decode through the registry
  // below another object and pass the class set that initWithCoder names.
  auto inner = std::make_shared<ArchivedBadge>(Str("inner"), 2);
  auto badge = std::make_shared<ArchivedBadge>(Str("gold"), 7, NSArray::arrayWithObjects({inner, Str("tail")}));
  auto data = archive(badge);
  ASSERT_TRUE(data);
  Ref<Error> error;
  // Only Badge is allowed at the root. The array and strings below it are admitted by the set that
  // initWithCoder passes for $extra.
  Id back = NSKeyedUnarchiver::unarchivedObjectOfClass(Badge(), data, &error);
  ASSERT_TRUE(back) << describe(error);
  EXPECT_TRUE(back->isEqual(badge.get())) << describe(back);
  // A key of the class's own that begins with "$" does not clash with the format's keys.
  auto python = unarchiveWithPython(data);
  EXPECT_EQ(python.exitStatus, 0) << python.errors;
  // The script prints the class's own key as $$extra, so a leading $ is doubled in the archive.
  // count=7 comes from repr of an inline integer, not from a UID reference.
  EXPECT_NE(python.output.find("$$extra=["), std::string::npos) << python.output;
  EXPECT_NE(python.output.find("count=7"), std::string::npos) << python.output;
}

// One refusal case: a root that archives fine but holds some class outside the allowed set.
struct Refusal {
  const char* name;
  Id root;
  std::vector<const ClassInfo*> allowed;
};

// Secure decoding checks the class of every object against the allowed set, members of collections too, before the
// object is made: a refused class gives no object and the coder error, and its initialiser never runs.
TEST(KeyedArchiving, ClassesOutsideTheAllowedSetAreRefusedBeforeAnythingIsMade) {
  auto badge = std::make_shared<ArchivedBadge>(Str("b"), 1);
  // Each case hides a disallowed class at a different place: the root, a list member, a dictionary
  // value or key, a nested member, or a number under a mutable-list allowance.
  const Refusal cases[] = {
      {"root of another class", badge, {&A()}},
      {"list member", NSArray::arrayWithObjects({Str("ok"), badge}), {&A(), &S()}},
      {"dictionary value", NSDictionary::dictionaryWithObjectsAndKeys({{Str("k"), badge}}), {&D(), &S()}},
      {"dictionary key of another class",
       NSDictionary::dictionaryWithObjectsAndKeys({{NSNumber::numberWithInt(1), Str("v")}}),
       {&D(), &S()}},
      {"nested list member",
       NSArray::arrayWithObjects({NSArray::arrayWithObjects({NSNumber::numberWithInt(3)})}),
       {&A(), &S()}},
      {"text where a list is expected", Str("text"), {&A()}},
      {"mutable list is a list, but its number member is not allowed",
       NSArray::arrayWithObjects({NSNumber::numberWithInt(1)}),
       {&NSMutableArray::staticClassInfo(), &A()}},
  };
  for (const auto& c : cases) {
    auto data = archive(c.root);
    ASSERT_TRUE(data) << c.name;
    // Reset per case, so a nonzero count points at the case whose badge initialiser ran.
    ArchivedBadge::made = 0;
    Ref<Error> error;
    Id back = NSKeyedUnarchiver::unarchivedObjectOfClasses(c.allowed, data, &error);
    EXPECT_FALSE(back) << c.name;
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain) << c.name;
    EXPECT_EQ(error->code(), NSCoderReadCorruptError) << c.name;
    // Zero proves the class check came before the badge was made, even where the badge is only a
    // member of the root.
    EXPECT_EQ(ArchivedBadge::made, 0) << c.name;
  }
}

// The debug description is built from the key, the archived class name and the allowed set in
// braces.
TEST(KeyedArchiving, TheRefusalNamesTheKeyTheClassAndTheAllowedClasses) {
  Ref<Error> error;
  EXPECT_FALSE(NSKeyedUnarchiver::unarchivedObjectOfClass(A(), archive(Str("x")), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(describe(error->userInfo()->objectForKey(NSDebugDescriptionErrorKey)),
            "value for key 'root' was of unexpected class 'NSString'. Allowed classes are '{(NSArray)}'.");
}

TEST(KeyedArchiving, ASubclassOfAnAllowedClassIsAllowed) {
  auto list = NSMutableArray::array();
  list->addObject(Str("x"));
  Ref<Error> error;
  // The archived NSMutableArray passes a set that names only NSArray, and it comes back still
  // mutable.
  Id back = NSKeyedUnarchiver::unarchivedObjectOfClasses({&A(), &S()}, archive(list), &error);
  ASSERT_TRUE(back) << describe(error);
  EXPECT_TRUE(as<NSMutableArray>(back));
}

// A class that archives but does not claim secure coding.
class InsecureThing : public Object {
  CR_OBJECT_CLASS(InsecureThing, Object)
public:
  explicit InsecureThing(std::int64_t n) : n_(n) {}
  std::int64_t n() const { return n_; }
  void encodeWithCoder(NSCoder& coder) const { coder.encodeInt64(n_, "n"); }
  static Id initWithCoder(NSCoder& coder) { return std::make_shared<InsecureThing>(coder.decodeInt64ForKey("n")); }

private:
  std::int64_t n_;
};
// Registers the coding methods by hand as runtime methods and claims no secure coding. The class
// can be archived and read back by selector, but every secure path refuses it.
CR_DEFINE_CLASS_WITH(InsecureThing, Object, [](ClassInfo& c) {
  c.addMethod("encodeWithCoder:", "v24@0:8@16", [](Object& self, Selector, std::span<const Id> arguments) -> Id {
    static_cast<InsecureThing&>(self).encodeWithCoder(*std::dynamic_pointer_cast<NSCoder>(arguments[0]));
    return nullptr;
  });
  c.addClassMethod("initWithCoder:", "@24@0:8@16", [](Object&, Selector, std::span<const Id> arguments) -> Id {
    return InsecureThing::initWithCoder(*std::dynamic_pointer_cast<NSCoder>(arguments[0]));
  });
})

// A class the archiver cannot take at all.
class UnarchivableThing : public Object {
  // Declares no coding methods, so the archiver has nothing to call for it.
  CR_OBJECT_CLASS(UnarchivableThing, Object)
};
CR_DEFINE_CLASS(UnarchivableThing, Object)

TEST(KeyedArchiving, SecureCodingIsRequiredOnBothSidesWhenAsked) {
  // Three steps follow. A secure archive is refused as an invalid value. An insecure archive
  // succeeds, but a secure read of it is refused as corrupt. The insecure read then brings back
  // 41.
  auto thing = std::make_shared<InsecureThing>(41);
  Ref<Error> error;
  EXPECT_FALSE(NSKeyedArchiver::archivedDataWithRootObject(thing, true, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), NSCoderInvalidValueError);

  auto data = archive(thing, false);
  ASSERT_TRUE(data);
  // The error is cleared between steps, so each assertion sees only the last call's error.
  error = nullptr;
  EXPECT_FALSE(NSKeyedUnarchiver::unarchivedObjectOfClass(InsecureThing::staticClassInfo(), data, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), NSCoderReadCorruptError);

  error = nullptr;
  auto back = as<InsecureThing>(NSKeyedUnarchiver::unarchiveObjectWithData(data, &error));
  ASSERT_TRUE(back) << describe(error);
  EXPECT_EQ(back->n(), 41);
}

TEST(KeyedArchiving, AnObjectThatCannotBeArchivedIsAnErrorNotAnException) {
  // Both modes must report the unarchivable member as an error naming its class, rather than
  // throwing out of the archiver.
  for (bool secure : {true, false}) {
    Ref<Error> error;
    auto root = NSArray::arrayWithObjects({Str("a"), std::make_shared<UnarchivableThing>()});
    EXPECT_FALSE(NSKeyedArchiver::archivedDataWithRootObject(root, secure, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
    EXPECT_EQ(error->code(), NSCoderInvalidValueError);
    EXPECT_NE(describe(error).find("UnarchivableThing"), std::string::npos) << describe(error);
  }
}

TEST(KeyedArchiving, NestingIsCappedOnBothSides) {
  Id deep = Str("bottom");
  // kMaxDepth - 1 arrays around the string make kMaxDepth nested objects, and the reader must
  // accept that.
  for (int i = 0; i < NSKeyedUnarchiver::kMaxDepth - 1; ++i)
    deep = NSArray::arrayWithObjects({deep});
  auto data = archive(deep);
  ASSERT_TRUE(data);
  Ref<Error> error;
  EXPECT_TRUE(NSKeyedUnarchiver::unarchivedObjectOfClasses({&A(), &S()}, data, &error)) << describe(error);
  // Ten more wraps make the archiver itself refuse the graph, with an invalid-value error.
  for (int i = 0; i < 10; ++i)
    deep = NSArray::arrayWithObjects({deep});
  error = nullptr;
  EXPECT_FALSE(NSKeyedArchiver::archivedDataWithRootObject(deep, true, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), NSCoderInvalidValueError);
}

// ---- archives made by hand: what a hostile or damaged file may hold ----

using testing_archive::classEntry;
using testing_archive::handMade;
using testing_archive::U;

// An array object as it sits in $objects: the member references under NS.objects and the index of
// its class entry under $class.
Id arrayObject(std::vector<Id> refs, std::uint64_t cls) {
  return NSDictionary::dictionaryWithObjectsAndKeys(
      {{Str("NS.objects"), NSArray::arrayWithVector(std::move(refs))}, {Str("$class"), U(cls)}});
}

// One damaged input and the name reported when it is not refused.
struct Corrupt {
  const char* name;
  Ref<NSData> data;
};

TEST(KeyedArchiving, CorruptArchivesGiveTheCoderErrorAndNoObject) {
  const std::string text = "no archive at all";
  // A valid XML property list whose top is an array. Its only fault is that it lacks the archive
  // frame.
  auto xml = PropertyList::write(NSArray::arrayWithObjects({Str("x")}), PropertyList::Format::XML);
  // The cases run from no bytes at all to damaged frames and damaged objects. A frame may have a
  // wrong or missing archiver, version, $null entry or root. An object may have a bad class
  // reference, bad members or bad fields. The self-holding and mutually holding lists require a
  // cycle to end in an error, and a reference to index 0 inside a list is refused too.
  const Corrupt cases[] = {
      {"absent data", nullptr},
      {"empty data", NSData::dataWithBytes(nullptr, 0)},
      {"text", NSData::dataWithBytes(text.data(), text.size())},
      {"a property list that is no archive", NSData::dataWithBytes(xml->data(), xml->size())},
      {"wrong archiver", handMade({Str("$null"), Str("x")}, nullptr, Str("NSArchiver"))},
      {"no archiver", handMade({Str("$null"), Str("x")}, nullptr, nullptr)},
      {"wrong version",
       handMade({Str("$null"), Str("x")}, nullptr, Str("NSKeyedArchiver"), NSNumber::numberWithInt(7))},
      {"no $null first", handMade({Str("x"), Str("y")})},
      {"no root", handMade({Str("$null"), Str("x")}, NSDictionary::dictionary())},
      {"root is a number, not a UID",
       handMade({Str("$null"), Str("x")},
                NSDictionary::dictionaryWithObjectsAndKeys({{Str("root"), NSNumber::numberWithInt(1)}}))},
      {"root out of range",
       handMade({Str("$null"), Str("x")}, NSDictionary::dictionaryWithObjectsAndKeys({{Str("root"), U(9)}}))},
      {"no class",
       handMade({Str("$null"), NSDictionary::dictionaryWithObjectsAndKeys({{Str("NS.objects"), NSArray::array()}})})},
      {"class out of range", handMade({Str("$null"), arrayObject({}, 40)})},
      {"class entry without a name", handMade({Str("$null"), arrayObject({}, 2), NSDictionary::dictionary()})},
      {"class that is its own object", handMade({Str("$null"), arrayObject({}, 1)})},
      {"unknown class", handMade({Str("$null"), arrayObject({}, 2), classEntry("NoSuchClassAnywhere")})},
      {"list without its objects",
       handMade(
           {Str("$null"), NSDictionary::dictionaryWithObjectsAndKeys({{Str("$class"), U(2)}}), classEntry("NSArray")})},
      {"list member that is no UID", handMade({Str("$null"), arrayObject({Str("inline")}, 2), classEntry("NSArray")})},
      {"list member out of range", handMade({Str("$null"), arrayObject({U(77)}, 2), classEntry("NSArray")})},
      {"list holding $null", handMade({Str("$null"), arrayObject({U(0)}, 2), classEntry("NSArray")})},
      {"list holding itself", handMade({Str("$null"), arrayObject({U(1)}, 2), classEntry("NSArray")})},
      {"two lists holding each other",
       handMade({Str("$null"), arrayObject({U(3)}, 2), classEntry("NSArray"), arrayObject({U(1)}, 2)})},
      {"dictionary keys and objects differ in number",
       handMade({Str("$null"),
                 NSDictionary::dictionaryWithObjectsAndKeys({{Str("NS.keys"), NSArray::arrayWithObjects({U(3)})},
                                                             {Str("NS.objects"), NSArray::array()},
                                                             {Str("$class"), U(2)}}),
                 classEntry("NSDictionary"), Str("k")})},
      {"date without its time",
       handMade({Str("$null"),
                 NSDictionary::dictionaryWithObjectsAndKeys({{Str("NS.time"), Str("soon")}, {Str("$class"), U(2)}}),
                 classEntry("NSDate")})},
      {"value box whose bytes do not fit its type",
       handMade({Str("$null"),
                 NSDictionary::dictionaryWithObjectsAndKeys({{Str("NS.objctype"), Str("Q")},
                                                             {Str("NS.bytes"), NSData::dataWithBytes("abc", 3)},
                                                             {Str("$class"), U(2)}}),
                 classEntry("NSValue")})},
      {"badge whose count is text",
       handMade({Str("$null"),
                 NSDictionary::dictionaryWithObjectsAndKeys(
                     {{Str("title"), U(3)}, {Str("count"), Str("seven")}, {Str("$class"), U(2)}}),
                 classEntry("ArchivedBadge"), Str("t")})},
  };
  // Every class the cases use is allowed. So each failure has to come from the damage itself, not
  // from the class check.
  const std::vector<const ClassInfo*> allowed{
      &A(), &D(), &S(), &N(), &NSDate::staticClassInfo(), &NSValue::staticClassInfo(), &Badge()};
  for (const auto& c : cases) {
    Ref<Error> error;
    Id back = NSKeyedUnarchiver::unarchivedObjectOfClasses(allowed, c.data, &error);
    EXPECT_FALSE(back) << c.name << ": " << describe(back);
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain) << c.name;
    EXPECT_EQ(error->code(), NSCoderReadCorruptError) << c.name;
    // The insecure path is as careful about the archive itself.
    error = nullptr;
    EXPECT_FALSE(NSKeyedUnarchiver::unarchiveObjectWithData(c.data, &error)) << c.name;
    EXPECT_TRUE(error) << c.name;
  }
}

TEST(KeyedArchiving, EveryTruncationOfAnArchiveFailsCleanly) {
  auto badge = std::make_shared<ArchivedBadge>(Str("gold"), 7, NSArray::arrayWithObjects({Str("a"), Str("b")}));
  auto data = archive(badge);
  ASSERT_TRUE(data);
  // Every prefix from zero bytes to one byte short of the whole archive must give null and an
  // error.
  for (std::size_t n = 0; n < data->length(); ++n) {
    Ref<Error> error;
    auto cut = NSData::dataWithBytes(data->bytes(), n);
    EXPECT_FALSE(NSKeyedUnarchiver::unarchivedObjectOfClass(Badge(), cut, &error)) << n;
    EXPECT_TRUE(error) << n;
  }
}

TEST(KeyedArchiving, AnArchiveOverTheSizeCapIsRefusedUnread) {
  // One byte past kMaxArchiveBytes, the smallest size the cap must refuse.
  std::vector<std::uint8_t> big(NSKeyedUnarchiver::kMaxArchiveBytes + 1, 0);
  Ref<Error> error;
  EXPECT_FALSE(NSKeyedUnarchiver::unarchivedObjectOfClass(A(), NSData::dataWithBytes(big.data(), big.size()), &error));
  ASSERT_TRUE(error);
  // The size refusal uses the same read-corrupt code as any other damaged archive.
  EXPECT_EQ(error->code(), NSCoderReadCorruptError);
}

} // namespace
