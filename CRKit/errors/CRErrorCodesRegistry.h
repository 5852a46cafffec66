// CRErrorCodesRegistry: the one table of error codes in the process. Every code of the kit's domain, and of any
// product built on the kit, maps to a description text; clashes of codes or texts are refused, so that code blocks
// of different products can never overlap.
//
//   CRErrorCodesRegistry::sharedRegistry().registerErrorCodes(NSDictionary::dictionaryWithObjectsAndKeys({
//       {Num(MyErrorCodeUploadFailed), Str("MyErrorCodeUploadFailed")}}));
//   CRErrorCodesRegistry::sharedRegistry().descriptionForErrorCode(2);  // "CRErrorCodeFileNotFound"
//
// Contract:
// - `sharedRegistry` is created on first use, exactly once even when first uses race, and never destroyed; it holds
//   the kit's own codes (CRErrorCode.h) from the moment it exists, however the program links the kit, and the kit
//   makes it before `main` runs.
// - `registerErrorCodes` adds every pair or, when a code or a description text is already registered, raises
//   NSInvalidArgumentException (conditions "!keys.count" / "!values.count") and adds nothing.
// - Entries are never removed. Any thread may register and look up; one lock keeps them consistent.
#pragma once

#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/text/NSString.h"

#include <cstdint>
#include <mutex>

class CRErrorCodesRegistry : public Object {
  CR_OBJECT_CLASS(CRErrorCodesRegistry, Object)

public:
  // An empty registry of its own; the process-wide one is `sharedRegistry`.
  CRErrorCodesRegistry();
  static CRErrorCodesRegistry& sharedRegistry();

  // `codes` maps codes (numbers) to description texts.
  void registerErrorCodes(const Ref<NSDictionary>& codes);
  // The registered description, or nullptr for an unregistered code.
  Ref<NSString> descriptionForErrorCode(std::int64_t code) const;
  // A snapshot of every registered pair.
  Ref<NSDictionary> mapping() const;

private:
  mutable std::mutex lock_;
  Ref<NSMutableDictionary> mapping_;
};
