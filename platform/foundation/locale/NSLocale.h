// NSLocale: a locale identifier ("en_US_POSIX", "de_DE") as used by the formatters.
//
//   auto posix = NSLocale::localeWithLocaleIdentifier("en_US_POSIX");
//   posix->localeIdentifier();  // "en_US_POSIX"
//
// Immutable and safe to share between threads.
#pragma once

#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/runtime/Object.h"

#include <string>
#include <string_view>

class NSLocale : public Object {
  CR_OBJECT_CLASS(NSLocale, Object)

public:
  explicit NSLocale(std::string identifier) : identifier_(std::move(identifier)) {}
  static Ref<NSLocale> localeWithLocaleIdentifier(std::string_view identifier) {
    return std::make_shared<NSLocale>(std::string(identifier));
  }
  // The process's locale, from LC_ALL, LC_TIME or LANG ("de_DE.UTF-8" gives "de_DE"); "en_US_POSIX" when unset,
  // "C" or "POSIX".
  static Ref<NSLocale> currentLocale();
  // The user's preferred languages as language tags ("de-DE"), best first, from the simulated device
  // (NSLocale+PreferredLanguages.cpp). May be empty.
  static Ref<NSArray> preferredLanguages();

  const std::string& localeIdentifier() const { return identifier_; }

  bool isEqual(const Object* other) const override;
  std::size_t hash() const override { return std::hash<std::string>()(identifier_); }
  std::string description() const override { return identifier_; }

private:
  std::string identifier_;
};
