/*
 * Checks the kit's error constructors and accessors for errors in the "com.corvane" domain. Each
 * constructor case compares the whole user-info dictionary against one built from the small
 * helpers below, so a missing key and an extra key both fail. Absent arguments are expected as
 * markers: NSNull for paths, URLs, descriptions and error lists, but a null-value-given error for
 * a single underlying error. The accessors must read these markers back as absent. Further tests
 * cover wrapping exceptions, errno and keychain statuses, the depth-first search for a cause, and
 * the domain check.
 */
#include "CRKit/errors/NSError+CRKit.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/values/NSNull.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

namespace {

using Entries = std::vector<NSDictionary::Entry>;

// Builds a dictionary from the given pairs, in the order given. It is used both for the expected
// user-info and for user-info handed to a constructor.
Ref<NSDictionary> info(Entries entries) {
  return std::make_shared<NSDictionary>(std::move(entries));
}
NSDictionary::Entry entry(const char* key, Id value) {
  return {Str(key), std::move(value)};
}
Id null() {
  return NSNull::null();
}
// The registry's description for a code, read through CRErrorCodeName. For example, described(2)
// must equal "CRErrorCodeFileNotFound", which the first case spells out literally.
Id described(std::int64_t code) {
  return Str(CRErrorCodeName(static_cast<CRErrorCode>(code)));
}

// One constructor check: a label for failure traces, the error already built, and the code and
// complete user-info it must carry.
struct ConstructorCase {
  const char* name;
  Ref<Error> error;
  std::int64_t code;
  Ref<NSDictionary> userInfo;
};

TEST(NSErrorCRKit, ConstructorsWriteExactlyTheirKeysAndTheCodeDescription) {
  auto inner = Error::errorWithDomain(NSCocoaErrorDomain, 4);
  auto path = Str("/tmp/file");
  auto url = Str("file:///tmp/file");
  auto list = NSArray::arrayWithObjects({inner});
  // Built once and reused. Each case with an absent single underlying error expects an error equal
  // to this one rather than NSNull, so isEqual must treat two separately made null-value errors as
  // equal.
  auto nullValueGiven = cr_nullValueGivenError();
  // Code 1000 is unregistered and gets no kCFErrorDescriptionKey at all. Registered code 4
  // overwrites a caller's own description but keeps other keys. Descriptions are formatted
  // printf-style with %@ for objects: "bad %d: %@" with 4 and "x" gives "bad 4: x", and "%d%%"
  // with 50 gives "50%".
  const std::vector<ConstructorCase> cases = {
      {"code", cr_errorWithCode(2), 2, info({entry(kCFErrorDescriptionKey, Str("CRErrorCodeFileNotFound"))})},
      {"unregistered code, no user-info", cr_errorWithCodeUserInfo(1000, nullptr), 1000, info({})},
      {"unregistered code keeps what is given", cr_errorWithCodeUserInfo(1000, info({entry("k", Num(1))})), 1000,
       info({entry("k", Num(1))})},
      {"registered code replaces a given description",
       cr_errorWithCodeUserInfo(4, info({entry(kCFErrorDescriptionKey, Str("mine")), entry("k", Num(1))})), 4,
       info({entry(kCFErrorDescriptionKey, described(4)), entry("k", Num(1))})},
      {"underlying error", cr_errorWithCodeUnderlyingError(5, inner), 5,
       info({entry(NSUnderlyingErrorKey, inner), entry(kCFErrorDescriptionKey, described(5))})},
      {"absent underlying error", cr_errorWithCodeUnderlyingError(5, nullptr), 5,
       info({entry(NSUnderlyingErrorKey, nullValueGiven), entry(kCFErrorDescriptionKey, described(5))})},
      {"underlying errors", cr_errorWithCodeUnderlyingErrors(1, list), 1,
       info({entry(CRUnderlyingErrorsKey, list), entry(kCFErrorDescriptionKey, described(1))})},
      {"absent underlying errors", cr_errorWithCodeUnderlyingErrors(1, nullptr), 1,
       info({entry(CRUnderlyingErrorsKey, null()), entry(kCFErrorDescriptionKey, described(1))})},
      {"description", cr_errorWithCodeDescription(13, "bad %d: %@", 4, Str("x")), 13,
       info({entry(CRErrorDescriptionKey, Str("bad 4: x")), entry(kCFErrorDescriptionKey, described(13))})},
      {"absent description", cr_errorWithCodeDescription(13, std::nullopt), 13,
       info({entry(CRErrorDescriptionKey, null()), entry(kCFErrorDescriptionKey, described(13))})},
      {"path", cr_errorWithCodePath(2, path), 2,
       info({entry(NSFilePathErrorKey, path), entry(kCFErrorDescriptionKey, described(2))})},
      {"absent path", cr_errorWithCodePath(2, nullptr), 2,
       info({entry(NSFilePathErrorKey, null()), entry(kCFErrorDescriptionKey, described(2))})},
      {"underlying error and description", cr_errorWithCodeUnderlyingErrorDescription(4, nullptr, "%s", "why"), 4,
       info({entry(CRErrorDescriptionKey, Str("why")), entry(NSUnderlyingErrorKey, nullValueGiven),
             entry(kCFErrorDescriptionKey, described(4))})},
      {"path and underlying error", cr_errorWithCodePathUnderlyingError(5, nullptr, inner), 5,
       info({entry(NSFilePathErrorKey, null()), entry(NSUnderlyingErrorKey, inner),
             entry(kCFErrorDescriptionKey, described(5))})},
      {"path and underlying errors", cr_errorWithCodePathUnderlyingErrors(5, path, nullptr), 5,
       info({entry(NSFilePathErrorKey, path), entry(CRUnderlyingErrorsKey, null()),
             entry(kCFErrorDescriptionKey, described(5))})},
      {"underlying errors and description", cr_errorWithCodeUnderlyingErrorsDescription(6, list, std::nullopt), 6,
       info({entry(CRUnderlyingErrorsKey, list), entry(CRErrorDescriptionKey, null()),
             entry(kCFErrorDescriptionKey, described(6))})},
      {"path and description", cr_errorWithCodePathDescription(3, path, "exists"), 3,
       info({entry(NSFilePathErrorKey, path), entry(CRErrorDescriptionKey, Str("exists")),
             entry(kCFErrorDescriptionKey, described(3))})},
      {"url", cr_errorWithCodeUrl(13, url), 13,
       info({entry(NSURLErrorKey, url), entry(kCFErrorDescriptionKey, described(13))})},
      {"absent url and description", cr_errorWithCodeUrlDescription(13, nullptr, "%d%%", 50), 13,
       info({entry(NSURLErrorKey, null()), entry(CRErrorDescriptionKey, Str("50%")),
             entry(kCFErrorDescriptionKey, described(13))})},
      {"url and underlying error", cr_errorWithCodeUrlUnderlyingError(19, url, nullptr), 19,
       info({entry(NSURLErrorKey, url), entry(NSUnderlyingErrorKey, nullValueGiven),
             entry(kCFErrorDescriptionKey, described(19))})},
  };
  // SCOPED_TRACE tags every failure with the case label, and the streamed description prints the
  // actual dictionary on a mismatch.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error->domain(), "com.corvane");
    EXPECT_EQ(c.error->code(), c.code);
    EXPECT_TRUE(c.error->userInfo()->isEqual(c.userInfo.get())) << c.error->userInfo()->description();
  }
}

// Every accessor maps the NSNull marker to nullptr, so callers never see the marker itself.
TEST(NSErrorCRKit, AccessorsReadTheNullMarkerAsAbsent) {
  auto absentParts = cr_errorWithCodeUrlDescription(13, nullptr, std::nullopt);
  EXPECT_EQ(cr_url(absentParts), nullptr);
  EXPECT_EQ(cr_errorDescription(absentParts), nullptr);
  EXPECT_EQ(cr_valueOrNilForKey(absentParts, NSURLErrorKey), nullptr);
  EXPECT_EQ(cr_path(cr_errorWithCodePath(2, nullptr)), nullptr);
  EXPECT_EQ(cr_underlyingErrors(cr_errorWithCodeUnderlyingErrors(2, nullptr)), nullptr);
  // An error list stored as NSNull yields no array at all, not an empty one.
  EXPECT_FALSE(underlyingNSErrors(cr_errorWithCodeUnderlyingErrors(2, nullptr)));

  // An absent single underlying error is not read as absent. The accessor returns the stored
  // placeholder, whose code 9 is the null-value-given code.
  auto nullGiven = cr_underlyingError(cr_errorWithCodeUnderlyingError(5, nullptr));
  ASSERT_TRUE(nullGiven);
  EXPECT_EQ(nullGiven->code(), 9);
  EXPECT_EQ(cr_errorCodeDescription(nullGiven)->string(), "CRErrorCodeNullValueGiven");

  auto full = cr_errorWithCodePathDescription(3, Str("/a"), "d");
  EXPECT_EQ(cr_path(full)->string(), "/a");
  EXPECT_EQ(cr_errorDescription(full)->string(), "d");
  EXPECT_EQ(cr_errorCodeDescription(full)->string(), "CRErrorCodeFileAlreadyExists");
  // The list holds one error and one string. Only members that are errors come back from
  // underlyingNSErrors, so 2 items give 1.
  auto mixed = NSArray::arrayWithObjects({Error::errorWithDomain("d", 1), Str("not an error")});
  auto errors = underlyingNSErrors(cr_errorWithCodeUnderlyingErrors(1, mixed));
  ASSERT_TRUE(errors);
  EXPECT_EQ(errors->size(), 1u);

  // A null error is accepted. An unregistered code such as 1000 has no code description.
  EXPECT_EQ(cr_path(nullptr), nullptr);
  EXPECT_EQ(cr_errorCodeDescription(cr_errorWithCode(1000)), nullptr);
}

// The exception's own user-info is copied first, then the kit's keys are written over it. The
// "overwritten" name is replaced by the real exception name, and the reason fills both
// CRErrorDescriptionKey and the localized failure reason.
TEST(NSErrorCRKit, ExceptionErrorsCarryNameDescriptionAndReasonOverTheExceptionsUserInfo) {
  Exception exception(NSInvalidArgumentException, "it broke",
                      info({entry("extra", Num(1)), entry(CRExceptionNameKey, Str("overwritten"))}));
  auto error = cr_errorWithException(exception);
  EXPECT_EQ(error->code(), CRErrorCodeExceptionRaised);
  EXPECT_TRUE(error->userInfo()->isEqual(
      info({entry("extra", Num(1)), entry(CRExceptionNameKey, Str(NSInvalidArgumentException)),
            entry(CRErrorDescriptionKey, Str("it broke")), entry(NSLocalizedFailureReasonErrorKey, Str("it broke")),
            entry(kCFErrorDescriptionKey, Str("CRErrorCodeExceptionRaised"))})
          .get()))
      << error->userInfo()->description();
}

TEST(NSErrorCRKit, SystemErrorsCarryErrnoAndItsMessageButNoCodeDescription) {
  // Opening a file in a missing directory sets errno to ENOENT. cr_errorWithSystemError reads
  // errno, so these asserts fix its input before the call.
  ASSERT_EQ(open("/nonexistent-directory/file", O_RDONLY), -1);
  ASSERT_EQ(errno, ENOENT);
  auto error = cr_errorWithSystemError();
  EXPECT_EQ(error->domain(), "com.corvane");
  EXPECT_EQ(error->code(), CRErrorCodePOSIX);
  EXPECT_EQ(cr_systemError(error)->intValue(), 2);
  EXPECT_EQ(cr_systemErrorMessage(error)->string(), std::strerror(ENOENT));
  // Only the errno number and its message are stored. No code description is added, even though
  // the POSIX code is registered.
  EXPECT_EQ(error->userInfo()->count(), 2u);
  EXPECT_EQ(cr_errorCodeDescription(error), nullptr);

  // An errno value with no standard meaning. It must still be kept as given, with a generic
  // "Unknown error" message.
  errno = 123456;
  auto unknown = cr_errorWithSystemError();
  EXPECT_EQ(cr_systemError(unknown)->intValue(), 123456);
  EXPECT_EQ(cr_systemErrorMessage(unknown)->string(), "Unknown error 123456");
}

// innerCodeDescription is nullptr when the wrapped status error should carry no code description.
struct KeychainCase {
  OSStatus status;
  const char* message;
  const char* innerCodeDescription;
};

TEST(NSErrorCRKit, KeychainErrorsWrapTheStatusAndItsMessage) {
  const KeychainCase cases[] = {
      {errSecItemNotFound, "The specified item could not be found in the keychain.", nullptr},
      {errSecDuplicateItem, "The specified item already exists in the keychain.", nullptr},
      {errSecMissingEntitlement, "A required entitlement isn't present.", nullptr},
      {errSecUnimplemented, "Function or operation not implemented.", nullptr},
      // A status without a message of its own.
      {-12345, "OSStatus -12345", nullptr},
      // A status that happens to equal a registered code picks up that code's description.
      {2, "OSStatus 2", "CRErrorCodeFileNotFound"},
  };
  // The outer error always has the keychain code and the formatted text. The status becomes the
  // code of an inner error in the kit's domain. That inner error picks up a code description only
  // when the status equals a registered code, as status 2 shows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto error = cr_keychainOperationErrorWithStatus(c.status, "reading %@", Str("token"));
    EXPECT_EQ(error->code(), CRErrorCodeKeychainStorageOperationFailed);
    EXPECT_EQ(cr_errorDescription(error)->string(), "reading token");
    EXPECT_EQ(cr_errorCodeDescription(error)->string(), "CRErrorCodeKeychainStorageOperationFailed");
    auto inner = cr_underlyingError(error);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->domain(), "com.corvane");
    EXPECT_EQ(inner->code(), c.status);
    EXPECT_EQ(cr_errorDescription(inner)->string(), c.message);
    // An absent description is turned into "(none)" on both sides, so the comparison runs on
    // strings and prints readably.
    auto codeDescription = cr_errorCodeDescription(inner);
    EXPECT_EQ(codeDescription ? codeDescription->string() : std::string("(none)"),
              c.innerCodeDescription ? c.innerCodeDescription : "(none)");
  }
}

// The predicate sees each error before its causes. In this trace, top (1) comes first, then its
// list in order: error 3, which has no causes, then middle (4), then middle's cause (42). The
// search stops at the first match.
TEST(NSErrorCRKit, CausedBySearchesUnderlyingErrorsDepthFirst) {
  auto target = Error::errorWithDomain("deep", 42);
  auto middle = cr_errorWithCodeUnderlyingError(4, target);
  auto top = cr_errorWithCodeUnderlyingErrors(1, NSArray::arrayWithObjects({cr_errorWithCode(3), middle}));
  std::vector<std::int64_t> visited;
  auto is42 = [&](const Ref<Error>& e) {
    visited.push_back(e->code());
    return e->code() == 42;
  };
  EXPECT_TRUE(cr_causedByErrorSatisfyingBlock(top, is42));
  EXPECT_EQ(visited, (std::vector<std::int64_t>{1, 3, 4, 42}));

  // The single underlying error is searched before the list.
  auto both = cr_errorWithCodeUserInfo(7, info({entry(NSUnderlyingErrorKey, middle),
                                                entry(CRUnderlyingErrorsKey, NSArray::arrayWithObjects({target}))}));
  // Expected order 7, 4, 42: the single cause middle is searched first and leads to 42. The list
  // holding target is never reached, because the search has already returned true.
  visited.clear();
  EXPECT_TRUE(cr_causedByErrorSatisfyingBlock(both, is42));
  EXPECT_EQ(visited, (std::vector<std::int64_t>{7, 4, 42}));

  // An error with no causes is judged only on itself.
  EXPECT_FALSE(cr_causedByErrorSatisfyingBlock(cr_errorWithCode(3), is42));
  // A null-value placeholder is an error too, and is searched like any other.
  EXPECT_FALSE(cr_causedByErrorSatisfyingBlock(cr_errorWithCodeUnderlyingError(5, nullptr), is42));
}

// Only the domain decides. Code 2 in the Cocoa domain and any POSIX error do not count, and a null
// error gives false.
TEST(NSErrorCRKit, OnlyTheKitsDomainCounts) {
  EXPECT_TRUE(cr_isCRDomain(cr_errorWithCode(2)));
  EXPECT_FALSE(cr_isCRDomain(Error::errorWithDomain(NSCocoaErrorDomain, 2)));
  EXPECT_FALSE(cr_isCRDomain(Error::errorWithDomain(NSPOSIXErrorDomain, 7)));
  EXPECT_FALSE(cr_isCRDomain(nullptr));
}

} // namespace
