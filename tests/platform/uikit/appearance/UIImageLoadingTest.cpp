/*
 * Checks how UIImage finds and loads image files. imageNamed looks a name up in a bundle built in
 * a temporary directory and picks the @2x or @3x file matching the trait collection's display
 * scale, falling back to the plain file at scale 1. imageWithContentsOfFile takes the scale from
 * an @Nx suffix in the file name. imageWithSize makes a blank image of a given point size.
 * Missing, undecodable or out-of-range input gives null.
 */
#include "platform/uikit/appearance/UIImage.h"

#include "tests/platform/foundation/bundles/BundleFixture.h"

#include <gtest/gtest.h>

namespace {

using testing_bundles::png;
using testing_bundles::TemporaryBundle;

Ref<UITraitCollection> scale(double s) {
  return UITraitCollection::traitCollectionWithDisplayScale(s);
}

TEST(UIImageLoadingTest, ImageNamedPicksTheVariantOfTheDisplayScale) {
  TemporaryBundle fixture;
  fixture.write("icon.png", png(10, 10, 0x0000FF));
  fixture.write("icon@2x.png", png(20, 20, 0x00FF00));
  fixture.write("icon@3x.png", png(30, 30, 0xFF0000));
  fixture.write("badge.png", png(8, 4, 0x000000));
  fixture.write("photo.jpg", std::string("no image data"));
  auto bundle = NSBundle::bundleWithPath(fixture.path());
  struct Case {
    std::string name;
    double displayScale;
    CGFloat expectedScale;
    int expectedPixelWidth;
  };
  // Each icon file is 10 pixels wide per unit of its scale, so every icon variant measures 10
  // points. badge has no scaled file: at display scale 3 its plain 8-pixel file loads at scale 1,
  // hence 8 points, which is the 0.8 factor below.
  const std::vector<Case> cases = {
      {"icon", 3, 3, 30},     {"icon", 2, 2, 20}, {"icon", 1, 1, 10},
      {"icon.png", 3, 3, 30}, {"badge", 3, 1, 8}, // no scaled variant: the plain file at scale 1
  };
  for (const auto& c : cases) {
    // Passing "icon.png" with its extension still finds the @3x variant.
    auto image = UIImage::imageNamed(c.name, bundle, scale(c.displayScale));
    ASSERT_TRUE(image) << c.name << " @" << c.displayScale;
    EXPECT_EQ(image->scale(), c.expectedScale) << c.name << " @" << c.displayScale;
    EXPECT_EQ(image->pixelWidth(), c.expectedPixelWidth) << c.name << " @" << c.displayScale;
    EXPECT_EQ(image->size().width, 10.0 * (c.name == "badge" ? 0.8 : 1)) << c.name;
  }
  EXPECT_EQ(UIImage::imageNamed("missing", bundle, scale(3)), nullptr);
  EXPECT_EQ(UIImage::imageNamed("", bundle, scale(3)), nullptr);
  // photo.jpg is found by its base name but holds text, so decoding fails.
  EXPECT_EQ(UIImage::imageNamed("photo", bundle, scale(3)), nullptr); // found, but no decodable image
  EXPECT_EQ(UIImage::imageNamed("icon.gif", bundle, scale(3)), nullptr);
}

TEST(UIImageLoadingTest, WithoutTraitsTheDeviceScaleApplies) {
  TemporaryBundle fixture;
  fixture.write("icon.png", png(10, 10, 0x0000FF));
  fixture.write("icon@3x.png", png(30, 30, 0xFF0000));
  auto image = UIImage::imageNamed("icon", NSBundle::bundleWithPath(fixture.path()), nullptr);
  ASSERT_TRUE(image);
  // With null traits, imageNamed takes the device's display scale, which is 3.
  EXPECT_EQ(image->scale(), 3); // the default device's screen scale
}

TEST(UIImageLoadingTest, ImageWithContentsOfFileTakesTheScaleFromTheName) {
  TemporaryBundle fixture;
  fixture.write("a.png", png(6, 6, 0xFFFFFF));
  fixture.write("a@2x.png", png(6, 6, 0xFFFFFF));
  // This name has no extension, yet its @3x suffix still sets the scale.
  fixture.write("b@3x", png(6, 6, 0xFFFFFF));
  fixture.write("broken.png", std::string("\x89PNG\r\n\x1a\n truncated", 19));
  EXPECT_EQ(UIImage::imageWithContentsOfFile(fixture.path() + "/a.png")->scale(), 1);
  // a@2x is 6 pixels wide at scale 2, so it measures 3 x 3 points.
  EXPECT_EQ(UIImage::imageWithContentsOfFile(fixture.path() + "/a@2x.png")->size(), CGSizeMake(3, 3));
  EXPECT_EQ(UIImage::imageWithContentsOfFile(fixture.path() + "/b@3x")->scale(), 3);
  EXPECT_EQ(UIImage::imageWithContentsOfFile(fixture.path() + "/broken.png"), nullptr);
  EXPECT_EQ(UIImage::imageWithContentsOfFile(fixture.path() + "/missing.png"), nullptr);
  // A path naming a directory gives null rather than an image.
  EXPECT_EQ(UIImage::imageWithContentsOfFile(fixture.path()), nullptr); // a directory
}

TEST(UIImageLoadingTest, ImagesOfAPointSizeKeepItExactly) {
  auto image = UIImage::imageWithSize(CGSizeMake(100.3, 50.25), 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), CGSizeMake(100.3, 50.25));
  EXPECT_EQ(image->scale(), 2);
  // 100.3 * 2 = 200.6 and 50.25 * 2 = 100.5 become 201 x 101 whole pixels, while size keeps the
  // exact points it was given.
  EXPECT_EQ(image->pixelWidth(), 201);
  EXPECT_EQ(image->pixelHeight(), 101);
  // A new image starts fully transparent, with every word 0.
  EXPECT_EQ(image->pixelAt(0, 0), 0u);
  // A scale of 0 falls back to 1, as in imageWithDataScale.
  EXPECT_EQ(UIImage::imageWithSize(CGSizeMake(4, 4), 0)->scale(), 1);
  // Each bad size is refused: zero or negative sides, NaN, infinity, and 1e6 x 1e6, which is far
  // past the pixel limit.
  for (CGSize bad :
       {CGSizeMake(0, 1), CGSizeMake(1, -1), CGSizeMake(NAN, 1), CGSizeMake(INFINITY, 1), CGSizeMake(1e6, 1e6)})
    EXPECT_EQ(UIImage::imageWithSize(bad, 1), nullptr) << bad.width << " x " << bad.height;
}

} // namespace
