/*
 * Builds the process information object around a three-part system version. The shared instance
 * takes its version string from the simulated device once, on first call, and any other instance
 * takes it from a given string. versionFromString turns dotted text into major, minor and patch
 * numbers; the other methods format that version or ask the operating system for the process id
 * and executable name.
 */
#include "platform/foundation/bundles/NSProcessInfo.h"

#include "platform/foundation/device/SimulatedDevice.h"
#include "platform/foundation/runtime/ClassRegistry.h"

#include <unistd.h>

#include <charconv>
#include <filesystem>

CR_DEFINE_CLASS(NSProcessInfo, Object)

Ref<NSProcessInfo> NSProcessInfo::processInfo() {
  // Allocated on the heap and never deleted, so the shared object outlives static destruction; the
  // function-local static is initialised once even under concurrent first calls.
  static const Ref<NSProcessInfo>* shared = new Ref<NSProcessInfo>(
      std::make_shared<NSProcessInfo>(versionFromString(SimulatedDevice::current().systemVersion)));
  return *shared;
}

Ref<NSProcessInfo> NSProcessInfo::processInfoWithSystemVersion(std::string_view systemVersion) {
  return std::make_shared<NSProcessInfo>(versionFromString(systemVersion));
}

NSOperatingSystemVersion NSProcessInfo::versionFromString(std::string_view text) {
  std::int64_t parts[3] = {0, 0, 0};
  for (std::int64_t& part : parts) {
    std::size_t dot = text.find('.');
    std::string_view piece = text.substr(0, dot);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // A part that is not wholly digits, or is negative, becomes 0: "17.x5" gives {17, 0, 0},
    // "-1.2" gives {0, 2, 0}, and parts past the third are ignored.
    part = (error == std::errc() && end == piece.data() + piece.size() && value >= 0) ? value : 0;
    if (dot == std::string_view::npos)
      break;
    text.remove_prefix(dot + 1);
  }
  return {parts[0], parts[1], parts[2]};
}

std::string NSProcessInfo::operatingSystemVersionString() const {
  std::string text = "Version " + std::to_string(version_.majorVersion) + "." + std::to_string(version_.minorVersion);
  if (version_.patchVersion != 0)
    text += "." + std::to_string(version_.patchVersion);
  return text;
}

int NSProcessInfo::processIdentifier() const {
  return static_cast<int>(::getpid());
}

std::string NSProcessInfo::processName() const {
  std::error_code ec;
  // On error the error_code overload returns an empty path, so the name is then "".
  return std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
}
