/*
 * Tests `SecurityScopedAccess`, a process-wide set of granted folders that `NSURL`'s start/stop
 * security-scoped calls consult, plus `canonicalPath` and `UNNotificationAttachment`. The fixture
 * builds a granted folder with links pointing in and out of it. It clears all grants in both SetUp
 * and TearDown because the grant state is static and shared by every test. A path is judged by
 * where it resolves after links and dots, while path components that do not exist are kept
 * literally. Each start must be matched by a stop, and the active access count returns to zero.
 */
#include "platform/notifications/SecurityScopedAccess.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/notifications/UNNotificationAttachment.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
// A granted folder with a file, next to a secret outside it, and links that lead in and out.
class SecurityScopedAccessTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Canonicalizes the temporary root so that paths built from it compare equal to
    // `canonicalPath` results even when the temporary folder itself sits behind a link.
    root_ = fs::canonical(folder_.path());
    granted_ = root_ / "granted";
    fs::create_directories(granted_ / "sub");
    std::ofstream(granted_ / "before.jpg") << "x";
    std::ofstream(root_ / "secret.txt") << "secret";
    fs::create_symlink(root_ / "secret.txt", granted_ / "out-link");
    fs::create_symlink(root_, granted_ / "out-dir");
    fs::create_symlink(granted_ / "before.jpg", root_ / "in-link");
    fs::create_symlink(root_ / "nowhere", granted_ / "dangling");
    // Revokes first so that grants left by another test cannot make a path appear granted.
    SecurityScopedAccess::revokeAll();
    SecurityScopedAccess::grantFolder(granted_.string());
  }
  void TearDown() override { SecurityScopedAccess::revokeAll(); }
  TemporaryFolder folder_{"scoped"};
  fs::path root_, granted_;
};
} // namespace

TEST_F(SecurityScopedAccessTest, GrantsExactlyThePathsInsideTheFolder) {
  const std::string g = granted_.string(), r = root_.string();
  struct Case {
    std::string path;
    bool granted;
  };
  // A dangling link is refused because it has no resolvable target (see `canonicalPath` returning
  // nullopt for it below). A name that merely starts with the granted folder's name is not inside
  // it.
  const Case cases[] = {
      {g + "/before.jpg", true},
      {g + "/missing.jpg", true}, // the read reports the error
      {g + "/sub/../before.jpg", true},
      {g + "/nope/../before.jpg", true}, // a missing folder on the way is taken literally
      {g + "/sub/missing/deeper.png", true},
      {g, true},
      {r + "/in-link", true}, // judged by where it points
      {g + "/../secret.txt", false},
      {g + "/../../etc/passwd", false},
      {g + "/out-link", false},
      {g + "/out-dir/secret.txt", false},
      {g + "/out-dir/granted/before.jpg", true}, // out and back in again
      {g + "/dangling", false},
      {g + "/nope/../out-link", false},
      {g + "-sibling/before.jpg", false}, // a prefix of the name is not inside
      {r + "/secret.txt", false},
      {"/etc/passwd", false},
  };
  for (const auto& c : cases) {
    auto url = NSURL::fileURLWithPath(c.path);
    EXPECT_EQ(SecurityScopedAccess::isGranted(*url), c.granted) << c.path;
    // `startAccessing...` must agree with `isGranted` case by case. Stop is called even after a
    // refused start, and the count check after the loop shows this never leaves an access open.
    EXPECT_EQ(url->startAccessingSecurityScopedResource(), c.granted) << c.path;
    url->stopAccessingSecurityScopedResource();
  }
  EXPECT_EQ(SecurityScopedAccess::activeAccessCount(), 0u);
}

TEST_F(SecurityScopedAccessTest, DeclinesNonFileURLsAndEverythingAfterRevoking) {
  // Non-file URLs are declined outright, whatever they name.
  for (const char* text : {"https://example.com/before.jpg", "data:image/png;base64,AAAA"}) {
    auto url = NSURL::URLWithString(text);
    ASSERT_NE(url, nullptr) << text;
    EXPECT_FALSE(url->startAccessingSecurityScopedResource()) << text;
  }
  auto inside = NSURL::fileURLWithPath((granted_ / "before.jpg").string());
  EXPECT_TRUE(inside->startAccessingSecurityScopedResource());
  EXPECT_EQ(SecurityScopedAccess::activeAccessCount(), 1u);
  inside->stopAccessingSecurityScopedResource();
  // Unbalanced stops clamp the count at zero rather than wrapping or going negative.
  inside->stopAccessingSecurityScopedResource(); // an extra stop does not go below zero
  EXPECT_EQ(SecurityScopedAccess::activeAccessCount(), 0u);
  SecurityScopedAccess::revokeAll();
  EXPECT_FALSE(inside->startAccessingSecurityScopedResource());
}

TEST_F(SecurityScopedAccessTest, CanonicalPathResolvesLinksAndDotsAndKeepsTheMissingRest) {
  const std::string g = granted_.string(), r = root_.string();
  EXPECT_EQ(SecurityScopedAccess::canonicalPath(g + "/./sub/../before.jpg"), g + "/before.jpg");
  EXPECT_EQ(SecurityScopedAccess::canonicalPath(g + "/out-dir/secret.txt"), r + "/secret.txt");
  EXPECT_EQ(SecurityScopedAccess::canonicalPath(g + "/a/b/../c"), g + "/a/c");
  // `..` at the root stays at the root, and a relative path gets no canonical form.
  EXPECT_EQ(SecurityScopedAccess::canonicalPath("/../.."), "/");
  EXPECT_EQ(SecurityScopedAccess::canonicalPath("relative/path"), std::nullopt);
  EXPECT_EQ(SecurityScopedAccess::canonicalPath(g + "/dangling/x"), std::nullopt);
}

TEST(UNNotificationAttachmentTest, KeepsIdentifierAndOptionalURL) {
  auto url = NSURL::fileURLWithPath("/tmp/before.jpg");
  auto attachment = UNNotificationAttachment::attachmentWithIdentifier(Str("0"), url);
  EXPECT_EQ(attachment->identifier()->string(), "0");
  EXPECT_EQ(attachment->URL(), url);
  EXPECT_TRUE(attachment->valueForKey("URL")->isEqual(url.get()));

  // A null identifier reads back as an empty string, and a null URL prints as "(null)" in the
  // description.
  auto bare = UNNotificationAttachment::attachmentWithIdentifier(nullptr, nullptr);
  EXPECT_EQ(bare->identifier()->string(), "");
  EXPECT_EQ(bare->URL(), nullptr);
  EXPECT_NE(bare->description().find("URL: (null)"), std::string::npos) << bare->description();
}
