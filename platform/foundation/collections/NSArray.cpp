/*
 * Implements the ordered object list and its mutable subclass, plus helpers for nil checks,
 * element descriptions and ordered equality that the dictionary also calls. Every stored element
 * is checked present on the way in, and the mutating methods bump mutations_ after their change.
 * The CheckedIterator instances from begin() and end() compare that counter to raise
 * NSGenericException during a walk. The argument checks run before any change, so a raised error
 * leaves both the elements and the counter as they were. Descriptions recurse through
 * nestedDescription, which picks each collection's own indented form by its dynamic type.
 */
#include "platform/foundation/collections/NSArray.h"

#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/collections/NSOrderedSet.h"
#include "platform/foundation/collections/NSSet.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/text/NSString.h"

// The copier goes through copy(), so copying a mutable list through the class registry yields an
// immutable NSArray.
CR_DEFINE_CLASS_WITH(NSArray, Object, [](ClassInfo& c) {
  c.addProtocol("NSCopying");
  c.setCopier([](const Object& o) -> Id { return static_cast<const NSArray&>(o).copy(); });
  c.addProtocol("NSFastEnumeration");
  c.setFactory([] { return std::make_shared<NSArray>(); });
})
CR_DEFINE_CLASS_WITH(NSMutableArray, NSArray,
                     [](ClassInfo& c) { c.setFactory([] { return std::make_shared<NSMutableArray>(); }); })

namespace detail {
void raiseMutatedWhileEnumerated(const Object& collection) {
  throw Exception(NSGenericException, Format("*** Collection <%s: %p> was mutated while being enumerated.",
                                             collection.className(), static_cast<const void*>(&collection)));
}

// Called before anything is stored, so a nil argument raises while the collection and its mutation
// counter are still unchanged.
void requireObject(const Id& object, const char* method) {
  if (!object)
    throw Exception(NSInvalidArgumentException, Format("*** %s: object cannot be nil", method));
}

// For items a and b at level 0 this builds "(\n    a,\n    b\n)". At level 1 every line gains four
// more spaces. An empty list gives "(\n)".
std::string elementsDescription(const std::vector<Id>& items, unsigned level, const char* open, const char* close) {
  std::string indent(4 * level, ' ');
  // Nested collections open with their own indentation after the parent's, as the platform prints them.
  std::string out = indent + open + "\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += indent + "    " + nestedDescription(items[i], level + 1);
    out += i + 1 < items.size() ? ",\n" : "\n";
  }
  out += indent + close;
  return out;
}

// Sizes are compared first, so the loop never indexes past the end of b. Two empty vectors are
// equal.
bool orderedEqual(const std::vector<Id>& a, const std::vector<Id>& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!objectsEqual(a[i].get(), b[i].get()))
      return false;
  return true;
}
} // namespace detail

namespace {
// For index 5 in a list of 3, the message reads "index 5 beyond bounds [0 .. 2]". The empty case
// has its own wording because count - 1 would wrap around to the largest size_t.
[[noreturn]] void raiseRange(const char* method, std::size_t index, std::size_t count) {
  throw Exception(NSRangeException,
                  count == 0 ? Format("*** %s: index %zu beyond bounds for empty array", method, index)
                             : Format("*** %s: index %zu beyond bounds [0 .. %zu]", method, index, count - 1));
}
} // namespace

// NSString is tested first so texts print quoted. Mutable subclasses pass the same casts as their
// bases. Any other object falls through to describe, which takes no level.
std::string nestedDescription(const Id& object, unsigned level) {
  if (auto* text = dynamic_cast<const NSString*>(object.get()))
    return text->quotedDescription();
  if (auto* list = dynamic_cast<const NSArray*>(object.get()))
    return list->descriptionWithIndent(level);
  if (auto* map = dynamic_cast<const NSDictionary*>(object.get()))
    return map->descriptionWithIndent(level);
  if (auto* set = dynamic_cast<const NSSet*>(object.get()))
    return set->descriptionWithIndent(level);
  if (auto* set = dynamic_cast<const NSOrderedSet*>(object.get()))
    return set->descriptionWithIndent(level);
  return describe(object);
}

// Takes the vector first, then scans it. The first nil raises under the initWithObjects:count:
// name, so no list is ever built holding one.
NSArray::NSArray(std::vector<Id> objects) : items_(std::move(objects)) {
  for (const Id& o : items_)
    detail::requireObject(o, "-[NSArray initWithObjects:count:]");
}

const Id& NSArray::objectAtIndex(std::size_t index) const {
  if (index >= items_.size())
    raiseRange("-[NSArray objectAtIndex:]", index, items_.size());
  return items_[index];
}

// A linear scan comparing with objectsEqual, not identity. The 64-bit return type lets NSNotFound
// fit alongside any real index.
std::uint64_t NSArray::indexOfObject(const Id& object) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (objectsEqual(items_[i].get(), object.get()))
      return i;
  return NSNotFound;
}

// An immutable list cannot change, so its copy is this very object. A mutable one is snapshotted
// into a new NSArray that shares the same element pointers.
Ref<NSArray> NSArray::copy() const {
  if (!dynamic_cast<const NSMutableArray*>(this))
    return std::const_pointer_cast<NSArray>(self<NSArray>());
  return std::make_shared<NSArray>(items_);
}

Ref<NSMutableArray> NSArray::mutableCopy() const {
  return std::make_shared<NSMutableArray>(items_);
}

// Any NSArray compares by contents, so a mutable list equals an immutable one holding equal
// elements in the same order.
bool NSArray::isEqual(const Object* other) const {
  if (other == this)
    return true;
  auto* list = dynamic_cast<const NSArray*>(other);
  return list && detail::orderedEqual(items_, list->items_);
}

std::string NSArray::descriptionWithIndent(unsigned level) const {
  return detail::elementsDescription(items_, level, "(", ")");
}

void NSMutableArray::addObject(const Id& object) {
  detail::requireObject(object, "-[NSMutableArray addObject:]");
  items_.push_back(object);
  ++mutations_;
}

// An index equal to count is allowed and appends. A larger index raises before the counter moves.
void NSMutableArray::insertObject(const Id& object, std::size_t index) {
  detail::requireObject(object, "-[NSMutableArray insertObject:atIndex:]");
  if (index > items_.size())
    raiseRange("-[NSMutableArray insertObject:atIndex:]", index, items_.size());
  Id held = object; // may be one of the elements the insertion moves
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(held));
  ++mutations_;
}

void NSMutableArray::replaceObjectAtIndex(std::size_t index, const Id& object) {
  detail::requireObject(object, "-[NSMutableArray replaceObjectAtIndex:withObject:]");
  if (index >= items_.size())
    raiseRange("-[NSMutableArray replaceObjectAtIndex:withObject:]", index, items_.size());
  Id held = object; // may be the very element it replaces
  items_[index] = std::move(held);
  ++mutations_;
}

void NSMutableArray::removeObjectAtIndex(std::size_t index) {
  if (index >= items_.size())
    raiseRange("-[NSMutableArray removeObjectAtIndex:]", index, items_.size());
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  ++mutations_;
}

// An empty list is left alone without bumping mutations_, so a walk in progress does not fail.
void NSMutableArray::removeLastObject() {
  if (items_.empty())
    return;
  items_.pop_back();
  ++mutations_;
}

void NSMutableArray::removeObject(const Id& object) {
  // Compared against a copy: the argument may be one of the elements, which the removal moves over while it runs.
  const Id held = object;
  // Removes every equal element, not only the first.
  std::erase_if(items_, [&](const Id& o) { return objectsEqual(o.get(), held.get()); });
  // Bumped even when nothing matched.
  ++mutations_;
}

// Counted even when the list was already empty.
void NSMutableArray::removeAllObjects() {
  items_.clear();
  ++mutations_;
}

void NSMutableArray::addObjectsFromArray(const NSArray& other) {
  std::vector<Id> copy = other.objects(); // the argument may be this very list
  items_.insert(items_.end(), copy.begin(), copy.end());
  ++mutations_;
}
