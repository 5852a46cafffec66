/*
 * Tests the kit's colour helpers: parsing hexadecimal texts into RGB colours, reading one
 * component from a UTF-16 range, printing colours back as #AARRGGBB, interpolating, and dynamic
 * colours resolved by interface style. LogRecorder counts absent-value warnings, which only the
 * cr_ forms and the hex-based dynamic constructor are expected to emit. style() builds a trait
 * collection for one interface style. rgbaOf reads the four components and records a failure when
 * the colour has none.
 */
#include "CRKit/device/UIColor+Utilities.h"

#include "platform/foundation/runtime/Exception.h"
#include "tests/CRKit/device/LogRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

using testing_device::LogRecorder;

Ref<UITraitCollection> style(UIUserInterfaceStyle s) {
  return UITraitCollection::traitCollectionWithUserInterfaceStyle(s);
}

// getRed returns false for a colour without RGB components; the failure is recorded with the
// colour's description and c is returned as it stands.
UIColorRGBA rgbaOf(const Ref<UIColor>& color) {
  UIColorRGBA c;
  EXPECT_TRUE(color->getRed(&c.red, &c.green, &c.blue, &c.alpha)) << color->description();
  return c;
}

TEST(UIColorUtilitiesTest, ParsesHexadecimalTexts) {
  struct Case {
    std::string text;
    std::optional<UIColorRGBA> expected;
  };
  // After an optional hash, 3, 4, 6 or 8 digits are accepted. Short forms double each digit: abc
  // reads as AA BB CC, that is 170, 187, 204. Four- and eight-digit forms put alpha first: #8F00
  // gives alpha 0x88 = 136 and red FF, and 80FF0000 gives alpha 128.
  const std::vector<Case> cases = {
      {"00B5FF", UIColorRGBA{0, 181 / 255.0, 1, 1}},
      {"#00B5FF", UIColorRGBA{0, 181 / 255.0, 1, 1}},
      {"abc", UIColorRGBA{170 / 255.0, 187 / 255.0, 204 / 255.0, 1}},
      {"#8F00", UIColorRGBA{1, 0, 0, 136 / 255.0}},
      {"80FF0000", UIColorRGBA{1, 0, 0, 128 / 255.0}},
      {"#ffFFff", UIColorRGBA{1, 1, 1, 1}},
      {"#FGFGFG", UIColorRGBA{15 / 255.0, 15 / 255.0, 15 / 255.0, 1}}, // the scanner stops at G
      {"0x0000", UIColorRGBA{0, 0, 0, 1}},                             // "0x" reads as the number 0
      {" 1 2 3", UIColorRGBA{1 / 255.0, 2 / 255.0, 3 / 255.0, 1}},     // white space before digits is skipped
      {"", std::nullopt},
      {"#", std::nullopt},
      {"12345", std::nullopt},
      {"#1234567", std::nullopt},
      {"##123", std::nullopt},
      {"123456789", std::nullopt},
      {"#GGGGGG", std::nullopt},
      {"12G", std::nullopt},
      {"1234 G", std::nullopt},
      {"   ", std::nullopt},                                  // white space only: no digit
      {"\xC3\xA9\xC3\xA9\xC3\xA9", std::nullopt},             // three UTF-16 units, none a digit
      {"#1\xF0\x9F\x98\x80", std::nullopt},                   // three UTF-16 units: 1 and a surrogate pair
      {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93", std::nullopt}, // full-width digits
  };
  // The validity check must agree with the parser for every case: true exactly when a colour comes
  // back.
  for (const auto& c : cases) {
    auto color = nullableColorWithHex(c.text);
    EXPECT_EQ(cr_isValidHexColorString(c.text), c.expected.has_value()) << '"' << c.text << '"';
    if (!c.expected) {
      EXPECT_EQ(color, nullptr) << '"' << c.text << '"';
      continue;
    }
    ASSERT_TRUE(color) << '"' << c.text << '"';
    EXPECT_EQ(color->kind(), UIColor::Kind::RGB);
    EXPECT_EQ(rgbaOf(color), *c.expected) << '"' << c.text << '"';
  }
  // An absent NSString gives nil rather than raising.
  EXPECT_EQ(nullableColorWithHex(Ref<NSString>()), nullptr);
  // The NSString overload behaves like the plain-text one, and #123 expands by digit doubling to
  // the same colour as 112233.
  EXPECT_TRUE(nullableColorWithHex(Str("#123"))->isEqual(nullableColorWithHex("112233").get()));
}

// The nullable parser and the validity check stay silent on a bad text. Each bad or absent text
// given to cr_colorWithHex logs one warning, and the record count of 2 shows nothing else was
// logged.
TEST(UIColorUtilitiesTest, OnlyTheKitFormWarnsAboutAnInvalidText) {
  LogRecorder log;
  EXPECT_EQ(nullableColorWithHex("#GGGGGG"), nullptr);
  EXPECT_FALSE(cr_isValidHexColorString("#GGGGGG"));
  EXPECT_EQ(log.nullabilityWarnings(), 0);
  EXPECT_TRUE(cr_colorWithHex("00B5FF"));
  EXPECT_EQ(log.nullabilityWarnings(), 0);
  EXPECT_EQ(cr_colorWithHex("#GGGGGG"), nullptr);
  EXPECT_EQ(cr_colorWithHex(Ref<NSString>()), nullptr);
  EXPECT_EQ(log.nullabilityWarnings(), 2);
  EXPECT_EQ(log.records().size(), 2u);
}

// Start and length count UTF-16 units. A failed read must leave result untouched, which is why it
// starts at -1 and failures expect -1.
TEST(UIColorUtilitiesTest, ReadsOneComponentByUTF16Range) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::string text;
    std::uint64_t start, length;
    std::optional<double> expected;
  };
  // A two-unit span reads as one byte. Any other length is repeated before reading, so F becomes
  // FF and ABC becomes ABCABC, both then divided by 255. The emoji takes units 0 and 1, so 7F
  // starts at 2.
  const std::vector<Case> cases = {
      {"ABCDEF", 0, 2, 0xAB / 255.0},
      {"ABCDEF", 4, 2, 0xEF / 255.0},
      {"ABCDEF", 5, 1, 0xFF / 255.0},     // one digit is doubled
      {"ABCDEF", 0, 3, 0xABCABC / 255.0}, // so is any length but 2
      {"ABCDEF", 6, 0, std::nullopt},     // empty: no digit
      {"ABCDEF", 5, 2, std::nullopt},     // runs past the end
      {"ABCDEF", 7, 0, std::nullopt},     // starts past the end
      {"ABCDEF", kMax, 2, std::nullopt},  // start + length would wrap around
      {"ABCDEF", 2, kMax, std::nullopt},
      {"\xF0\x9F\x98\x80"
       "7F",
       2, 2, 0x7F / 255.0}, // the emoji takes two units
      {"\xF0\x9F\x98\x80"
       "7F",
       1, 2, std::nullopt},                      // a low surrogate and 7: no leading digit
      {"FFFFFFFFF", 0, 9, 4294967295.0 / 255.0}, // saturates as the platform scanner does
  };
  for (const auto& c : cases) {
    double result = -1;
    const bool read = cr_colorComponentFrom(c.text, c.start, c.length, result);
    EXPECT_EQ(read, c.expected.has_value()) << c.text << " @" << c.start << "+" << c.length;
    EXPECT_EQ(result, c.expected.value_or(-1)) << c.text << " @" << c.start << "+" << c.length;
  }
}

TEST(UIColorUtilitiesTest, HexStringRoundsHalvesAwayAndPrintsTheLowByte) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Ref<UIColor> color;
    std::string expected;
  };
  // Each component is multiplied by 255, rounded half away from zero, and printed as its low byte.
  // For example, -0.5 gives -127.5, which rounds to -128 whose low byte is 0x80; 0.25 gives 63.75,
  // which rounds to 64 = 0x40; and 2 gives 510 = 0x1FE, printed FE.
  const std::vector<Case> cases = {
      {nullableColorWithHex("00B5FF"), "#FF00B5FF"},
      {UIColor::colorWithWhite(0.5, 1), "#FF808080"},
      {UIColor::colorWithWhite(1, 0), "#00FFFFFF"},
      {UIColor::colorWithRed(1, 0, 0, 0.5), "#80FF0000"},                  // 127.5 rounds up
      {UIColor::colorWithRed(0.25, -0.5, 0.125, 1), "#FF408020"},          // 63.75, -127.5 and 31.875
      {UIColor::colorWithRed(256 / 255.0, -1 / 255.0, 2, 1), "#FF00FFFE"}, // low 8 bits of 256, -1, 510
      {UIColor::colorWithRed(1e300, nan, -1e300, 1), "#FF000000"},         // beyond any integer: defined, not UB
  };
  for (const auto& c : cases)
    EXPECT_EQ(cr_hexString(c.color), c.expected) << c.color->description();
  // Every parsed text prints back to its own eight-digit form.
  for (const char* text : {"#12345678", "#FFFFFFFF", "#00000000", "#80FF0000", "#0A0B0C0D"})
    EXPECT_EQ(cr_hexString(nullableColorWithHex(text)), text);
}

// A dynamic colour with no dark colour has no components under the dark style, so printing it
// raises, while under the light style it resolves to red. The current trait collection is global,
// so the test sets it back to nullptr at the end.
TEST(UIColorUtilitiesTest, HexStringOfAColourWithoutComponentsRaises) {
  auto colorless = cr_colorWithLightModeColor(UIColor::redColor(), nullptr);
  UITraitCollection::setCurrentTraitCollection(style(UIUserInterfaceStyleDark));
  try {
    cr_hexString(colorless);
    // Reached only when cr_hexString returned without raising.
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.name(), "NSInternalInconsistencyException");
    const std::string prefix = "Assertion failure: __objc_no in -[UIColor(Utilities) cr_hexString] on line "
                               "UIColor+Utilities:115. Invalid color for conversion: <UIDynamicProviderColor: 0x";
    // rfind with position 0 checks that the reason begins with the prefix; the object address
    // after 0x varies from run to run.
    EXPECT_EQ(e.reason().rfind(prefix, 0), 0u) << e.reason();
  }
  UITraitCollection::setCurrentTraitCollection(style(UIUserInterfaceStyleLight));
  EXPECT_EQ(cr_hexString(colorless), "#FFFF0000");
  UITraitCollection::setCurrentTraitCollection(nullptr);
}

// Every channel, alpha included, moves linearly. At t = 0.25, red 1 → 0 gives 0.75, blue gives
// 0.25, and alpha 1 → 0.5 gives 0.875. t is clamped to [0, 1], so -3 yields from and 7 yields to.
TEST(UIColorUtilitiesTest, InterpolatesClampedWithAlpha) {
  auto from = UIColor::colorWithRed(1, 0, 0, 1);
  auto to = UIColor::colorWithRed(0, 0, 1, 0.5);
  struct Case {
    double t;
    UIColorRGBA expected;
  };
  const std::vector<Case> cases = {
      {0.25, {0.75, 0, 0.25, 0.875}}, {0, {1, 0, 0, 1}}, {1, {0, 0, 1, 0.5}}, {-3, {1, 0, 0, 1}}, {7, {0, 0, 1, 0.5}},
      {0.5, {0.5, 0, 0.5, 0.75}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rgbaOf(cr_lerpColorFrom(from, to, c.t)), c.expected) << "t = " << c.t;
}

TEST(UIColorUtilitiesTest, InterpolationReadsAWhiteColourAsItsGreyAndResolvesDynamicOnes) {
  // A white colour has two components; it takes part as (w, w, w) and nothing past them is read.
  EXPECT_EQ(rgbaOf(cr_lerpColorFrom(UIColor::colorWithWhite(0.5, 1), UIColor::colorWithRed(1, 0, 0, 0), 0.5)),
            (UIColorRGBA{0.75, 0.25, 0.25, 0.5}));

  // Under dark the background resolves to black, so halfway to blue is (0, 0, 0.5); under light it
  // resolves to white, giving (0.5, 0.5, 1).
  auto background = cr_colorWithLightModeColor(UIColor::colorWithRed(1, 1, 1, 1), UIColor::colorWithRed(0, 0, 0, 1));
  auto accent = UIColor::colorWithRed(0, 0, 1, 1);
  EXPECT_EQ(rgbaOf(cr_lerpColorFrom(background, accent, 0.5, style(UIUserInterfaceStyleDark))),
            (UIColorRGBA{0, 0, 0.5, 1}));
  EXPECT_EQ(rgbaOf(cr_lerpColorFrom(background, accent, 0.5, style(UIUserInterfaceStyleLight))),
            (UIColorRGBA{0.5, 0.5, 1, 1}));
}

TEST(UIColorUtilitiesTest, DynamicColoursFollowTheInterfaceStyle) {
  auto light = UIColor::colorWithRed(1, 1, 1, 1);
  auto dark = UIColor::colorWithRed(0, 0, 0, 1);
  auto dynamic = cr_colorWithLightModeColor(light, dark);
  EXPECT_EQ(dynamic->kind(), UIColor::Kind::Dynamic);
  // Unspecified resolves like light.
  EXPECT_EQ(dynamic->resolvedColorWithTraitCollection(style(UIUserInterfaceStyleUnspecified)), light);
  EXPECT_EQ(dynamic->resolvedColorWithTraitCollection(style(UIUserInterfaceStyleLight)), light);
  EXPECT_EQ(dynamic->resolvedColorWithTraitCollection(style(UIUserInterfaceStyleDark)), dark);
  // So does a style value outside the known ones.
  EXPECT_EQ(dynamic->resolvedColorWithTraitCollection(style(static_cast<UIUserInterfaceStyle>(7))), light);

  // The dynamic colour is resolved with the given traits before conversion, so dark yields black's
  // four components.
  auto cg = cr_CGColorWithTraitCollection(dynamic, style(UIUserInterfaceStyleDark));
  ASSERT_EQ(CGColorGetNumberOfComponents(cg), 4u);
  EXPECT_EQ(CGColorGetComponents(cg)[0], 0);
  EXPECT_EQ(CGColorGetAlpha(cg), 1);
}

// Both texts are parsed when the colour is made. Only the invalid dark text warns, once, and that
// side then resolves to no value, read as fully clear (0, 0, 0, 0).
TEST(UIColorUtilitiesTest, DynamicColoursFromTextsWarnAboutAnInvalidText) {
  LogRecorder log;
  auto valid = cr_colorWithLightModeColorHex("FFFFFF", "#000");
  EXPECT_EQ(log.nullabilityWarnings(), 0);
  EXPECT_EQ(cr_hexString(valid->resolvedColorWithTraitCollection(style(UIUserInterfaceStyleDark))), "#FF000000");
  EXPECT_EQ(cr_hexString(valid->resolvedColorWithTraitCollection(style(UIUserInterfaceStyleLight))), "#FFFFFFFF");

  auto halfInvalid = cr_colorWithLightModeColorHex("FFFFFF", "nope");
  EXPECT_EQ(log.nullabilityWarnings(), 1);
  EXPECT_EQ(halfInvalid->rgba(style(UIUserInterfaceStyleLight)), (UIColorRGBA{1, 1, 1, 1}));
  EXPECT_EQ(halfInvalid->rgba(style(UIUserInterfaceStyleDark)), (UIColorRGBA{0, 0, 0, 0})); // no value: clear
}

} // namespace
