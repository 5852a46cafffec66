// CRLocalizationTable: one named table of localized texts in one bundle, looked up by key with a fallback that
// never gives an empty result: a key the table lacks comes back as itself, so readable English keys double as the
// text of last resort.
//
//   auto table = CRLocalizationTable::initWithBundle(NSBundle::mainBundle(), "LocalizableNotifications");
//   (*table)["More Looks"];                         // "Weitere Looks" on a German device, "More Looks" elsewhere
//   table->localizedStringForKey("Missing", "Fallback");       // "Fallback"
//   table->containsLocalizationForKey("More Looks");           // true when the table holds the key
//
// Which localization answers, and how table files are read, is the bundle's business (NSBundle.h). A table is
// immutable and keeps nothing of its own between lookups; every operation may be called from any thread. Tables
// conform to the protocol "CRLocalizationTable", and the lookups are virtual, so another implementation can be
// handed to code in its place.
#pragma once

#include "platform/foundation/bundles/NSBundle.h"
#include "platform/foundation/text/NSString.h"

#include <string>
#include <string_view>

class CRLocalizationTable : public Object {
  CR_OBJECT_CLASS(CRLocalizationTable, Object)

public:
  // A table over `tableName` (without extension) in `bundle`; an absent bundle behaves as one without the table.
  CRLocalizationTable(Ref<NSBundle> bundle, std::string tableName)
      : tableName_(Str(std::move(tableName))), bundle_(std::move(bundle)) {}
  static Ref<CRLocalizationTable> initWithBundle(Ref<NSBundle> bundle, std::string tableName) {
    return std::make_shared<CRLocalizationTable>(std::move(bundle), std::move(tableName));
  }

  // The text for `key`, or `key` itself.
  virtual Ref<NSString> objectForKeyedSubscript(std::string_view key) const { return localizedStringForKey(key); }
  Ref<NSString> operator[](std::string_view key) const { return objectForKeyedSubscript(key); }
  virtual Ref<NSString> localizedStringForKey(std::string_view key) const;
  // The text for `key`; when the table lacks it, `value`, or `key` when `value` is absent or empty.
  virtual Ref<NSString> localizedStringForKey(std::string_view key, const Ref<NSString>& value) const;
  Ref<NSString> localizedStringForKey(std::string_view key, std::string_view value) const {
    return localizedStringForKey(key, Str(std::string(value)));
  }
  // True when the table holds `key`, also when its text equals the key.
  virtual bool containsLocalizationForKey(std::string_view key) const;

  Ref<NSString> tableName() const { return tableName_; }
  Ref<NSBundle> bundle() const { return bundle_; }

private:
  Ref<NSString> tableName_;
  Ref<NSBundle> bundle_;
};
