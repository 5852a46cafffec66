/*
 * Checks SimulatedDevice. fromProfile reads a JSON profile whose fields override the defaults and
 * throws std::runtime_error for bad profiles. languagesFromEnvironment turns three locale values
 * into a list of preferred languages.
 */
#include "platform/foundation/device/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(SimulatedDevice, ProfileFieldsOverrideTheDefaults) {
  auto device = SimulatedDevice::fromProfile(
      R"({"screenWidth": 768, "scale": 2, "idiom": "pad", "machine": "iPad13,1", "preferredLanguages": ["de-DE"]})");
  EXPECT_EQ(device.screenWidth, 768);
  // screenHeight was not in the profile, so the default is expected.
  EXPECT_EQ(device.screenHeight, 844);
  EXPECT_EQ(device.scale, 2);
  EXPECT_EQ(device.idiom, "pad");
  EXPECT_EQ(device.machine, "iPad13,1");
  EXPECT_EQ(device.preferredLanguages, std::vector<std::string>{"de-DE"});
  EXPECT_EQ(device.interfaceStyle, "light");
  EXPECT_FALSE(SimulatedDevice::fromProfile("{}").machine.empty());
  // An explicit empty list stays empty rather than falling back to the default.
  EXPECT_TRUE(SimulatedDevice::fromProfile(R"({"preferredLanguages": []})").preferredLanguages.empty());
}

TEST(SimulatedDevice, BadProfilesAreRefusedWithAReason) {
  // Empty text, a non-object, a wrongly typed field, a zero width and truncated JSON must each
  // throw.
  for (const char* text : {"", "[1]", "{\"scale\": \"big\"}", "{\"screenWidth\": 0}", "{\"screenWidth\": "})
    EXPECT_THROW(SimulatedDevice::fromProfile(text), std::runtime_error) << text;
}

TEST(SimulatedDevice, LanguagesComeFromTheLocaleEnvironment) {
  struct Case {
    const char *language, *lcAll, *lang;
    std::vector<std::string> expected;
  };
  // An empty or C or POSIX locale gives en, and lcAll wins over lang. Underscores become hyphens,
  // and text after a dot or @ is dropped. The colon-separated language list is used only when the
  // locale is not C.
  const Case cases[] = {
      {"", "", "", {"en"}},
      {"", "", "C", {"en"}},
      {"", "POSIX", "de_DE.UTF-8", {"en"}},
      {"", "", "de_DE.UTF-8", {"de-DE"}},
      {"", "fr_FR@euro", "de_DE.UTF-8", {"fr-FR"}},
      {"pt_BR:en", "", "de_DE.UTF-8", {"pt-BR", "en"}},
      {"pt_BR:en", "", "C.UTF-8", {"en"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SimulatedDevice::languagesFromEnvironment(c.language, c.lcAll, c.lang), c.expected)
        << c.language << "|" << c.lcAll << "|" << c.lang;
}
