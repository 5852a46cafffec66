// CRKeyValuePersistentStorage: any store with `setObject(value, key)` and `objectForKey(key)` (the platform's user
// defaults among them), and the JSON conveniences on it that keep an encodable value as JSON bytes.
//
//   struct Settings { std::string theme; int level; Ref<NSDate> since; };
//   NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Settings, theme, level, since)
//
//   auto defaults = NSUserDefaults::standardUserDefaults();
//   storeJSON(*defaults, Settings{"dark", 2, NSDate::date()}, "settings");
//   std::optional<Settings> back = loadJSON<Settings>(*defaults, "settings");
//
// Contract:
// - A value is encodable when nlohmann::json can be made from it (its to_json, or the type macros above) and
//   decodable when it can be read back with get<T>().
// - The JSON is that of the platform's JSON coder in its default form: compact, "/" written as "\/", dates
//   (Ref<NSDate>) as seconds since 1 January 2001 (a number), data (Ref<NSData>) as Base64 text, an absent date
//   or data as null. Object members come out sorted by name (the platform leaves their order open).
// - `storeJSON` throws ErrorException (NSCocoaErrorDomain 4866, invalid value) for a value JSON cannot hold (a NaN or
//   infinite number, text that is not UTF-8) and then stores nothing.
// - `loadJSON` gives std::nullopt when nothing is stored, throws ErrorException CRErrorCodeDecodingFailed when the
//   stored value is not bytes, and NSCocoaErrorDomain 4864 (corrupt data) when the bytes are not JSON of the type.
// - Thread safety is the store's.
#pragma once

#include "CRKit/errors/NSError+CRKit.h"
#include "platform/foundation/time/NSDate.h"
#include "platform/foundation/values/ErrorException.h"
#include "platform/foundation/values/NSData+Base64.h"
#include "platform/foundation/values/NSData.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

template <class S>
concept CRKeyValuePersistentStorage = requires(S& storage, const Id& value, std::string_view key) {
  storage.setObject(value, key);
  { storage.objectForKey(key) } -> std::convertible_to<Id>;
};

namespace nlohmann {
template <> struct adl_serializer<Ref<NSDate>> {
  static void to_json(json& j, const Ref<NSDate>& date) {
    j = date ? json(date->timeIntervalSinceReferenceDate()) : json(nullptr);
  }
  static void from_json(const json& j, Ref<NSDate>& date) {
    date = j.is_null() ? nullptr : NSDate::dateWithTimeIntervalSinceReferenceDate(j.get<double>());
  }
};
template <> struct adl_serializer<Ref<NSData>> {
  static void to_json(json& j, const Ref<NSData>& data) {
    j = data ? json(base64EncodedString(data->span())) : json(nullptr);
  }
  static void from_json(const json& j, Ref<NSData>& data);
};
} // namespace nlohmann

namespace detail {
// The JSON text of a value as the platform's coder writes it; throws the encoding error described above.
std::string crJSONText(const nlohmann::json& value);
// The JSON held by stored bytes; throws the corrupt-data error.
nlohmann::json crJSONFromBytes(const NSData& bytes);
[[noreturn]] void crThrowJSONDecodingError(const std::string& reason);
[[noreturn]] void crThrowNotDataError(std::string_view key, const Id& stored);
[[noreturn]] void crThrowJSONEncodingError(const std::string& reason);
} // namespace detail

// Encodes `value` as JSON and stores the bytes under `key`; nothing is stored when encoding fails.
template <class T, CRKeyValuePersistentStorage S> void storeJSON(S& storage, const T& value, std::string_view key) {
  nlohmann::json json;
  try {
    json = value;
  } catch (const nlohmann::json::exception& e) {
    detail::crThrowJSONEncodingError(e.what());
  }
  const std::string text = detail::crJSONText(json);
  storage.setObject(NSData::dataWithBytes(text.data(), text.size()), key);
}

// The value stored under `key`, or std::nullopt when there is none.
template <class T, CRKeyValuePersistentStorage S> std::optional<T> loadJSON(S& storage, std::string_view key) {
  const Id stored = storage.objectForKey(key);
  if (!stored)
    return std::nullopt;
  auto* bytes = dynamic_cast<const NSData*>(stored.get());
  if (!bytes)
    detail::crThrowNotDataError(key, stored);
  const nlohmann::json json = detail::crJSONFromBytes(*bytes);
  try {
    return json.get<T>();
  } catch (const nlohmann::json::exception& e) {
    detail::crThrowJSONDecodingError(e.what());
  }
}
