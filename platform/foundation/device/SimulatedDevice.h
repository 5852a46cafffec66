// SimulatedDevice: the one device that the platform layer answers as, fixed for the life of the process.
//
// It is read on first use from the JSON file named by CR_DEVICE_PROFILE, whose fields override an iPhone-like
// default; a missing or malformed profile is reported once on standard error and the defaults apply:
//
//   {"screenWidth": 390, "screenHeight": 844, "scale": 3, "nativeScale": 3, "idiom": "phone", "model": "iPhone",
//    "systemVersion": "17.5.0", "machine": null, "preferredLanguages": null, "interfaceStyle": "light"}
//
// `machine` null means the kernel's machine name (uname); `preferredLanguages` null means the environment's
// LANGUAGE, LC_ALL or LANG as language tags ("de_DE.UTF-8" reads as "de-DE"), and "en" for an unset, C or POSIX
// locale. A test that needs another device runs in a process of its own.
//
//   const SimulatedDevice& device = SimulatedDevice::current();
//   device.screenWidth;  // 390
#pragma once

#include <string>
#include <vector>

struct SimulatedDevice {
  double screenWidth = 390;
  double screenHeight = 844;
  double scale = 3;
  double nativeScale = 3;
  std::string idiom = "phone"; // "phone", "pad", "tv", "carPlay", "mac", "vision"
  std::string model = "iPhone";
  std::string systemVersion = "17.5.0";
  std::string machine;
  std::vector<std::string> preferredLanguages;
  std::string interfaceStyle = "light"; // "light", "dark" or "unspecified"

  // The process's device, read once (thread-safe) and never destroyed.
  static const SimulatedDevice& current();

  // The device described by a profile text over the defaults, with the environment for the fallbacks. Exposed for
  // tests; throws std::runtime_error with the reason when the text is no JSON object or a field has the wrong type.
  static SimulatedDevice fromProfile(const std::string& json);
  // Language tags from locale environment values ("" for unset variables).
  static std::vector<std::string> languagesFromEnvironment(const std::string& language, const std::string& lcAll,
                                                           const std::string& lang);
};
