#include "platform/foundation/values/NSUUID.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(NSUUIDTest, RandomUUIDsAreVersionFourAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto uuid = NSUUID::UUID();
    const std::string text = uuid->UUIDString();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << "upper case: " << text;
    seen.insert(text);
    // The text parses back into an equal UUID.
    auto parsed = NSUUID::initWithUUIDString(text);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->isEqual(uuid.get()));
    EXPECT_EQ(parsed->hash(), uuid->hash());
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(NSUUIDTest, ParsingAcceptsOnlyTheCanonicalForm) {
  auto lower = NSUUID::initWithUUIDString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->UUIDString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(lower->description(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(lower->bytes()[0], 0xE6);
  EXPECT_EQ(lower->bytes()[15], 0x5F);
  for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                          "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",
                          "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5}"}) {
    EXPECT_EQ(NSUUID::initWithUUIDString(bad), nullptr) << bad;
  }
  EXPECT_FALSE(lower->isEqual(NSUUID::initWithUUIDString("E621E1F8-C36C-495A-93FC-0C247A3E6E50").get()));
}

} // namespace
