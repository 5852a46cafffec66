// What the extension host reads before it starts the extension: its command line and the notification file.
// Used by NSExtensionMain only; exposed for its tests.
//
//   auto options = detail::parseHostArguments(argc, argv);   // throws detail::HostInputError
//   auto file = detail::readNotificationFile(options.notificationPath);
//
// Both throw HostInputError with a message fit for the user (no program name, no trailing newline).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace detail {

struct HostInputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint64_t kDefaultNotificationLimit = std::uint64_t(1) << 20;
inline constexpr std::uint64_t kDefaultAttachmentLimit = std::uint64_t(64) << 20;
inline constexpr std::uint64_t kDefaultImageMemory = std::uint64_t(256) << 20;

struct HostOptions {
  bool help = false;
  std::string notificationPath;
  std::vector<std::uint64_t> taps; // thumbnail indexes, in the order given
  std::optional<std::string> renderPath;
  // Limits on outside input, in bytes: the notification file, each attachment, all decoded pictures together.
  std::uint64_t notificationLimit = kDefaultNotificationLimit;
  std::uint64_t attachmentLimit = kDefaultAttachmentLimit;
  std::uint64_t imageMemory = kDefaultImageMemory;
};

// `--notification FILE [--tap K]... [--render OUT.png] [--notification-limit SIZE] [--attachment-limit SIZE]
// [--image-memory SIZE]`, or `--help` alone. An option may also be given as `--name=value`. A size is a whole
// number of bytes, or of KiB, MiB or GiB with the suffix K, M or G. A missing or repeated notification or render
// path, an unknown option, a tap that is no decimal index and a size that is no positive size are errors.
HostOptions parseHostArguments(int argc, const char* const* argv);

// The usage text, ending in a newline.
std::string hostUsage(const std::string& program);

struct NotificationFile {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> category;
  // Absolute or relative to the current directory: relative entries of the file are resolved against the file's
  // own folder.
  std::vector<std::string> attachments;
};

// A JSON object {"title", "body", "category", "attachments": [paths]}; each field may be missing or null. A file
// that cannot be read (missing, a directory, no regular file, longer than `limit` bytes), no JSON object, or a field
// of the wrong type is an error; the message names the path and the cause.
NotificationFile readNotificationFile(const std::string& path, std::uint64_t limit = kDefaultNotificationLimit);

// "1 MB", "64 MB", "512 KB", "300 bytes": a limit as the messages show it.
std::string describeSize(std::uint64_t bytes);

} // namespace detail
