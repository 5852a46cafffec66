/*
 * Tests the host program's input handling: turning command-line arguments into `HostOptions`,
 * reading the notification JSON file, and copying attachments with `AttachmentStore`. Every
 * refusal is a `HostInputError`. Its message must contain a fixed reason fragment, and file errors
 * must also name the file's path. The store tests check that each store copies into a folder of
 * its own and that the folder is gone once the store is destroyed.
 */
#include "platform/notifications/internal/HostInput.h"
#include "platform/notifications/internal/AttachmentStore.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using detail::HostInputError;

namespace {

// Takes the vector by value so it can prepend a program name as argv[0], then passes argc/argv the
// way `main` would receive them.
detail::HostOptions parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "KivNotificationsContent");
  return detail::parseHostArguments(static_cast<int>(arguments.size()), arguments.data());
}

} // namespace

TEST(HostArguments, ReadsTheNotificationTapsAndRenderPath) {
  // `--tap` accepts both the separate and the `=` form, may repeat, and keeps its values in the
  // given order (1, 0, 2), unlike `--notification` and `--render`, which are refused when
  // repeated.
  auto options = parse({"--notification", "n.json", "--tap", "1", "--tap=0", "--render=out.png", "--tap", "2"});
  EXPECT_FALSE(options.help);
  EXPECT_EQ(options.notificationPath, "n.json");
  EXPECT_EQ(options.taps, (std::vector<std::uint64_t>{1, 0, 2}));
  EXPECT_EQ(options.renderPath, "out.png");

  auto plain = parse({"--notification=n.json"});
  EXPECT_TRUE(plain.taps.empty());
  EXPECT_FALSE(plain.renderPath.has_value());

  EXPECT_TRUE(parse({"--help"}).help);
}

TEST(HostArguments, ReadsTheLimitsOnOutsideInput) {
  auto defaults = parse({"--notification", "n.json"});
  // Defaults when no limit is given: 1 MiB for the notification file, 64 MiB for attachments, 256
  // MiB for image memory.
  EXPECT_EQ(defaults.notificationLimit, 1u << 20);
  EXPECT_EQ(defaults.attachmentLimit, 64u << 20);
  EXPECT_EQ(defaults.imageMemory, 256u << 20);
  // Size suffixes are powers of 1024: "512K" gives 512 << 10 = 524288, "3M" gives 3 << 20, "1G"
  // gives 1 << 30. A bare number is taken as bytes.
  auto set = parse(
      {"--notification", "n.json", "--notification-limit", "512K", "--attachment-limit=3M", "--image-memory", "1G"});
  EXPECT_EQ(set.notificationLimit, 512u << 10);
  EXPECT_EQ(set.attachmentLimit, 3u << 20);
  EXPECT_EQ(set.imageMemory, 1u << 30);
  EXPECT_EQ(parse({"--notification", "n.json", "--image-memory", "1000"}).imageMemory, 1000u);
}

TEST(HostArguments, RefusesWhatItCannotUseWithAReason) {
  struct Case {
    std::vector<const char*> arguments;
    const char* reason;
  };
  // Each reason is matched as a substring of the error message, so any rewording in the parser
  // must keep these fragments. The last case overflows 64 bits (99999999999 × 2^30 ≈ 1.07e20), as
  // does the 23-digit tap index, and both must be refused, not wrapped.
  const Case cases[] = {
      {{}, "--notification FILE.json is required"},
      {{"--tap", "1"}, "--notification FILE.json is required"},
      {{"--notification"}, "--notification needs a value"},
      {{"--notification", ""}, "--notification needs a file name"},
      {{"--notification", "a.json", "--notification", "b.json"}, "more than once"},
      {{"--notification", "a.json", "--render", "a.png", "--render", "b.png"}, "more than once"},
      {{"--notification", "a.json", "--tap", "one"}, "--tap needs a thumbnail index"},
      {{"--notification", "a.json", "--tap", "-1"}, "--tap needs a thumbnail index"},
      {{"--notification", "a.json", "--tap", "1x"}, "--tap needs a thumbnail index"},
      {{"--notification", "a.json", "--tap", "99999999999999999999999"}, "--tap needs a thumbnail index"},
      {{"--notification", "a.json", "--tap"}, "--tap needs a value"},
      {{"--notification", "a.json", "--zoom", "2"}, "unknown argument \"--zoom\""},
      {{"a.json"}, "unknown argument \"a.json\""},
      {{"--notification", "a.json", "--image-memory", "0"}, "--image-memory needs a size"},
      {{"--notification", "a.json", "--attachment-limit", "12X"}, "--attachment-limit needs a size"},
      {{"--notification", "a.json", "--notification-limit", "-1"}, "--notification-limit needs a size"},
      {{"--notification", "a.json", "--image-memory", "99999999999G"}, "--image-memory needs a size"},
  };
  for (const auto& c : cases) {
    try {
      parse(c.arguments);
      // Uses `ADD_FAILURE` rather than `FAIL` so the loop still checks the remaining cases.
      ADD_FAILURE() << "accepted; expected: " << c.reason;
    } catch (const HostInputError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
}

TEST(HostArguments, UsageNamesEveryOption) {
  const std::string usage = detail::hostUsage("KivNotificationsContent");
  // `rfind(text, 0) == 0` is a starts-with check: the usage must open with exactly this synopsis
  // line.
  EXPECT_EQ(usage.rfind("usage: KivNotificationsContent --notification FILE.json [--tap K]... [--render OUT.png]", 0),
            0u);
  for (const char* option : {"--tap K", "--render OUT.png", "--help", "CR_DEVICE_PROFILE"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

TEST(NotificationFile, ReadsEveryFieldAndResolvesPathsAgainstTheFile) {
  TemporaryFolder folder("host-input");
  // Relative attachment paths are resolved against the JSON file's folder, not the working
  // directory. Absolute paths are kept unchanged.
  auto path = folder.write("n.json", R"({"title": "T", "body": "B", "category": "looks",
                                         "attachments": ["a.jpg", "sub/b.jpg", "/abs/c.jpg"]})");
  auto file = detail::readNotificationFile(path.string());
  EXPECT_EQ(file.title, "T");
  EXPECT_EQ(file.body, "B");
  EXPECT_EQ(file.category, "looks");
  EXPECT_EQ(file.attachments, (std::vector<std::string>{(folder.path() / "a.jpg").string(),
                                                        (folder.path() / "sub/b.jpg").string(), "/abs/c.jpg"}));
}

TEST(NotificationFile, MissingAndNullFieldsAreAbsent) {
  TemporaryFolder folder("host-input");
  // A missing key and an explicit `null` must read the same: absent text fields and an empty
  // attachment list.
  for (const char* text : {"{}", R"({"title": null, "body": null, "category": null, "attachments": null})"}) {
    auto file = detail::readNotificationFile(folder.write("n.json", text).string());
    EXPECT_FALSE(file.title || file.body || file.category) << text;
    EXPECT_TRUE(file.attachments.empty()) << text;
  }
}

TEST(NotificationFile, BadFilesAreRefusedWithAReason) {
  TemporaryFolder folder("host-input");
  struct Case {
    const char* text;
    const char* reason;
  };
  // Besides a wrong type, an empty string inside `attachments` is refused. Each message must also
  // contain the offending file's path.
  const Case cases[] = {
      {"", "is no valid JSON"},
      {"{\"title\": ", "is no valid JSON"},
      {"[\"a.jpg\"]", "must hold a JSON object"},
      {"\"text\"", "must hold a JSON object"},
      {R"({"title": 3})", "\"title\" must be a text or null"},
      {R"({"body": ["x"]})", "\"body\" must be a text or null"},
      {R"({"category": true})", "\"category\" must be a text or null"},
      {R"({"attachments": "a.jpg"})", "\"attachments\" must be a list of file paths"},
      {R"({"attachments": ["a.jpg", 2]})", "\"attachments\" must be a list of file paths"},
      {R"({"attachments": [""]})", "\"attachments\" must be a list of file paths"},
  };
  for (const auto& c : cases) {
    auto path = folder.write("bad.json", c.text).string();
    try {
      detail::readNotificationFile(path);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const HostInputError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
      EXPECT_NE(message.find(path), std::string::npos) << message;
    }
  }
  // A missing file and a path naming a folder are both refused with `HostInputError`.
  EXPECT_THROW(detail::readNotificationFile((folder.path() / "absent.json").string()), HostInputError);
  EXPECT_THROW(detail::readNotificationFile(folder.path().string()), HostInputError);
}

// Two files with the same base name from different folders must get distinct paths in the store,
// so copies never overwrite each other.
TEST(AttachmentStore, CopiesFilesIntoAFolderOfItsOwnAndRemovesItAtTheEnd) {
  TemporaryFolder sources("host-input");
  auto before = sources.write("same.jpg", "before bytes");
  fs::create_directory(sources.path() / "other");
  std::ofstream(sources.path() / "other/same.jpg") << "after bytes";

  std::string storeFolder;
  {
    // The inner block ends the stores' lifetimes, so their destructors run before the removal
    // check after it.
    detail::AttachmentStore store, second;
    storeFolder = store.folder();
    EXPECT_NE(store.folder(), second.folder());
    EXPECT_TRUE(fs::is_directory(storeFolder));

    std::optional<std::string> problem;
    // `add` takes a source path, an index and an out-parameter that is set only when something
    // went wrong. The returned URL points at the copy inside the store's folder.
    auto first = store.add(before.string(), 0, &problem);
    auto other = store.add((sources.path() / "other/same.jpg").string(), 1, &problem);
    EXPECT_FALSE(problem.has_value());
    ASSERT_TRUE(first && other);
    EXPECT_NE(first->path(), other->path());
    for (const auto& url : {first, other})
      EXPECT_EQ(fs::path(url->path()).parent_path(), fs::path(storeFolder));
    std::ifstream copy(first->path());
    std::string bytes((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "before bytes");
    EXPECT_TRUE(fs::exists(before)) << "the sender's file stays where it is";
  }
  EXPECT_FALSE(fs::exists(storeFolder));
}

// A missing source and a folder given as a source both still get a URL inside the store's folder,
// but with a problem reported and no file at that path.
TEST(AttachmentStore, AnUnreadableAttachmentStillGetsAPlaceInTheStore) {
  TemporaryFolder sources("host-input");
  detail::AttachmentStore store;
  for (const std::string& source : {(sources.path() / "missing.jpg").string(), sources.path().string()}) {
    std::optional<std::string> problem;
    auto url = store.add(source, 4, &problem);
    ASSERT_TRUE(url) << source;
    EXPECT_TRUE(problem.has_value()) << source;
    EXPECT_EQ(fs::path(url->path()).parent_path(), fs::path(store.folder())) << source;
    EXPECT_FALSE(fs::exists(url->path())) << source;
  }
}
