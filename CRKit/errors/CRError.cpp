/*
 * Builds the user-info dictionary behind typed error families and turns optional text objects into
 * optional strings for their accessors. crTypedUserInfo adds an entry only for each value that is
 * present, so absent optionals and null references leave their keys out.
 */
#include "CRKit/errors/CRError.h"

#include "platform/foundation/collections/NSArray.h"

namespace detail {
Ref<NSDictionary> crTypedUserInfo(const std::optional<std::string>& description, const Ref<Error>& underlyingError,
                                  const std::optional<std::vector<Ref<Error>>>& underlyingErrors,
                                  const std::optional<std::string>& path, const Id& url) {
  auto userInfo = NSMutableDictionary::dictionary();
  if (description)
    userInfo->setObject(Str(*description), CRErrorDescriptionKey);
  if (path)
    userInfo->setObject(Str(*path), NSFilePathErrorKey);
  if (url)
    userInfo->setObject(url, NSURLErrorKey);
  if (underlyingError)
    userInfo->setObject(underlyingError, NSUnderlyingErrorKey);
  if (underlyingErrors)
    userInfo->setObject(NSArray::arrayWithVector(*underlyingErrors), CRUnderlyingErrorsKey);
  return userInfo;
}

std::optional<std::string> crText(const Ref<NSString>& text) {
  // A null text becomes nullopt, not an empty string.
  if (!text)
    return std::nullopt;
  return text->string();
}
} // namespace detail
