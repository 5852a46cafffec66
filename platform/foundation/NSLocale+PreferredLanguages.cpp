/*
 * Builds an array of strings from the simulated device's preferred languages, in their order.
 */
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/SimulatedDevice.h"

Ref<NSArray> NSLocale::preferredLanguages() {
  std::vector<Id> languages;
  for (const auto& language : SimulatedDevice::current().preferredLanguages)
    languages.push_back(Str(language));
  return NSArray::arrayWithVector(std::move(languages));
}
