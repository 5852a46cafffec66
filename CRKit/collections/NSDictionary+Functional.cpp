/*
 * Implements the dictionary counterparts of the list operations. Each one returns its empty answer
 * for an absent dictionary, refuses an empty function through `requireBlock`, then visits every
 * entry once in the dictionary's own iteration order. The value and key mappers build a mutable
 * dictionary sized to the receiver and return either an immutable copy of it or, for the try and
 * compact forms, the mutable dictionary itself.
 */
#include "CRKit/collections/NSDictionary+Functional.h"

#include "CRKit/collections/internal/FunctionalSupport.h"

#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"

namespace {
constexpr const char* kFile = "NSDictionary+Functional";

// Lines of the checks, as the kit has always reported them.
constexpr int kMapValuesLine = 17;
constexpr int kMapValuesResultLine = 23;
constexpr int kMapKeysLine = 30;
constexpr int kMapKeysResultLine = 36;
constexpr int kTryMapValuesLine = 44;
constexpr int kCompactMapValuesLine = 63;
constexpr int kCompactMapKeysLine = 77;
constexpr int kFilterLine = 90;
constexpr int kCountIfLine = 102;
constexpr int kMapToArrayLine = 114;
constexpr int kMapToSetLine = 124;

// Shared by `cr_mapValues` and `cr_mapKeys`; filled with the entry's key and value.
constexpr const char* kAbsentResultMessage =
    "Return value of dictionary map for key %@ and value %@ block must not be nil";

template <class Block> void requireBlock(const Block& block, const char* method, int line) {
  detail::requireBlock(block, method, kFile, line);
}
} // namespace

void cr_forEach(const Ref<NSDictionary>& dictionary, const CREntryBlock& block) {
  if (!dictionary)
    return;
  for (const auto& [key, value] : *dictionary)
    block(key, value);
}

// An absent result is caught here rather than left to `setObject`, so the message names the
// entry's key and value. Raising stops the walk and discards the partial result.
Ref<NSDictionary> cr_mapValues(const Ref<NSDictionary>& dictionary, const CREntryMapBlock& block) {
  if (!dictionary)
    return nullptr;
  requireBlock(block, "-[NSDictionary(Functional) cr_mapValues:]", kMapValuesLine);
  auto result = NSMutableDictionary::dictionary();
  result->reserve(dictionary->count());
  for (const auto& [key, value] : *dictionary) {
    Id newObj = block(key, value);
    if (!newObj)
      raiseParameterAssertion("newObj", "-[NSDictionary(Functional) cr_mapValues:]_block_invoke", kFile,
                              kMapValuesResultLine, Format(kAbsentResultMessage, key, value));
    result->setObject(newObj, key);
  }
  return result->copy();
}

// Each entry's value is stored under the key the function returns for that entry.
Ref<NSDictionary> cr_mapKeys(const Ref<NSDictionary>& dictionary, const CREntryMapBlock& block) {
  if (!dictionary)
    return nullptr;
  requireBlock(block, "-[NSDictionary(Functional) cr_mapKeys:]", kMapKeysLine);
  auto result = NSMutableDictionary::dictionary();
  result->reserve(dictionary->count());
  for (const auto& [key, value] : *dictionary) {
    Id newKey = block(key, value);
    if (!newKey)
      raiseParameterAssertion("newKey", "-[NSDictionary(Functional) cr_mapKeys:]_block_invoke", kFile,
                              kMapKeysResultLine, Format(kAbsentResultMessage, key, value));
    result->setObject(value, newKey);
  }
  return result->copy();
}

Ref<NSMutableDictionary> cr_tryMapValues(const Ref<NSDictionary>& dictionary, const CREntryTryMapBlock& block,
                                         Ref<Error>* error) {
  if (!dictionary)
    return nullptr;
  requireBlock(block, "-[NSDictionary(Functional) cr_tryMapValues:error:]", kTryMapValuesLine);
  auto result = NSMutableDictionary::dictionary();
  result->reserve(dictionary->count());
  // A fresh `blockError` for each entry keeps an error left by one call from being reported for
  // another. On the first absent value the partial result is dropped and the error is handed to
  // `setError`.
  for (const auto& [key, value] : *dictionary) {
    Ref<Error> blockError;
    Id newValue = block(key, value, &blockError);
    if (!newValue) {
      setError(error, std::move(blockError));
      return nullptr;
    }
    result->setObject(newValue, key);
  }
  return result;
}

// Entries whose function result is absent are simply skipped, so the result can hold fewer entries
// than the receiver.
Ref<NSMutableDictionary> cr_compactMapValues(const Ref<NSDictionary>& dictionary, const CREntryMapBlock& block) {
  if (!dictionary)
    return nullptr;
  requireBlock(block, "-[NSDictionary(Functional) cr_compactMapValues:]", kCompactMapValuesLine);
  auto result = NSMutableDictionary::dictionary();
  result->reserve(dictionary->count());
  for (const auto& [key, value] : *dictionary)
    if (Id newValue = block(key, value))
      result->setObject(newValue, key);
  return result;
}

// Entries whose new key is absent are dropped, and each remaining value is stored under its new
// key.
Ref<NSMutableDictionary> cr_compactMapKeys(const Ref<NSDictionary>& dictionary, const CREntryMapBlock& block) {
  if (!dictionary)
    return nullptr;
  requireBlock(block, "-[NSDictionary(Functional) cr_compactMapKeys:]", kCompactMapKeysLine);
  auto result = NSMutableDictionary::dictionary();
  result->reserve(dictionary->count());
  for (const auto& [key, value] : *dictionary)
    if (Id newKey = block(key, value))
      result->setObject(value, newKey);
  return result;
}

// Kept entries are copied as key-value pairs and the immutable dictionary is built from them in
// one step, with no mutable intermediate.
Ref<NSDictionary> cr_filter(const Ref<NSDictionary>& dictionary, const CREntryPredicate& block) {
  if (!dictionary)
    return nullptr;
  requireBlock(block, "-[NSDictionary(Functional) cr_filter:]", kFilterLine);
  std::vector<NSDictionary::Entry> kept;
  for (const auto& entry : *dictionary)
    if (block(entry.first, entry.second))
      kept.push_back(entry);
  return std::make_shared<NSDictionary>(std::move(kept));
}

std::uint64_t cr_countIf(const Ref<NSDictionary>& dictionary, const CREntryPredicate& block) {
  if (!dictionary)
    return 0;
  requireBlock(block, "-[NSDictionary(Functional) cr_countIf:]", kCountIfLine);
  std::uint64_t count = 0;
  for (const auto& [key, value] : *dictionary)
    if (block(key, value))
      ++count;
  return count;
}

Ref<NSArray> cr_mapToArray(const Ref<NSDictionary>& dictionary, const CREntryMapBlock& block) {
  if (!dictionary)
    return nullptr;
  requireBlock(block, "-[NSDictionary(Functional) cr_mapToArray:]", kMapToArrayLine);
  auto result = NSMutableArray::array();
  result->reserve(dictionary->count());
  for (const auto& [key, value] : *dictionary)
    result->addObject(block(key, value));
  return result->copy();
}

// Equal results collapse into one member, so the set can hold fewer members than the dictionary
// has entries.
Ref<NSSet> cr_mapToSet(const Ref<NSDictionary>& dictionary, const CREntryMapBlock& block) {
  if (!dictionary)
    return nullptr;
  requireBlock(block, "-[NSDictionary(Functional) cr_mapToSet:]", kMapToSetLine);
  auto result = NSMutableSet::set();
  result->reserve(dictionary->count());
  for (const auto& [key, value] : *dictionary)
    result->addObject(block(key, value));
  return result->copy();
}

// With nothing to merge, the receiver itself is returned rather than a copy. Otherwise an entry of
// `other` replaces one of the receiver under an equal key.
Ref<NSDictionary> cr_merge(const Ref<NSDictionary>& dictionary, const Ref<NSDictionary>& other) {
  if (!dictionary)
    return nullptr;
  if (!other || other->empty())
    return dictionary;
  auto merged = dictionary->mutableCopy();
  merged->addEntriesFromDictionary(*other);
  return merged->copy();
}

// Even when `keys` is absent the result is a new immutable copy, not the receiver.
Ref<NSDictionary> cr_removeObjectsForKeys(const Ref<NSDictionary>& dictionary, const Ref<NSArray>& keys) {
  if (!dictionary)
    return nullptr;
  auto remaining = dictionary->mutableCopy();
  if (keys)
    for (const Id& key : *keys)
      remaining->removeObjectForKey(key);
  return remaining->copy();
}
