// Feeds arbitrary bytes to the keyed unarchiver, securely (a list of texts, numbers and dictionaries; a named
// enumeration) and without secure coding. Every input must give an object or the coder's error, never an exception,
// a crash or a hang; a decoded object must archive again.
#include "CRKit/errors/CRExecutionResultStatus.h"
#include "CRKit/errors/CRTrinary.h"
#include "platform/foundation/archiving/NSKeyedArchiver.h"
#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"

#include <cstdint>
#include <cstdlib>

namespace {
void check(const Id& object, const Ref<Error>& error) {
  if (!object && error && (error->domain() != NSCocoaErrorDomain || error->code() != NSCoderReadCorruptError))
    std::abort(); // a refusal is always the coder's error
  if (object && error)
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = NSData::dataWithBytes(data, size);
  Ref<Error> error;
  Id list = NSKeyedUnarchiver::unarchivedObjectOfClasses({&NSArray::staticClassInfo(), &NSDictionary::staticClassInfo(),
                                                          &NSString::staticClassInfo(), &NSNumber::staticClassInfo()},
                                                         bytes, &error);
  check(list, error);
  if (list && !NSKeyedArchiver::archivedDataWithRootObject(list, true))
    std::abort(); // what was decoded securely archives again
  error = nullptr;
  check(NSKeyedUnarchiver::unarchivedObjectOfClass(CRExecutionResultStatus::staticClassInfo(), bytes, &error), error);
  error = nullptr;
  check(NSKeyedUnarchiver::unarchivedObjectOfClass(CRTrinary::staticClassInfo(), bytes, &error), error);
  error = nullptr;
  check(NSKeyedUnarchiver::unarchiveObjectWithData(bytes, &error), error);
  return 0;
}
