/*
 * Implements Error's text, lookup and equality on the user-info held from construction, which is a
 * copy or an empty dictionary and never null, so no method here checks it.
 */
#include "platform/foundation/values/Error.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/text/NSString.h"

CR_DEFINE_CLASS_WITH(Error, Object, [](ClassInfo& c) { c.addProtocol("NSCopying"); })

Error::Error(std::string domain, std::int64_t code, Ref<NSDictionary> userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(userInfo ? userInfo->copy() : NSDictionary::dictionary()) {}

std::string Error::localizedDescription() const {
  // A missing key, or a value that is not a string, falls to the generic text built from domain
  // and code.
  if (auto text = as<NSString>(userInfo_->objectForKey(NSLocalizedDescriptionKey)))
    return text->string();
  return Format("The operation couldn\u2019t be completed. (%s error %lld.)", domain_, static_cast<long long>(code_));
}

Ref<Error> Error::underlyingError() const {
  return as<Error>(userInfo_->objectForKey(NSUnderlyingErrorKey));
}

bool Error::isEqual(const Object* other) const {
  if (other == this)
    return true;
  auto* error = dynamic_cast<const Error*>(other);
  return error && error->code_ == code_ && error->domain_ == domain_ && error->userInfo_->isEqual(userInfo_.get());
}

std::size_t Error::hash() const {
  // Leaves user-info out, so equal errors, which share domain and code, always hash alike.
  return std::hash<std::string>()(domain_) ^ static_cast<std::size_t>(code_);
}

std::string Error::description() const {
  std::string out =
      Format("Error Domain=%s Code=%lld \"%s\"", domain_, static_cast<long long>(code_), localizedDescription());
  // An empty dictionary adds no UserInfo part at all.
  if (!userInfo_->empty())
    out += " UserInfo=" + userInfo_->inlineDescription();
  return out;
}
