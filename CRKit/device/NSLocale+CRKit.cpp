/*
 * Reads the first entry of two platform lists, the user's preferred languages and the main
 * bundle's localizations, through one shared helper.
 */
#include "CRKit/device/NSLocale+CRKit.h"

#include "CRKit/errors/CRNullability.h"
#include "platform/foundation/bundles/NSBundle.h"
#include "platform/foundation/locale/NSLocale.h"

namespace {

Ref<NSString> firstText(const Ref<NSArray>& list) {
  // An absent or empty list gives nullptr by way of cr_nonnull.
  return cr_nonnull(list && list->count() > 0 ? as<NSString>(list->objectAtIndex(0)) : nullptr);
}

} // namespace

Ref<NSString> cr_preferredLanguage() {
  return firstText(NSLocale::preferredLanguages());
}

Ref<NSString> cr_currentAppLanguage() {
  return firstText(NSBundle::mainBundle()->preferredLocalizations());
}
