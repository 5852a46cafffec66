// A function that changes the collection it is walked over must meet the platform's NSGenericException at the next
// step, and must be able to use the element it was handed for the whole call even though the change freed the
// collection's storage (run under AddressSanitizer, a dangling element is a heap-use-after-free).
#include "CRKit/collections/NSArray+Functional.h"
#include "CRKit/collections/NSDictionary+Functional.h"
#include "CRKit/collections/NSSet+Functional.h"
#include "CollectionsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Long texts live on the heap, so a freed element is a freed allocation that ASan watches.
Id element(int i) {
  // Each index gives a distinct text, so sets and dictionaries built from these elements never
  // merge two of them.
  return Str("an element long enough to live on the heap, number " + std::to_string(i));
}

// The list has four elements, so after a change in the first call the walk still has later steps
// to reach. When nothing changes, the tests expect exactly four calls.
Ref<NSMutableArray> mutableList() {
  auto list = NSMutableArray::array();
  for (int i = 0; i < 4; ++i)
    list->addObject(element(i));
  return list;
}

// Changes of the receiver from inside the function: growing it past its capacity moves the storage, emptying it
// releases every element.
enum class Change { Grow, Empty };

// Grow appends 64 new texts, numbered 100 to 163. Empty removes all four original elements, so
// nothing but the operation's own hold keeps the handed element alive.
void change(NSMutableArray& list, Change how) {
  if (how == Change::Grow)
    for (int i = 0; i < 64; ++i)
      list.addObject(element(100 + i));
  else
    list.removeAllObjects();
}

// ASSERT_TRUE here returns only from this helper, and the caller carries on. The reason is matched
// in two pieces, "*** Collection <" with the class name and the closing text, so whatever lies
// between them is left open.
void expectMutationException(const std::function<void()>& walk, const char* className) {
  SCOPED_TRACE(className);
  auto raised = raisedBy(walk);
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->name(), "NSGenericException");
  EXPECT_NE(raised->reason().find(std::string("*** Collection <") + className), std::string::npos) << raised->reason();
  EXPECT_NE(raised->reason().find("> was mutated while being enumerated."), std::string::npos) << raised->reason();
}

// Pairs a name for the trace with an adapter that fits one common body into each operation's own
// function shape.
struct ListOperation {
  const char* name;
  // Calls the operation on `list` with a function that runs `body` on the element and returns what the
  // operation's function returns.
  std::function<void(const Ref<NSArray>&, const std::function<void(const Id&)>&)> call;
};

// The table is built once as a function-local static. Each adapter runs body and then, through the
// comma operator, yields what the operation needs. Operations that need a result get the element
// itself, and predicates get false, so filters and searches keep walking until the change stops
// them.
const std::vector<ListOperation>& listOperations() {
  static const std::vector<ListOperation> operations = {
      {"cr_forEach", [](auto& l, auto& body) { cr_forEach(l, [&](const Id& e) { body(e); }); }},
      {"cr_forEachWithIndex",
       [](auto& l, auto& body) { cr_forEachWithIndex(l, [&](const Id& e, std::uint64_t) { body(e); }); }},
      {"cr_map", [](auto& l, auto& body) { cr_map(l, [&](const Id& e) { return body(e), e; }); }},
      {"cr_compactMap", [](auto& l, auto& body) { cr_compactMap(l, [&](const Id& e) { return body(e), e; }); }},
      {"cr_tryMap", [](auto& l, auto& body) { cr_tryMap(l, [&](const Id& e, Ref<Error>*) { return body(e), e; }); }},
      {"cr_reduce",
       [](auto& l, auto& body) {
         // The accumulator is ignored. Returning e makes each step's result the current element,
         // starting from Num(0).
         cr_reduce(
             l, [&](const Id&, const Id& e) { return body(e), e; }, Num(0));
       }},
      {"cr_filter", [](auto& l, auto& body) { cr_filter(l, [&](const Id& e) { return body(e), false; }); }},
      {"cr_countIf", [](auto& l, auto& body) { cr_countIf(l, [&](const Id& e) { return body(e), false; }); }},
      {"cr_first", [](auto& l, auto& body) { cr_first(l, [&](const Id& e) { return body(e), false; }); }},
      {"cr_firstIndexWithIndex",
       [](auto& l, auto& body) {
         cr_firstIndexWithIndex(l, [&](const Id& e, std::uint64_t) { return body(e), false; });
       }},
      {"cr_last", [](auto& l, auto& body) { cr_last(l, [&](const Id& e) { return body(e), false; }); }},
      {"cr_max", [](auto& l, auto& body) { cr_max(l, [&](const Id&, const Id& e) { return body(e), false; }); }},
      {"cr_min", [](auto& l, auto& body) { cr_min(l, [&](const Id& e, const Id&) { return body(e), false; }); }},
      {"cr_classify", [](auto& l, auto& body) { cr_classify(l, [&](const Id& e) { return body(e), e; }); }},
      {"cr_dictionaryWithMappedKeys",
       [](auto& l, auto& body) { cr_dictionaryWithMappedKeys(l, [&](const Id& e) { return body(e), e; }); }},
      {"cr_dictionaryWithMappedValues",
       [](auto& l, auto& body) { cr_dictionaryWithMappedValues(l, [&](const Id& e) { return body(e), e; }); }},
      {"cr_pairwise", [](auto& l, auto& body) { cr_pairwise(l, [&](const Id&, const Id& e) { body(e); }); }},
  };
  return operations;
}

// Every operation is paired with both changes, and each pair gets a fresh list, so one case's
// change never carries into the next.
TEST(MutationDuringEnumeration, EveryListOperationRaisesAndKeepsTheHandedElementAlive) {
  for (Change how : {Change::Grow, Change::Empty}) {
    for (const auto& operation : listOperations()) {
      SCOPED_TRACE(std::string(operation.name) + (how == Change::Grow ? " growing" : " emptying"));
      auto list = mutableList();
      std::vector<std::string> seen;
      expectMutationException(
          [&] {
            // The body changes list first and only then reads e. With Empty, a handed element that
            // the operation did not hold itself would already be freed when textOf reads it.
            operation.call(list, [&](const Id& e) {
              change(*list, how);
              // The element must still be the one handed over, after the change.
              seen.push_back(textOf(e));
            });
          },
          "NSMutableArray");
      // Exactly one call proves the exception came at the very next step, before a second element
      // was handed over.
      ASSERT_EQ(seen.size(), 1u) << "the walk went on after the change";
      // rfind with start 0 is a starts-with test: the text read after the change still has
      // element()'s prefix.
      EXPECT_EQ(seen[0].rfind("an element long enough", 0), 0u);
    }
  }
}

// For each mutable kind, the change in the first iteration must raise when the loop advances, and
// the reads after the change must still see a live element.
TEST(MutationDuringEnumeration, PlainLoopsRaiseForEveryCollection) {
  auto list = mutableList();
  expectMutationException(
      [&] {
        for (const Id& e : *list) {
          list->removeAllObjects();
          EXPECT_FALSE(textOf(e).empty());
        }
      },
      "NSMutableArray");

  auto set = NSMutableSet::set();
  for (int i = 0; i < 3; ++i)
    set->addObject(element(i));
  expectMutationException(
      [&] {
        for (const Id& e : *set) {
          // Removing just the element in hand already counts as a change.
          set->removeObject(e);
          EXPECT_FALSE(textOf(e).empty());
        }
      },
      "NSMutableSet");

  auto ordered = NSMutableOrderedSet::orderedSet();
  for (int i = 0; i < 3; ++i)
    ordered->addObject(element(i));
  expectMutationException(
      [&] {
        for (const Id& e : *ordered) {
          ordered->removeAllObjects();
          EXPECT_FALSE(textOf(e).empty());
        }
      },
      "NSMutableOrderedSet");

  auto map = NSMutableDictionary::dictionary();
  for (int i = 0; i < 3; ++i)
    map->setObject(element(i), element(10 + i));
  expectMutationException(
      [&] {
        // Both the key and the value are read after removeAllObjects, so both must outlive the
        // emptying.
        for (const auto& [key, value] : *map) {
          map->removeAllObjects();
          EXPECT_FALSE(textOf(key).empty());
          EXPECT_FALSE(textOf(value).empty());
        }
      },
      "NSMutableDictionary");
}

// Builds a fresh three-element set for each case below, because each case leaves the previous set
// changed.
Ref<NSMutableSet> mutableSet() {
  auto set = NSMutableSet::set();
  for (int i = 0; i < 3; ++i)
    set->addObject(element(i));
  return set;
}

// Builds a fresh three-element dictionary, with keys from element(10) to element(12) and values
// from element(0) to element(2).
Ref<NSMutableDictionary> mutableDictionary() {
  auto map = NSMutableDictionary::dictionary();
  for (int i = 0; i < 3; ++i)
    map->setObject(element(i), element(10 + i));
  return map;
}

TEST(MutationDuringEnumeration, SetAndDictionaryOperationsRaise) {
  auto set = mutableSet();
  expectMutationException(
      [&] {
        cr_map(set, [&](const Id& e) {
          set->removeAllObjects();
          return Str(textOf(e));
        });
      },
      "NSMutableSet");
  // The previous case emptied the set, so the next case needs new elements to walk.
  set = mutableSet();
  // Adding a new text, the element's text with "!" appended, is a change too, even though the
  // filter would keep every element.
  expectMutationException(
      [&] { cr_filter(set, [&](const Id& e) { return set->addObject(Str(textOf(e) + "!")), true; }); }, "NSMutableSet");

  auto map = mutableDictionary();
  expectMutationException(
      [&] {
        cr_mapValues(map, [&](const Id& key, const Id& value) {
          map->removeAllObjects();
          return Str(textOf(key) + textOf(value));
        });
      },
      "NSMutableDictionary");
  map = mutableDictionary();
  // The key Num(1) is new to the map on the first call, so setObject inserts rather than replaces.
  expectMutationException(
      [&] { cr_forEach(map, [&](const Id& key, const Id&) { map->setObject(Num(1), Str(textOf(key) + "?")); }); },
      "NSMutableDictionary");
}

// holder is the only Ref the test keeps. After the first call sets it to null, the list lives only
// through the walk's own hold, and all four elements must still be visited.
TEST(MutationDuringEnumeration, AWalkKeepsItsCollectionAliveWhenTheFunctionDropsTheLastOtherReference) {
  Ref<NSArray> holder = mutableList();
  std::vector<std::string> seen;
  // The function releases the only other owner of the list it is walking; the walk ends normally.
  cr_forEach(holder, [&](const Id& e) {
    seen.push_back(textOf(e));
    holder = nullptr;
  });
  EXPECT_EQ(seen.size(), 4u);
}

// containsObject and count only read, so all four calls happen and nothing raises.
TEST(MutationDuringEnumeration, ReadingDuringTheWalkIsNoChange) {
  auto list = mutableList();
  std::uint64_t calls = 0;
  cr_forEach(list, [&](const Id& e) {
    ++calls;
    EXPECT_TRUE(list->containsObject(e));
    EXPECT_EQ(list->count(), 4u);
  });
  EXPECT_EQ(calls, 4u);
}

} // namespace
