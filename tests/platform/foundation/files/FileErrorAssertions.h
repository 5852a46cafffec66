// The form of the platform's file errors, as the file readers and writers report them: a Cocoa code, the file's
// path in the user-info and the POSIX error beneath.
//
//   expectFileError(error, NSFileWriteNoPermissionError, EACCES, "/tmp/x/out.bin");
#pragma once

#include "platform/foundation/text/NSString.h"
#include "platform/foundation/values/Error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

inline void expectFileError(const Ref<Error>& error, std::int64_t code, int posix, const std::string& path) {
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
  EXPECT_EQ(error->code(), code);
  auto filePath = as<NSString>(error->userInfo()->objectForKey(NSFilePathErrorKey));
  ASSERT_TRUE(filePath);
  EXPECT_EQ(filePath->string(), path);
  auto underlying = error->underlyingError();
  ASSERT_TRUE(underlying);
  EXPECT_EQ(underlying->domain(), NSPOSIXErrorDomain);
  EXPECT_EQ(underlying->code(), posix);
}
