#include "CRKit/device/CRImageLoader.h"
#include "CRKit/device/UIImage+Utilities.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "tests/platform/foundation/bundles/BundleFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(UIImageUtilitiesTest, ScaledSizeRoundsHalvesAwayFromZero) {
  struct Case {
    CGSize points;
    CGFloat scale;
    CGSize expected;
  };
  // Worked cases: 100.3 × 2 = 200.6 → 201 and 50.25 × 2 = 100.5 → 101; 33.3333 × 3 = 99.9999 →
  // 100.
  const std::vector<Case> cases = {
      {{100.3, 50.25}, 2, {201, 101}},                          // 200.6 and 100.5
      {{10, 10}, 3, {30, 30}},         {{0.5, 1.5}, 1, {1, 2}}, // halves go up, not to even
      {{2.5, 0.1}, 1, {3, 0}},         {{33.3333, 1}, 3, {100, 3}},
  };
  for (const auto& c : cases) {
    auto image = UIImage::imageWithSize(c.points, c.scale);
    ASSERT_TRUE(image);
    EXPECT_EQ(cr_scaledSize(image), c.expected) << c.points.width << " x " << c.points.height << " @" << c.scale;
  }
  // A null image measures zero.
  EXPECT_EQ(cr_scaledSize(nullptr), CGSizeZero);
}

TEST(UIImageUtilitiesTest, TheLoaderForwardsToTheImageFactories) {
  testing_bundles::TemporaryBundle fixture;
  const auto png = testing_bundles::png(1, 1, 0x336699);
  fixture.write("dot@2x.png", png);
  auto bundle = NSBundle::bundleWithPath(fixture.path());
  auto loader = CRImageLoader::sharedInstance();
  ASSERT_TRUE(loader);

  // The base name dot finds the @2x file, which is loaded at scale 2.
  auto named = loader->imageNamed("dot", bundle, UITraitCollection::traitCollectionWithDisplayScale(2));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->scale(), 2);
  auto fromFile = loader->imageWithContentsOfFile(fixture.path() + "/dot@2x.png");
  ASSERT_TRUE(fromFile);
  EXPECT_EQ(fromFile->scale(), 2);
  auto fromData = loader->imageWithData(NSData::dataWithBytes(png));
  ASSERT_TRUE(fromData);
  // Loaded from data, the 1x1 pixel PNG measures 1x1 points.
  EXPECT_EQ(fromData->size(), CGSizeMake(1, 1));
  EXPECT_EQ(loader->imageNamed("dot-missing"), nullptr);
  // Three arbitrary bytes are no image, so nil comes back.
  EXPECT_EQ(loader->imageWithData(NSData::dataWithBytes(std::vector<std::uint8_t>{1, 2, 3})), nullptr);
}

TEST(UIImageUtilitiesTest, TheSharedLoaderIsMadeOnceAndCanBeReplaced) {
  std::vector<Ref<CRImageLoader>> seen(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&seen, i] { seen[i] = CRImageLoader::sharedInstance(); });
  for (auto& t : threads)
    t.join();
  for (const auto& loader : seen)
    EXPECT_EQ(loader, seen[0]);

  // Code that takes a loader accepts a replacement.
  struct FixedLoader : CRImageLoader {
    // Overrides only the name lookup; the test checks only that a caller holding the base type
    // reaches it.
    Ref<UIImage> imageNamed(std::string_view) const override { return UIImage::imageWithSize({1, 1}, 1); }
  };
  Ref<CRImageLoader> replacement = std::make_shared<FixedLoader>();
  EXPECT_TRUE(replacement->imageNamed("anything"));
  // The loader class is registered under its name, so the runtime registry can make an instance of
  // it.
  EXPECT_TRUE(ClassRegistry::shared().classNamed("CRImageLoader")->makeInstance());
}

} // namespace
