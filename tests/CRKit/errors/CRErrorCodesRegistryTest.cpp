/*
 * Checks CRErrorCodesRegistry, which maps integer error codes to description strings.
 * registerErrorCodes raises a parameter assertion when any new code or any new description is
 * already registered, and then leaves the registry unchanged. Codes are checked before
 * descriptions. The shared registry is a single instance that already holds the kit's codes under
 * the names from CRErrorCodeName. The helpers build code dictionaries and compare the exact reason
 * text, skipping only the line number.
 */
#include "CRKit/errors/CRErrorCodesRegistry.h"
#include "CRKit/errors/CRErrorCode.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/NSNumber.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

namespace {

// Keys are NSNumber codes and values are strings. If a code repeats in the list, the later pair
// replaces the earlier one. The result is an immutable copy.
Ref<NSDictionary> codes(std::initializer_list<std::pair<std::int64_t, const char*>> pairs) {
  auto d = NSMutableDictionary::dictionary();
  for (auto& [code, text] : pairs)
    d->setObject(Str(text), Num(code));
  return d->copy();
}

// Returns the exception, or nullopt when registration succeeds, so a test can check either
// outcome.
std::optional<Exception> registering(CRErrorCodesRegistry& registry, const Ref<NSDictionary>& codes) {
  try {
    registry.registerErrorCodes(codes);
  } catch (const Exception& e) {
    return e;
  }
  return std::nullopt;
}

// The reason of a clash: condition, method, this registry's source and line, and the clashing values.
void expectClash(const std::optional<Exception>& raised, const char* condition, const std::string& message) {
  ASSERT_TRUE(raised) << "no exception";
  EXPECT_EQ(raised->name(), NSInvalidArgumentException);
  const std::string prefix = std::string("Parameter assertion failure: ") + condition +
                             " in -[CRErrorCodesRegistry registerErrorCodes:] on line CRErrorCodesRegistry:";
  const std::string& reason = raised->reason();
  ASSERT_EQ(reason.substr(0, prefix.size()), prefix) << reason;
  // Skips the line number after "CRErrorCodesRegistry:". At least one digit is required, and the
  // rest must equal ". " plus the message, for example ". The error codes {(\n    20\n)} already
  // exist in the registry".
  std::size_t digits = prefix.size();
  while (digits < reason.size() && std::isdigit(static_cast<unsigned char>(reason[digits])))
    ++digits;
  EXPECT_GT(digits, prefix.size()) << reason;
  EXPECT_EQ(reason.substr(digits), ". " + message);
}

TEST(CRErrorCodesRegistry, RefusesARegisteredCodeAndARegisteredTextAndKeepsItsContents) {
  auto registry = std::make_shared<CRErrorCodesRegistry>();
  registry->registerErrorCodes(codes({{20, "First"}}));
  auto before = registry->mapping();

  expectClash(registering(*registry, codes({{20, "Second"}})), "!keys.count",
              "The error codes {(\n    20\n)} already exist in the registry");
  // Code 21 is new but "First" clashes, so the whole call is refused and 22 "Other" is not added
  // either.
  expectClash(registering(*registry, codes({{21, "First"}, {22, "Other"}})), "!values.count",
              "The error descriptions {(\n    First\n)} already exist in the registry");
  EXPECT_TRUE(registry->mapping()->isEqual(before.get()));
  EXPECT_EQ(registry->descriptionForErrorCode(22), nullptr);
  EXPECT_EQ(registry->descriptionForErrorCode(20)->string(), "First");
}

TEST(CRErrorCodesRegistry, AcceptsNewCodesAndRepeatedTextsWithinOneCall) {
  auto registry = std::make_shared<CRErrorCodesRegistry>();
  // A description repeated within one call is accepted. Only descriptions that are already
  // registered count as clashes.
  EXPECT_FALSE(registering(*registry, codes({{30, "Same"}, {31, "Same"}})));
  EXPECT_EQ(registry->descriptionForErrorCode(31)->string(), "Same");
  // An unregistered code gives null, not an exception.
  EXPECT_EQ(registry->descriptionForErrorCode(-1), nullptr);
}

TEST(CRErrorCodesRegistry, TheSharedRegistryHoldsTheKitsCodesByName) {
  auto& shared = CRErrorCodesRegistry::sharedRegistry();
  EXPECT_EQ(&shared, &CRErrorCodesRegistry::sharedRegistry());
  // Every code from ObjectCreationFailed through DownloadFailed is registered under its
  // CRErrorCodeName text.
  for (std::int64_t code = CRErrorCodeObjectCreationFailed; code <= CRErrorCodeDownloadFailed; ++code)
    EXPECT_EQ(shared.descriptionForErrorCode(code)->string(), CRErrorCodeName(static_cast<CRErrorCode>(code)));
  EXPECT_STREQ(CRErrorCodeName(CRErrorCodeFileNotFound), "CRErrorCodeFileNotFound");
  EXPECT_STREQ(CRErrorCodeName(CRErrorCodeKeychainStorageOperationFailed), "CRErrorCodeKeychainStorageOperationFailed");
  // 20 is not one of the kit's codes, so it has no name.
  EXPECT_EQ(CRErrorCodeName(static_cast<CRErrorCode>(20)), nullptr);
  // Another product cannot take over one of the kit's codes or names.
  expectClash(registering(shared, codes({{CRErrorCodeFileNotFound, "MyFileNotFound"}})), "!keys.count",
              "The error codes {(\n    2\n)} already exist in the registry");
  // The code is new, but the description is already registered, so the clash is on the
  // descriptions.
  expectClash(registering(shared, codes({{CRErrorCodeBlockStart(5), "CRErrorCodePOSIX"}})), "!values.count",
              "The error descriptions {(\n    CRErrorCodePOSIX\n)} already exist in the registry");
}

} // namespace
