/*
 * Checks CRError, a typed wrapper over an error object with a fixed domain, and CRErrorProtocol,
 * the template a product uses for its own code enum. The tests cover the userInfo built when
 * optional parts are absent or given, one versus several underlying errors, equality and hashing
 * by value, raising as an ErrorException that carries the same error object, and codes taken from
 * a product's own block.
 */
#include "CRKit/errors/CRError.h"
#include "platform/foundation/values/NSNull.h"

#include <gtest/gtest.h>

#include <unordered_set>

// A product's own family over its own block of codes.
enum CRTestProductErrorCode : std::int64_t { CRTestProductErrorCodeUploadFailed = CRErrorCodeBlockStart(42) };
// Inherits all of CRErrorProtocol's constructors; only the code type changes.
class CRTestProductError : public CRErrorProtocol<CRTestProductErrorCode> {
public:
  using CRErrorProtocol::CRErrorProtocol;
};

namespace {

TEST(CRError, WithEveryOptionalAbsentItCarriesOnlyTheCodeDescription) {
  CRError error(CRErrorCodeFileNotFound);
  EXPECT_EQ(error.domain(), "com.corvane");
  EXPECT_EQ(error.code(), CRErrorCodeFileNotFound);
  // With nothing optional given, userInfo has exactly one entry: the code's registered name under
  // the description key.
  EXPECT_TRUE(error.userInfo()->isEqual(
      NSDictionary::dictionaryWithObjectsAndKeys({{Str(kCFErrorDescriptionKey), Str("CRErrorCodeFileNotFound")}})
          .get()));
  EXPECT_EQ(error.errorCodeDescription(), "CRErrorCodeFileNotFound");
  EXPECT_FALSE(error.errorDescription());
  EXPECT_FALSE(error.path());
  EXPECT_EQ(error.url(), nullptr);
  EXPECT_FALSE(error.underlyingError());
}

TEST(CRError, OptionalValuesAreStoredAndReadBack) {
  auto inner = Error::errorWithDomain(NSPOSIXErrorDomain, 2);
  auto url = Str("file:///a");
  // The arguments are code, description, underlying error, path and URL. Each is read back by its
  // own accessor.
  CRError single(CRErrorCodeFileReadFailed, "short read", inner, "/a", url);
  EXPECT_EQ(single.errorDescription(), "short read");
  EXPECT_EQ(single.path(), "/a");
  EXPECT_EQ(single.url(), url);
  EXPECT_EQ(single.underlyingNSError(), inner);
  ASSERT_TRUE(single.underlyingError());
  EXPECT_TRUE(single.underlyingError()->isSingle());
  EXPECT_EQ(single.underlyingError()->singleError(), inner);
  // No placeholder is written for what was not given.
  EXPECT_EQ(single.userInfo()->objectForKey(CRUnderlyingErrorsKey), nullptr);

  // A vector of underlying errors makes the underlying error multiple.
  CRError multiple(CRErrorCodeDownloadFailed, std::nullopt, std::vector<Ref<Error>>{inner, inner});
  ASSERT_TRUE(multiple.underlyingError());
  EXPECT_TRUE(multiple.underlyingError()->isMultiple());
  EXPECT_EQ(multiple.underlyingError()->multipleErrors().size(), 2u);
  // No description was given, so no description key is written. With several underlying errors, no
  // single NSUnderlyingErrorKey entry is written either.
  EXPECT_EQ(multiple.userInfo()->objectForKey(CRErrorDescriptionKey), nullptr);
  EXPECT_EQ(multiple.userInfo()->objectForKey(NSUnderlyingErrorKey), nullptr);
}

TEST(CRError, ConstructionFromUserInfoMatchesTheObjectConstructorAndCompareByValue) {
  auto userInfo = NSDictionary::dictionaryWithObjectsAndKeys({{Str("k"), Str("v")}});
  CRError typed(CRErrorCodeInvalidArgument, userInfo);
  EXPECT_TRUE(typed.nsError()->isEqual(cr_errorWithCodeUserInfo(CRErrorCodeInvalidArgument, userInfo).get()));
  CRError again(CRErrorCodeInvalidArgument, userInfo);
  EXPECT_TRUE(typed == again);
  EXPECT_FALSE(typed == CRError(CRErrorCodeInvalidArgument));
  // Two equal errors collapse to one set element, which needs std::hash<CRError> to agree with ==.
  std::unordered_set<CRError> set{typed, again};
  EXPECT_EQ(set.size(), 1u);
  // Wrapping an existing error object keeps its code.
  CRError wrapped(cr_errorWithCode(CRErrorCodeOperationCancelled));
  EXPECT_EQ(wrapped.code(), CRErrorCodeOperationCancelled);
}

TEST(CRError, RaisingThrowsTheSameErrorObject) {
  CRError error(CRErrorCodeDecodingFailed, "bad archive");
  try {
    error.raise();
    FAIL() << "nothing thrown";
  } catch (const ErrorException& e) {
    // The thrown exception holds the very same error object, compared by pointer, and its what()
    // text includes the description.
    EXPECT_EQ(e.error(), error.nsError());
    EXPECT_NE(std::string(e.what()).find("bad archive"), std::string::npos);
  }
}

TEST(CRError, AProductFamilyUsesItsOwnCodes) {
  CRTestProductError error(CRTestProductErrorCodeUploadFailed, "timeout");
  EXPECT_EQ(error.code(), CRTestProductErrorCodeUploadFailed);
  // The code for block 42 is 42000 here.
  EXPECT_EQ(error.nsError()->code(), 42000);
  EXPECT_EQ(error.domain(), "com.corvane");
  EXPECT_FALSE(error.errorCodeDescription()); // the product registered nothing here
}

} // namespace
