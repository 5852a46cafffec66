// NSLocale+CRKit: the user's preferred language and the language the application's resources are shown in.
//
//   cr_preferredLanguage();   // "de-DE": the first of the user's preferred languages
//   cr_currentAppLanguage();  // "de": the main bundle's best localization for them
//
// Either is nullptr, after the kit's absent-value warning is logged, when its list is empty. Safe from any thread.
#pragma once

#include "platform/foundation/text/NSString.h"

// The first entry of NSLocale::preferredLanguages().
Ref<NSString> cr_preferredLanguage();
// The first entry of the main bundle's preferredLocalizations().
Ref<NSString> cr_currentAppLanguage();
