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

struct HostOptions {
  bool help = false;
  std::string notificationPath;
  std::vector<std::uint64_t> taps; // thumbnail indexes, in the order given
  std::optional<std::string> renderPath;
};

// `--notification FILE [--tap K]... [--render OUT.png]`, or `--help` alone. An option may also be given as
// `--name=value`. A missing or repeated notification or render path, an unknown option and a tap that is no
// decimal index are errors.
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
// that cannot be read, no JSON object, or a field of the wrong type is an error.
NotificationFile readNotificationFile(const std::string& path);

} // namespace detail
