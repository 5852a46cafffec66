/*
 * Builds the preferred-language list from the simulated device's current setting, one string
 * object per stored language, in the same order.
 */
#include "platform/foundation/device/SimulatedDevice.h"
#include "platform/foundation/locale/NSLocale.h"
#include "platform/foundation/text/NSString.h"

Ref<NSArray> NSLocale::preferredLanguages() {
  std::vector<Id> languages;
  for (const auto& language : SimulatedDevice::current().preferredLanguages)
    languages.push_back(Str(language));
  return NSArray::arrayWithVector(std::move(languages));
}
