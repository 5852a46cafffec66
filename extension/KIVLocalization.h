// KIVLocalization: the extension's localization tables, made once per process and shared by every view.
//
//   auto tables = KIVLocalization::localizationTables();
//   auto table = as<CRLocalizationTable>(tables->objectForKey("LocalizableNotifications"));
//   (*table)["More Looks"];  // "Weitere Looks" on a German device; "More Looks" when the table lacks the key
//
// The dictionary maps a table name to its CRLocalizationTable over the main bundle; today it holds the one table
// "LocalizableNotifications". It is built on the first call, exactly once even when first calls race on several
// threads, and every call returns the identical dictionary, never destroyed. Safe from any thread.
#pragma once

#include "platform/foundation/collections/NSDictionary.h"

class KIVLocalization {
public:
  static Ref<NSDictionary> localizationTables();
};
