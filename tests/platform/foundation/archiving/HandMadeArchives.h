// Keyed archives assembled by hand, object by object, for the tests of what a damaged or hostile archive may hold.
//
//   auto data = handMade({Str("$null"), someObject, classEntry("NSArray")});  // root: object 1
#pragma once

#include "platform/foundation/archiving/PropertyList.h"
#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/values/NSData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing_archive {

// Wraps a number as a property-list UID, the form an archive uses to refer to entries of $objects.
inline Id U(std::uint64_t v) {
  return PropertyListUID::uidWithValue(v);
}

// Gives a class entry whose $classes list starts with the name and ends with NSObject.
inline Id classEntry(const std::string& name) {
  return NSDictionary::dictionaryWithObjectsAndKeys(
      {{Str("$classname"), Str(name)}, {Str("$classes"), NSArray::arrayWithObjects({Str(name), Str("NSObject")})}});
}

// Writes $objects and $top as a binary property list. By default $top maps root to object 1. A
// null archiver or version leaves that key out entirely, so tests can build frames that lack
// either one.
inline Ref<NSData> handMade(std::vector<Id> objects, Id top = nullptr, Id archiver = Str("NSKeyedArchiver"),
                            Id version = NSNumber::numberWithInt(100000)) {
  std::vector<NSDictionary::Entry> entries{
      {Str("$objects"), NSArray::arrayWithVector(std::move(objects))},
      {Str("$top"), top ? top : NSDictionary::dictionaryWithObjectsAndKeys({{Str("root"), U(1)}})}};
  if (archiver)
    entries.emplace_back(Str("$archiver"), archiver);
  if (version)
    entries.emplace_back(Str("$version"), version);
  auto bytes = PropertyList::write(std::make_shared<NSDictionary>(std::move(entries)), PropertyList::Format::Binary);
  // Only a failure of the writer trips this. The content is never checked, because these archives
  // are meant to be damaged.
  EXPECT_TRUE(bytes);
  return NSData::dataWithBytes(bytes->data(), bytes->size());
}

} // namespace testing_archive
