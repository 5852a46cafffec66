/*
 * Implements the list operations declared in the header. Each public function first returns its
 * empty answer for an absent list, then refuses an empty function through `requireBlock`, which
 * reports the method name, this file's name and a fixed line number, and only then walks the list
 * once in index order. The first, last, any, none and all searches are layered on the two index
 * searches, so the function checks and the walk order live in one place. The keyed builders fill a
 * mutable dictionary and return an immutable copy of it. The naming helpers use ICU to change the
 * case of a component's first code point.
 */
#include "CRKit/collections/NSArray+Functional.h"

#include "CRKit/collections/internal/FunctionalSupport.h"

#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/runtime/NSCopying.h"
#include "platform/foundation/values/SecureRandom.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <limits>

namespace {
// Passed as the file name of every check raised here.
constexpr const char* kFile = "NSArray+Functional";

// Lines of the absent-function checks, as the kit has always reported them.
constexpr int kMapLine = 25;
constexpr int kCompactMapLine = 35;
constexpr int kTryMapLine = 49;
constexpr int kReduceLine = 67;
constexpr int kFilterLine = 77;
constexpr int kCountIfLine = 87;
constexpr int kFirstIndexWithIndexLine = 124;
constexpr int kFirstIndexLine = 132;
constexpr int kLastIndexWithIndexLine = 151;
constexpr int kLastIndexLine = 160;
constexpr int kClassifyLine = 192;
constexpr int kMappedKeysLine = 207;
constexpr int kMappedKeysDuplicateLine = 215;
constexpr int kMappedValuesLine = 225;
constexpr int kMappedValuesDuplicateLine = 231;
constexpr int kMappedValuesCopyingLine = 234;
constexpr int kPairwiseLine = 244;

// Condition texts reported by the two keyed builders, one for a repeated key and one for an
// element that cannot be a key.
constexpr const char* kDuplicateKeyCondition = "![mappedDictionary objectForKey:key]";
constexpr const char* kCopyingCondition = "[key conformsToProtocol:@protocol(NSCopying)]";

// Binds this file's name, so each call site supplies only its method name and reported line.
template <class Block> void requireBlock(const Block& block, const char* method, int line) {
  detail::requireBlock(block, method, kFile, line);
}

// The returned predicate holds a reference to `block`, not a copy, so it may only be used while
// the caller's `block` is alive; the searches below use it within the same call.
CRIndexPredicate ignoringIndex(const CRPredicate& block) {
  return [&block](const Id& element, std::uint64_t) { return block(element); };
}
} // namespace

void cr_forEach(const Ref<NSArray>& list, const CRElementBlock& block) {
  if (!list)
    return;
  for (const Id& element : *list)
    block(element);
}

void cr_forEachWithIndex(const Ref<NSArray>& list, const CRElementIndexBlock& block) {
  if (!list)
    return;
  std::uint64_t index = 0;
  for (const Id& element : *list)
    block(element, index++);
}

// An absent list gives an absent result before the function check, so an empty function passed
// with an absent list raises nothing.
Ref<NSMutableArray> cr_map(const Ref<NSArray>& list, const CRMapBlock& block) {
  if (!list)
    return nullptr;
  requireBlock(block, "-[NSArray(Functional) cr_map:]", kMapLine);
  auto result = NSMutableArray::array();
  result->reserve(list->count());
  for (const Id& element : *list)
    result->addObject(block(element));
  return result;
}

Ref<NSMutableArray> cr_compactMap(const Ref<NSArray>& list, const CRMapBlock& block) {
  if (!list)
    return nullptr;
  requireBlock(block, "-[NSArray(Functional) cr_compactMap:]", kCompactMapLine);
  auto result = NSMutableArray::array();
  for (const Id& element : *list)
    if (Id mapped = block(element))
      result->addObject(mapped);
  return result;
}

// The walk, the stop at the first absent result and the handing on of the error are all done by
// `detail::tryMapInto`; this function only checks its inputs and sizes the result.
Ref<NSMutableArray> cr_tryMap(const Ref<NSArray>& list, const CRTryMapBlock& block, Ref<Error>* error) {
  if (!list)
    return nullptr;
  requireBlock(block, "-[NSArray(Functional) cr_tryMap:error:]", kTryMapLine);
  auto result = NSMutableArray::array();
  result->reserve(list->count());
  return detail::tryMapInto(std::move(result), *list, block, error);
}

// An absent list gives an absent result, not `initial`; only a present, empty list gives `initial`
// back.
Id cr_reduce(const Ref<NSArray>& list, const CRReduceBlock& block, const Id& initial) {
  if (!list)
    return nullptr;
  requireBlock(block, "-[NSArray(Functional) cr_reduce:initial:]", kReduceLine);
  Id accumulator = initial;
  for (const Id& element : *list)
    accumulator = block(accumulator, element);
  return accumulator;
}

// Kept elements are gathered in a plain vector and turned into one immutable list at the end, with
// no intermediate mutable list.
Ref<NSArray> cr_filter(const Ref<NSArray>& list, const CRPredicate& block) {
  if (!list)
    return nullptr;
  requireBlock(block, "-[NSArray(Functional) cr_filter:]", kFilterLine);
  std::vector<Id> kept;
  for (const Id& element : *list)
    if (block(element))
      kept.push_back(element);
  return NSArray::arrayWithVector(std::move(kept));
}

std::uint64_t cr_countIf(const Ref<NSArray>& list, const CRPredicate& block) {
  if (!list)
    return 0;
  requireBlock(block, "-[NSArray(Functional) cr_countIf:]", kCountIfLine);
  std::uint64_t count = 0;
  for (const Id& element : *list)
    if (block(element))
      ++count;
  return count;
}

// The index counts in step with the element, so a hit at the third element returns 2, and the walk
// stops at the first hit without calling the function for any later element.
std::uint64_t cr_firstIndexWithIndex(const Ref<NSArray>& list, const CRIndexPredicate& block) {
  if (!list)
    return NSNotFound;
  requireBlock(block, "-[NSArray(Functional) cr_firstIndexWithIndex:]", kFirstIndexWithIndexLine);
  std::uint64_t index = 0;
  for (const Id& element : *list) {
    if (block(element, index))
      return index;
    ++index;
  }
  return NSNotFound;
}

// The check must run here, before wrapping: the wrapper lambda is never empty, so
// `cr_firstIndexWithIndex` could not detect an empty `block`. It also makes the reported method
// `cr_firstIndex`.
std::uint64_t cr_firstIndex(const Ref<NSArray>& list, const CRPredicate& block) {
  if (!list)
    return NSNotFound;
  requireBlock(block, "-[NSArray(Functional) cr_firstIndex:]", kFirstIndexLine);
  return cr_firstIndexWithIndex(list, ignoringIndex(block));
}

std::uint64_t cr_lastIndexWithIndex(const Ref<NSArray>& list, const CRIndexPredicate& block) {
  if (!list)
    return NSNotFound;
  requireBlock(block, "-[NSArray(Functional) cr_lastIndexWithIndex:]", kLastIndexWithIndexLine);
  // The checked iterator notices a list changed by the test, as a forward walk does.
  auto it = list->end();
  // `it` and `index` step back together, so for three elements the function sees (element 2, 2),
  // then (1, 1), then (0, 0).
  for (std::uint64_t index = list->count(); index > 0;) {
    --it;
    --index;
    const Id element = *it;
    if (block(element, index))
      return index;
  }
  return NSNotFound;
}

// As in `cr_firstIndex`, the function is checked before it is wrapped in the never-empty lambda.
std::uint64_t cr_lastIndex(const Ref<NSArray>& list, const CRPredicate& block) {
  if (!list)
    return NSNotFound;
  requireBlock(block, "-[NSArray(Functional) cr_lastIndex:]", kLastIndexLine);
  return cr_lastIndexWithIndex(list, ignoringIndex(block));
}

namespace {
// An absent list always produces NSNotFound from the searches, so `list` is only dereferenced when
// an index was found.
Id objectAtFoundIndex(const Ref<NSArray>& list, std::uint64_t index) {
  return index == NSNotFound ? nullptr : list->objectAtIndex(index);
}
} // namespace

Id cr_first(const Ref<NSArray>& list, const CRPredicate& block) {
  return objectAtFoundIndex(list, cr_firstIndex(list, block));
}

Id cr_firstWithIndex(const Ref<NSArray>& list, const CRIndexPredicate& block) {
  return objectAtFoundIndex(list, cr_firstIndexWithIndex(list, block));
}

Id cr_last(const Ref<NSArray>& list, const CRPredicate& block) {
  return objectAtFoundIndex(list, cr_lastIndex(list, block));
}

Id cr_lastWithIndex(const Ref<NSArray>& list, const CRIndexPredicate& block) {
  return objectAtFoundIndex(list, cr_lastIndexWithIndex(list, block));
}

// True exactly when the search finds an element, since a found element is a present object.
bool cr_anySatisfy(const Ref<NSArray>& list, const CRPredicate& block) {
  return cr_first(list, block) != nullptr;
}

bool cr_noneSatisfy(const Ref<NSArray>& list, const CRPredicate& block) {
  return !cr_anySatisfy(list, block);
}

// All hold exactly when no element fails, which is why the predicate is negated; an empty list
// therefore gives true without calling the function.
bool cr_allSatisfy(const Ref<NSArray>& list, const CRPredicate& block) {
  // An empty function is passed on as it is, so that the search reports it.
  if (!block)
    return cr_noneSatisfy(list, block);
  return cr_noneSatisfy(list, [&block](const Id& element) { return !block(element); });
}

// `lessThan` takes the first element without being called. After that, a candidate replaces `best`
// only when `best` is strictly less than it, so an equal later element never wins and the first of
// the ties is returned.
Id cr_max(const Ref<NSArray>& list, const CRLessThan& lessThan) {
  if (!list || list->empty())
    return nullptr;
  Id best;
  for (const Id& candidate : *list) {
    if (!best)
      best = candidate;
    else if (lessThan(best, candidate))
      best = candidate;
  }
  return best;
}

// Mirror of `cr_max` with the arguments swapped: a candidate replaces `best` only when it is
// strictly less, so the first of equal least elements is kept.
Id cr_min(const Ref<NSArray>& list, const CRLessThan& lessThan) {
  if (!list || list->empty())
    return nullptr;
  Id best;
  for (const Id& candidate : *list) {
    if (!best)
      best = candidate;
    else if (lessThan(candidate, best))
      best = candidate;
  }
  return best;
}

Id cr_randomObject(const Ref<NSArray>& list) {
  if (!list || list->empty())
    return nullptr;
  // Lists beyond 2^32 elements draw from two uniform halves of the index so that every element stays reachable.
  const std::uint64_t count = list->count();
  std::uint64_t index;
  // For up to 2^32 - 1 elements a single 32-bit draw covers every index, and uniformity is left to
  // `arc4randomUniform`.
  if (count <= std::numeric_limits<std::uint32_t>::max()) {
    index = arc4randomUniform(static_cast<std::uint32_t>(count));
  } else {
    do {
      index = (static_cast<std::uint64_t>(arc4randomValue()) << 32) | arc4randomValue();
    } while (index >= count * (std::numeric_limits<std::uint64_t>::max() / count));
    index %= count;
  }
  return list->objectAtIndex(index);
}

// The first element that gives a key creates that key's inner list, and later elements with an
// equal key are appended to it. Only the outer dictionary is copied at the end, so the inner lists
// stay mutable.
Ref<NSDictionary> cr_classify(const Ref<NSArray>& list, const CRMapBlock& block) {
  if (!list)
    return nullptr;
  requireBlock(block, "-[NSArray(Functional) cr_classify:]", kClassifyLine);
  auto classes = NSMutableDictionary::dictionary();
  for (const Id& element : *list) {
    Id key = block(element);
    auto members = as<NSMutableArray>(classes->objectForKey(key));
    if (!members) {
      members = NSMutableArray::array();
      classes->setObject(members, key);
    }
    members->addObject(element);
  }
  return classes->copy();
}

Ref<NSDictionary> cr_dictionaryWithMappedKeys(const Ref<NSArray>& list, const CRMapBlock& block) {
  if (!list)
    return nullptr;
  constexpr const char* method = "-[NSArray(Functional) cr_dictionaryWithMappedKeys:]";
  requireBlock(block, method, kMappedKeysLine);
  auto mappedDictionary = NSMutableDictionary::dictionary();
  mappedDictionary->reserve(list->count());
  // The repeated-key check runs before `setObject`, so the earlier element is still stored and can
  // be named. For "apple", "avocado" with a first-letter function, the key "a" comes back twice
  // and the message names "a", "apple" and "avocado".
  for (const Id& element : *list) {
    Id key = block(element);
    if (Id earlier = mappedDictionary->objectForKey(key))
      raiseInternalAssertion(
          kDuplicateKeyCondition, method, kFile, kMappedKeysDuplicateLine,
          Format("An identical key (%@) was returned for two elements (%@, %@).", key, earlier, element));
    mappedDictionary->setObject(element, key);
  }
  return mappedDictionary->copy();
}

Ref<NSDictionary> cr_dictionaryWithMappedValues(const Ref<NSArray>& list, const CRMapBlock& block) {
  if (!list)
    return nullptr;
  constexpr const char* method = "-[NSArray(Functional) cr_dictionaryWithMappedValues:]";
  requireBlock(block, method, kMappedValuesLine);
  auto mappedDictionary = NSMutableDictionary::dictionary();
  mappedDictionary->reserve(list->count());
  // Each element is its own key. Both checks run before `block` is called for that element, so the
  // function is never called for a repeated element or for one without NSCopying.
  for (const Id& key : *list) {
    if (mappedDictionary->objectForKey(key))
      raiseInternalAssertion(kDuplicateKeyCondition, method, kFile, kMappedValuesDuplicateLine,
                             Format("The same element key (%@) exists twice in the array", key));
    if (!key->conformsToProtocol(NSCopyingProtocol))
      raiseInternalAssertion(
          kCopyingCondition, method, kFile, kMappedValuesCopyingLine,
          Format("Element (%@) cannot be used as a dictionary key because it does not conform to NSCopying protocol",
                 key));
    mappedDictionary->setObject(block(key), key);
  }
  return mappedDictionary->copy();
}

void cr_pairwise(const Ref<NSArray>& list, const CRPairBlock& block) {
  if (!list)
    return;
  requireBlock(block, "-[NSArray(Functional) cr_pairwise:]", kPairwiseLine);
  // `previous` starts absent, so the first element only primes it. For [a, b, c] the calls are (a,
  // b) and then (b, c).
  Id previous;
  for (const Id& element : *list) {
    if (previous)
      block(previous, element);
    previous = element;
  }
}

Ref<NSMutableArray> cr_arrayByRemovingObject(const Ref<NSArray>& list, const Id& object) {
  if (!list)
    return nullptr;
  auto result = NSMutableArray::array();
  result->reserve(list->count());
  for (const Id& element : *list)
    if (!objectsEqual(element.get(), object.get()))
      result->addObject(element);
  return result;
}

Ref<NSSet> cr_set(const Ref<NSArray>& list) {
  return list ? NSSet::setWithArray(*list) : nullptr;
}

Ref<NSOrderedSet> cr_orderedSet(const Ref<NSArray>& list) {
  return list ? NSOrderedSet::orderedSetWithArray(*list) : nullptr;
}

namespace {
// `text` with its first code point replaced by the simple lower- or upper-case mapping of it.
std::string withFirstLetterCased(const std::string& text, bool upper) {
  // `U8_NEXT` decodes the first code point and advances `offset` past its bytes; ill-formed UTF-8
  // yields a negative value and the text is returned unchanged. The caller never passes empty
  // text.
  std::int32_t offset = 0;
  UChar32 first;
  U8_NEXT(text.data(), offset, static_cast<std::int32_t>(text.size()), first);
  if (first < 0)
    return text;
  UChar32 mapped = upper ? u_toupper(first) : u_tolower(first);
  // `U8_MAX_LENGTH` bytes hold any single code point. If the mapped code point cannot be encoded,
  // `failed` is set and the text is kept as it is.
  char buffer[U8_MAX_LENGTH];
  std::int32_t length = 0;
  UBool failed = false;
  U8_APPEND(buffer, length, U8_MAX_LENGTH, mapped, failed);
  if (failed)
    return text;
  // Only the first code point's bytes are replaced; everything from `offset` on is kept byte for
  // byte, so "value" becomes "Value".
  return std::string(buffer, static_cast<std::size_t>(length)) + text.substr(static_cast<std::size_t>(offset));
}
} // namespace

Ref<NSString> cr_selectorNameFromComponents(const Ref<NSArray>& components) {
  if (!components)
    return nullptr;
  std::string name;
  for (const Id& component : *components) {
    // Only the space character is removed; other whitespace such as tabs is kept.
    std::string text = describe(component);
    std::erase(text, ' ');
    if (text.empty())
      continue;
    // `name` is still empty for the first kept component, so that component is lower-cased and
    // every later one upper-cased. For [" ", "Get", "my name"] the first component becomes empty
    // and is skipped, giving "get" + "Myname" = "getMyname".
    name += withFirstLetterCased(text, !name.empty());
  }
  return Str(std::move(name));
}

std::string cr_selectorFromComponents(const Ref<NSArray>& components) {
  auto name = cr_selectorNameFromComponents(components);
  // An absent list of components gives an empty string rather than an absent one.
  return name ? name->string() : std::string();
}
