/*
 * Checks the map table made by strongToWeakObjectsMapTable, which keeps its keys alive but not its
 * values. Keys are matched by value. When a value ends, its entry stops counting and releases its
 * key, even if that key is never looked up again.
 */
#include "platform/foundation/collections/NSMapTable.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"

#include <gtest/gtest.h>

namespace {

TEST(NSMapTable, HoldsValuesWeaklyAndKeysStrongly) {
  auto table = NSMapTable::strongToWeakObjectsMapTable();
  Id value = Str("value");
  table->setObject(value, Str("key"));

  // An equal key of another object finds the entry.
  EXPECT_EQ(table->objectForKey(Str("key")), value);
  EXPECT_EQ(table->count(), 1u);
  EXPECT_TRUE(table->dictionaryRepresentation()->isEqual(
      NSDictionary::dictionaryWithObjectsAndKeys({{Str("key"), Str("value")}}).get()));

  // Once the local Id is dropped, nothing else keeps the value alive if the table holds it weakly.
  WeakRef<Object> watched = value;
  value.reset();
  EXPECT_TRUE(watched.expired()) << "the table must not keep its value alive";
  EXPECT_EQ(table->objectForKey(Str("key")), nullptr);
  EXPECT_EQ(table->count(), 0u);
  EXPECT_EQ(table->allKeys()->count(), 0u);
}

TEST(NSMapTable, ReplacesAndRemovesByEquality) {
  auto table = NSMapTable::strongToWeakObjectsMapTable();
  Id first = Num(1), second = Num(2);
  table->setObject(first, Num(7));
  // 7 and 7.0 are equal keys, so the second set replaces the first entry's value.
  table->setObject(second, Num(7.0)); // equal key of another type: the same entry
  EXPECT_EQ(table->count(), 1u);
  EXPECT_EQ(table->objectForKey(Num(7)), second);

  // A null value removes the key instead of storing null, while a null key throws.
  table->setObject(nullptr, Num(7)); // an absent value removes the key
  EXPECT_EQ(table->objectForKey(Num(7)), nullptr);
  table->setObject(first, Num(8));
  table->removeObjectForKey(Num(8));
  EXPECT_EQ(table->count(), 0u);
  EXPECT_THROW(table->setObject(first, nullptr), Exception);
}

TEST(NSMapTable, PurgesExpiredEntriesWithoutLookupsOfTheirKeys) {
  auto table = NSMapTable::strongToWeakObjectsMapTable();
  std::vector<WeakRef<Object>> keys;
  // After each iteration, the key is held by the table alone and the value by nothing.
  for (int i = 0; i < 100; ++i) {
    Id key = Str("expiring " + std::to_string(i));
    keys.push_back(key);
    Id shortLived = Num(i);
    table->setObject(shortLived, key);
  }
  // Each value ended right after it was stored; only other keys are used from here on.
  Id kept = Str("kept");
  // Three hundred sets under three other keys must purge the 100 ended entries along the way,
  // freeing every one of their keys and leaving a count of 3.
  for (int i = 0; i < 300; ++i)
    table->setObject(kept, Str("other " + std::to_string(i % 3)));

  for (const auto& key : keys)
    EXPECT_TRUE(key.expired()) << "an expired entry still holds its key";
  EXPECT_EQ(table->count(), 3u);
}

} // namespace
