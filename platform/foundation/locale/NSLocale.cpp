/*
 * Reads the process locale from the environment and compares locales by identifier alone.
 */
#include "platform/foundation/locale/NSLocale.h"

#include "platform/foundation/runtime/ClassRegistry.h"

#include <cstdlib>

CR_DEFINE_CLASS(NSLocale, Object)

Ref<NSLocale> NSLocale::currentLocale() {
  std::string_view value;
  // The first variable that is set and non-empty wins, so an empty LC_ALL falls through to
  // LC_TIME.
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* set = std::getenv(name);
    if (set && *set) {
      value = set;
      break;
    }
  }
  // Strips codeset and modifier: "de_DE.UTF-8@euro" keeps "de_DE". With neither present,
  // find_first_of gives npos and the whole value stays.
  value = value.substr(0, value.find_first_of(".@"));
  if (value.empty() || value == "C" || value == "POSIX")
    return localeWithLocaleIdentifier("en_US_POSIX");
  return localeWithLocaleIdentifier(value);
}

bool NSLocale::isEqual(const Object* other) const {
  auto* locale = dynamic_cast<const NSLocale*>(other);
  return locale && locale->identifier_ == identifier_;
}
