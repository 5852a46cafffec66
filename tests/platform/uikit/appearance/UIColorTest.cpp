/*
 * Checks UIColor's three kinds (RGB, white and dynamic) through their component getters, CGColor
 * conversion, rgba(), equality, hash and description. A dynamic colour resolves through a provider
 * that is given a UITraitCollection. When no traits are passed, the calling thread's current
 * traits are used; CurrentTraits sets those for one scope and resets them when the scope ends. The
 * named colours are compared with expected light and dark values.
 */
#include "platform/uikit/appearance/UIColor.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

Ref<UITraitCollection> style(UIUserInterfaceStyle s) {
  return UITraitCollection::traitCollectionWithUserInterfaceStyle(s);
}

// Sets the calling thread's traits for one scope.
class CurrentTraits {
public:
  explicit CurrentTraits(UIUserInterfaceStyle s) { UITraitCollection::setCurrentTraitCollection(style(s)); }
  // Setting the current traits to null is expected to bring back the device's traits, as the test
  // of the device defaults checks after its scope.
  ~CurrentTraits() { UITraitCollection::setCurrentTraitCollection(nullptr); }
};

TEST(UIColorTest, RGBColoursAnswerRGBButNotWhite) {
  auto color = UIColor::colorWithRed(0.25, 0.5, 1, 0.75);
  // The outputs start at -1, so a getter that answers false can be seen to leave them untouched.
  double r = -1, g = -1, b = -1, a = -1, w = -1;
  ASSERT_TRUE(color->getRed(&r, &g, &b, &a));
  EXPECT_EQ((std::vector<double>{r, g, b, a}), (std::vector<double>{0.25, 0.5, 1, 0.75}));
  EXPECT_FALSE(color->getWhite(&w, &a));
  EXPECT_EQ(w, -1);
  // a is 0.75 whether or not the failed getWhite wrote it, since getRed already set it to the
  // colour's alpha.
  EXPECT_EQ(a, 0.75);
  // Null output pointers are accepted, and the result still reports that the colour has RGB
  // components.
  EXPECT_TRUE(color->getRed(nullptr, nullptr, nullptr, nullptr));

  auto cg = color->CGColor();
  ASSERT_EQ(CGColorGetNumberOfComponents(cg), 4u);
  EXPECT_EQ(CGColorGetColorSpaceModel(cg), CGColorSpaceModel::RGB);
  EXPECT_EQ(CGColorGetComponents(cg)[2], 1);
  EXPECT_EQ(CGColorGetAlpha(cg), 0.75);
  EXPECT_EQ(color->rgba(), (UIColorRGBA{0.25, 0.5, 1, 0.75}));
}

TEST(UIColorTest, WhiteColoursAnswerWhiteButNotRGB) {
  auto grey = UIColor::colorWithWhite(0.5, 0.25);
  double w = -1, a = -1, r = -1;
  ASSERT_TRUE(grey->getWhite(&w, &a));
  EXPECT_EQ(w, 0.5);
  EXPECT_EQ(a, 0.25);
  EXPECT_FALSE(grey->getRed(&r, nullptr, nullptr, nullptr));
  EXPECT_EQ(r, -1);

  auto cg = grey->CGColor();
  ASSERT_EQ(CGColorGetNumberOfComponents(cg), 2u);
  EXPECT_EQ(CGColorGetColorSpaceModel(cg), CGColorSpaceModel::Monochrome);
  EXPECT_EQ(CGColorGetComponents(cg)[0], 0.5);
  EXPECT_EQ(CGColorGetAlpha(cg), 0.25);
  // rgba() spreads a white level w into r = g = b = w and keeps the alpha.
  EXPECT_EQ(grey->rgba(), (UIColorRGBA{0.5, 0.5, 0.5, 0.25}));
  // A monochrome CGColor turned back into a UIColor compares equal to the white colour it came
  // from.
  EXPECT_TRUE(UIColor::colorWithCGColor(cg)->isEqual(grey.get()));
}

TEST(UIColorTest, DynamicColoursResolvePerInterfaceStyle) {
  auto light = UIColor::colorWithRed(1, 1, 1, 1);
  auto dark = UIColor::colorWithWhite(0, 1);
  auto dynamic = UIColor::colorWithDynamicProvider([&](const Ref<UITraitCollection>& traits) {
    return traits->userInterfaceStyle() == UIUserInterfaceStyleDark ? dark : light;
  });
  EXPECT_EQ(dynamic->resolvedColorWithTraitCollection(style(UIUserInterfaceStyleLight)), light);
  EXPECT_EQ(dynamic->resolvedColorWithTraitCollection(style(UIUserInterfaceStyleDark)), dark);
  // A static colour resolves to itself whatever the traits.
  EXPECT_EQ(light->resolvedColorWithTraitCollection(style(UIUserInterfaceStyleDark)), light);
  EXPECT_EQ(dynamic->rgba(style(UIUserInterfaceStyleDark)), (UIColorRGBA{0, 0, 0, 1}));
  {
    CurrentTraits scope(UIUserInterfaceStyleDark);
    double w = -1;
    // Inside the dark scope the provider picks the white colour. So getWhite succeeds, getRed
    // fails, and the CGColor has two components: grey and alpha.
    EXPECT_TRUE(dynamic->getWhite(&w, nullptr));
    EXPECT_FALSE(dynamic->getRed(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(CGColorGetNumberOfComponents(dynamic->CGColor()), 2u);
  }
  {
    CurrentTraits scope(UIUserInterfaceStyleLight);
    EXPECT_TRUE(dynamic->getRed(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(dynamic->rgba(), (UIColorRGBA{1, 1, 1, 1}));
  }
  // A translucent form of a dynamic colour stays dynamic.
  auto faded = dynamic->colorWithAlphaComponent(0.5);
  // Only the alpha is replaced. Each style still resolves to its own base colour, now at alpha
  // 0.5.
  EXPECT_EQ(faded->kind(), UIColor::Kind::Dynamic);
  EXPECT_EQ(faded->rgba(style(UIUserInterfaceStyleDark)), (UIColorRGBA{0, 0, 0, 0.5}));
  EXPECT_EQ(faded->rgba(style(UIUserInterfaceStyleLight)), (UIColorRGBA{1, 1, 1, 0.5}));
}

TEST(UIColorTest, ADynamicColourWithoutAValueOffersNoComponentsButDrawsClear) {
  auto missing = UIColor::colorWithDynamicProvider([](const Ref<UITraitCollection>&) { return Ref<UIColor>(); });
  Ref<UIColor> cyclic;
  // The provider returns the very colour that owns it, so resolving never reaches a concrete
  // colour. Like a null result, this must give no components and draw as clear.
  cyclic = UIColor::colorWithDynamicProvider([&cyclic](const Ref<UITraitCollection>&) { return cyclic; });
  for (const auto& color : {missing, cyclic}) {
    EXPECT_FALSE(color->getRed(nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(color->getWhite(nullptr, nullptr));
    EXPECT_EQ(color->rgba(), (UIColorRGBA{0, 0, 0, 0}));
    EXPECT_EQ(CGColorGetAlpha(color->CGColor()), 0);
    EXPECT_EQ(color->resolvedColorWithTraitCollection(style(UIUserInterfaceStyleDark)), UIColor::clearColor());
  }
}

TEST(UIColorTest, TheCurrentTraitsComeFromTheDeviceUnlessOverridden) {
  auto device = UITraitCollection::currentTraitCollection();
  ASSERT_TRUE(device);
  // The device's display scale of 3 is also the scale UIImageLoadingTest relies on when no traits
  // are given.
  EXPECT_EQ(device->userInterfaceStyle(), UIUserInterfaceStyleLight); // the default device is light
  EXPECT_EQ(device->displayScale(), 3);
  {
    CurrentTraits scope(UIUserInterfaceStyleDark);
    EXPECT_EQ(UITraitCollection::currentTraitCollection()->userInterfaceStyle(), UIUserInterfaceStyleDark);
  }
  // Once the scope ends, the current traits are the device's again.
  EXPECT_EQ(UITraitCollection::currentTraitCollection(), device);
}

TEST(UIColorTest, EqualityHashAndDescriptionFollowKindAndComponents) {
  auto red = UIColor::colorWithRed(1, 0, 0, 1);
  EXPECT_TRUE(red->isEqual(UIColor::redColor().get()));
  EXPECT_EQ(red->hash(), UIColor::redColor()->hash());
  // -0.0 and 0 compare equal, so they must also hash the same.
  EXPECT_TRUE(UIColor::colorWithRed(-0.0, 0, 0, 1)->isEqual(UIColor::colorWithRed(0, 0, 0, 1).get()));
  EXPECT_EQ(UIColor::colorWithRed(-0.0, 0, 0, 1)->hash(), UIColor::colorWithRed(0, 0, 0, 1)->hash());
  // The kind takes part in equality: white 0 and RGB 0, 0, 0 differ even though their rgba()
  // values match.
  EXPECT_FALSE(UIColor::colorWithWhite(0, 1)->isEqual(UIColor::colorWithRed(0, 0, 0, 1).get()));
  EXPECT_FALSE(red->isEqual(UIColor::colorWithRed(1, 0, 0, 0.5).get()));
  auto dynamic = UIColor::colorWithDynamicProvider([red](const Ref<UITraitCollection>&) { return red; });
  EXPECT_TRUE(dynamic->isEqual(dynamic.get()));
  // A dynamic colour is equal to itself but not to the colour it resolves to, in either direction.
  EXPECT_FALSE(dynamic->isEqual(red.get()));
  EXPECT_FALSE(red->isEqual(dynamic.get()));

  EXPECT_EQ(red->description(), "UIExtendedSRGBColorSpace 1 0 0 1");
  EXPECT_EQ(UIColor::colorWithWhite(0.5, 1)->description(), "UIExtendedGrayColorSpace 0.5 1");
  // rfind with position 0 tests for a prefix, because the object's address follows it and changes
  // from run to run.
  EXPECT_EQ(dynamic->description().rfind("<UIDynamicProviderColor: 0x", 0), 0u) << dynamic->description();
}

TEST(UIColorTest, NamedColoursHaveThePlatformValues) {
  struct Case {
    const char* name;
    Ref<UIColor> color;
    UIColor::Kind kind;
    UIColorRGBA light, dark;
  };
  // White and RGB colours give the same values in both styles; only the dynamic ones differ
  // between light and dark.
  const std::vector<Case> cases = {
      {"clear", UIColor::clearColor(), UIColor::Kind::White, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"black", UIColor::blackColor(), UIColor::Kind::White, {0, 0, 0, 1}, {0, 0, 0, 1}},
      {"white", UIColor::whiteColor(), UIColor::Kind::White, {1, 1, 1, 1}, {1, 1, 1, 1}},
      {"gray", UIColor::grayColor(), UIColor::Kind::White, {0.5, 0.5, 0.5, 1}, {0.5, 0.5, 0.5, 1}},
      {"red", UIColor::redColor(), UIColor::Kind::RGB, {1, 0, 0, 1}, {1, 0, 0, 1}},
      {"blue", UIColor::blueColor(), UIColor::Kind::RGB, {0, 0, 1, 1}, {0, 0, 1, 1}},
      {"systemBlue",
       UIColor::systemBlueColor(),
       UIColor::Kind::Dynamic,
       {0, 122 / 255.0, 1, 1},
       {10 / 255.0, 132 / 255.0, 1, 1}},
      {"label", UIColor::labelColor(), UIColor::Kind::Dynamic, {0, 0, 0, 1}, {1, 1, 1, 1}},
      {"systemBackground", UIColor::systemBackgroundColor(), UIColor::Kind::Dynamic, {1, 1, 1, 1}, {0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.color->kind(), c.kind) << c.name;
    EXPECT_EQ(c.color->rgba(style(UIUserInterfaceStyleLight)), c.light) << c.name;
    EXPECT_EQ(c.color->rgba(style(UIUserInterfaceStyleDark)), c.dark) << c.name;
  }
}

} // namespace
