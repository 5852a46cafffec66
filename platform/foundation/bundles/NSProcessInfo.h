// NSProcessInfo: what the process knows about itself and the operating system it runs on.
//
//   NSOperatingSystemVersion v = NSProcessInfo::processInfo()->operatingSystemVersion();  // {17, 5, 0}
//   auto older = NSProcessInfo::processInfoWithSystemVersion("16.4");                    // for a test: {16, 4, 0}
//
// The system version is the simulated device's "systemVersion" (SimulatedDevice.h): up to three dot-separated
// numbers, where a missing or unreadable part reads as 0. The shared object is made on first use and never destroyed;
// an object made with another version stands in for it where a caller takes the process information as a parameter.
// Immutable, so safe from any thread.
#pragma once

#include "platform/foundation/runtime/Object.h"

#include <cstdint>
#include <string>
#include <string_view>

struct NSOperatingSystemVersion {
  std::int64_t majorVersion = 0;
  std::int64_t minorVersion = 0;
  std::int64_t patchVersion = 0;
  bool operator==(const NSOperatingSystemVersion&) const = default;
};

class NSProcessInfo : public Object {
  CR_OBJECT_CLASS(NSProcessInfo, Object)

public:
  static Ref<NSProcessInfo> processInfo();
  static Ref<NSProcessInfo> processInfoWithSystemVersion(std::string_view systemVersion);

  explicit NSProcessInfo(NSOperatingSystemVersion version) : version_(version) {}

  NSOperatingSystemVersion operatingSystemVersion() const { return version_; }
  // "Version 17.5" or "Version 17.5.1": the version as the platform shows it.
  std::string operatingSystemVersionString() const;
  int processIdentifier() const;
  // The executable's file name.
  std::string processName() const;

  // Parses "major.minor.patch" as described above.
  static NSOperatingSystemVersion versionFromString(std::string_view text);

private:
  NSOperatingSystemVersion version_;
};
