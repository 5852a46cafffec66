#include "CRKit/data/CRKeyValuePersistentStorage.h"

#include "platform/foundation/text/NSString.h"

namespace {

// The platform coder's codes: a value that cannot be encoded, and data that cannot be read as the type.
constexpr std::int64_t kCoderInvalidValueError = 4866;
constexpr std::int64_t kCoderReadCorruptError = 4864;

Ref<Error> coderError(std::int64_t code, const std::string& debugDescription) {
  auto userInfo = NSMutableDictionary::dictionary();
  userInfo->setObject(Str(debugDescription), NSDebugDescriptionErrorKey);
  return Error::errorWithDomain(NSCocoaErrorDomain, code, userInfo);
}

// JSON has no NaN or infinity; nlohmann would quietly write them as null, which would not read back.
bool holdsNonFiniteNumber(const nlohmann::json& value) {
  if (value.is_number_float())
    return !std::isfinite(value.get<double>());
  if (value.is_structured())
    for (const auto& element : value)
      if (holdsNonFiniteNumber(element))
        return true;
  return false;
}

} // namespace

void nlohmann::adl_serializer<Ref<NSData>>::from_json(const json& j, Ref<NSData>& data) {
  if (j.is_null()) {
    data = nullptr;
    return;
  }
  data = dataWithBase64EncodedString(j.get<std::string>());
  if (!data)
    ::detail::crThrowJSONDecodingError("Encountered Data is not valid Base64.");
}

namespace detail {

std::string crJSONText(const nlohmann::json& value) {
  if (holdsNonFiniteNumber(value))
    crThrowJSONEncodingError("Unable to encode a non-finite number directly in JSON.");
  std::string text;
  try {
    text = value.dump();
  } catch (const nlohmann::json::exception& e) {
    crThrowJSONEncodingError(e.what());
  }
  // The platform's encoder escapes every "/" by default; outside texts JSON has no "/", so all of them are escaped.
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '/')
      escaped += '\\';
    escaped += c;
  }
  return escaped;
}

nlohmann::json crJSONFromBytes(const NSData& bytes) {
  try {
    return nlohmann::json::parse(bytes.bytes(), bytes.bytes() + bytes.length());
  } catch (const nlohmann::json::exception& e) {
    crThrowJSONDecodingError(std::string("The given data was not valid JSON. ") + e.what());
  }
}

void crThrowJSONDecodingError(const std::string& reason) {
  throw ErrorException(coderError(kCoderReadCorruptError, reason));
}

void crThrowJSONEncodingError(const std::string& reason) {
  throw ErrorException(coderError(kCoderInvalidValueError, reason));
}

void crThrowNotDataError(std::string_view key, const Id& stored) {
  throw ErrorException(cr_errorWithCodeDescription(
      CRErrorCodeDecodingFailed, "The stored object is not of type Data.\nStorage key: %@\nStored object: %@",
      Str(std::string(key)), stored));
}

} // namespace detail
