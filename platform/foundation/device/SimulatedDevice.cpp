/*
 * Builds the process's simulated device from a JSON profile laid over the struct's defaults, plus
 * the locale environment. current reads the file named by CR_DEVICE_PROFILE once, through
 * fromProfile. When the variable is unset or the file is unreadable or rejected, it reports the
 * reason and parses an empty object instead. fromProfile copies each present, non-null field and
 * checks the screen numbers. It takes machine from uname and the languages from the environment
 * when the profile leaves them out.
 */
#include "platform/foundation/device/SimulatedDevice.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/utsname.h>

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// "de_DE.UTF-8@euro" -> "de-DE"; "" for C and POSIX.
std::string localeToTag(std::string locale) {
  // Cuts at the first '.' or '@', dropping the codeset and modifier: "de_DE.UTF-8@euro" keeps
  // "de_DE" before its underscores become hyphens.
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX")
    return {};
  for (char& c : locale)
    if (c == '_')
      c = '-';
  return locale;
}

std::string unameMachine() {
  struct utsname info {};
  // A failing uname yields "unknown" instead of an empty name.
  return uname(&info) == 0 ? info.machine : "unknown";
}

template <class T> void readField(const nlohmann::json& profile, const char* key, T& out) {
  auto it = profile.find(key);
  if (it == profile.end() || it->is_null())
    return;
  try {
    // A field present with a mismatched JSON type, such as a string for screenWidth, becomes a
    // runtime_error naming the field; absent or null fields keep the default.
    out = it->get<T>();
  } catch (const nlohmann::json::exception&) {
    throw std::runtime_error(std::string("field \"") + key + "\" has the wrong type");
  }
}

} // namespace

std::vector<std::string> SimulatedDevice::languagesFromEnvironment(const std::string& language,
                                                                   const std::string& lcAll, const std::string& lang) {
  // LC_ALL, when set, takes precedence over LANG.
  std::string locale = !lcAll.empty() ? lcAll : lang;
  std::vector<std::string> tags;
  // LANGUAGE lists preferences, but only counts when a real locale is set, as gettext reads it.
  if (!language.empty() && !localeToTag(locale).empty()) {
    std::stringstream list(language);
    for (std::string item; std::getline(list, item, ':');)
      if (auto tag = localeToTag(item); !tag.empty())
        tags.push_back(tag);
  }
  // Example: LANGUAGE "fr:de" with LANG "en_US.UTF-8" gives ["fr", "de"]. With LANG "C" the list
  // is ignored, both checks find no tag, and the result is ["en"].
  if (tags.empty())
    if (auto tag = localeToTag(locale); !tag.empty())
      tags.push_back(tag);
  if (tags.empty())
    tags.push_back("en");
  return tags;
}

SimulatedDevice SimulatedDevice::fromProfile(const std::string& json) {
  SimulatedDevice device;
  // Parsing without exceptions yields a discarded value on malformed text, so bad syntax and a
  // non-object top level both get the same message.
  nlohmann::json profile = nlohmann::json::parse(json, nullptr, false);
  if (profile.is_discarded() || !profile.is_object())
    throw std::runtime_error("the profile is no JSON object");
  readField(profile, "screenWidth", device.screenWidth);
  readField(profile, "screenHeight", device.screenHeight);
  readField(profile, "scale", device.scale);
  readField(profile, "nativeScale", device.nativeScale);
  readField(profile, "idiom", device.idiom);
  readField(profile, "model", device.model);
  readField(profile, "systemVersion", device.systemVersion);
  readField(profile, "machine", device.machine);
  readField(profile, "preferredLanguages", device.preferredLanguages);
  readField(profile, "interfaceStyle", device.interfaceStyle);
  // Checked on the profile rather than on the vector, so an explicit empty list stays empty
  // instead of being refilled from the environment.
  bool languagesGiven = profile.contains("preferredLanguages") && !profile["preferredLanguages"].is_null();
  // A zero or negative value in any of the four rejects the whole profile.
  if (!(device.screenWidth > 0 && device.screenHeight > 0 && device.scale > 0 && device.nativeScale > 0))
    throw std::runtime_error("screen sizes and scales must be positive");
  if (device.machine.empty())
    device.machine = unameMachine();
  if (!languagesGiven)
    device.preferredLanguages = languagesFromEnvironment(env("LANGUAGE"), env("LC_ALL"), env("LANG"));
  return device;
}

const SimulatedDevice& SimulatedDevice::current() {
  // The static is initialized once, under the language's thread-safe static initialization. The
  // device is allocated and never freed, so it stays valid during other static destructors.
  static const SimulatedDevice* device = [] {
    std::string path = env("CR_DEVICE_PROFILE");
    if (!path.empty()) {
      std::ifstream file(path);
      std::stringstream text;
      text << file.rdbuf();
      try {
        // The stream is checked after reading, so a failed open and a read error both land in the
        // catch below and the defaults apply.
        if (!file)
          throw std::runtime_error("cannot read the file");
        return new SimulatedDevice(fromProfile(text.str()));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "device profile %s ignored: %s\n", path.c_str(), e.what());
      }
    }
    // Reached when CR_DEVICE_PROFILE is unset or the profile was rejected; "{}" gives the defaults
    // with the environment fallbacks.
    return new SimulatedDevice(fromProfile("{}"));
  }();
  return *device;
}
