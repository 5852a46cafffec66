/*
 * Checks how UIImage decodes PNG and JPEG bytes held in memory. Each test builds a file with
 * testimages, passes it to a UIImage factory and reads back the size, the scale and the 32-bit
 * pixel words. The pixels must be premultiplied ARGB words laid out with cairo's stride, so a
 * cairo surface can be built directly over the image's memory. Other tests pass truncated, corrupt
 * or oversized data and expect a null image; they also check how the scale is clamped and how
 * imageWithPixels checks its sizes.
 */
#include "platform/uikit/UIImage.h"
#include "tests/platform/uikit/TestImages.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <limits>

namespace {
Ref<NSData> dataOf(const std::vector<std::uint8_t>& bytes) {
  return NSData::dataWithBytes(bytes);
}

// Channels of a premultiplied ARGB word.
struct ARGB {
  int a, r, g, b;
};
// Splits a word by shifting. For 0x80808080 it gives a, r, g and b all equal to 128, which in
// premultiplied form is half-transparent white.
ARGB channels(std::uint32_t word) {
  return {int(word >> 24), int((word >> 16) & 0xff), int((word >> 8) & 0xff), int(word & 0xff)};
}
} // namespace

TEST(UIImageTest, DecodesPNGIntoPremultipliedNativeARGBWordsThatCairoReadsAsIs) {
  // Opaque red, half-transparent white, fully transparent green, opaque blue.
  auto image = UIImage::imageWithData(
      dataOf(testimages::png(2, 2, {255, 0, 0, 255, 255, 255, 255, 128, 0, 255, 0, 0, 0, 0, 255, 255})));
  // ASSERT rather than EXPECT, so the pixel reads below never go through a null image.
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelWidth(), 2);
  EXPECT_EQ(image->pixelHeight(), 2);
  EXPECT_EQ(image->stride(), cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, 2));
  EXPECT_EQ(image->pixelAt(0, 0), 0xFFFF0000u);
  // White at alpha 128 is stored premultiplied. Each colour channel becomes 255 * 128 / 255 = 128,
  // so the word is 0x80808080 and not 0x80FFFFFF.
  EXPECT_EQ(image->pixelAt(1, 0), 0x80808080u);
  // A fully transparent pixel premultiplies to zero in every channel, so the source's green does
  // not survive.
  EXPECT_EQ(image->pixelAt(0, 1), 0x00000000u);
  EXPECT_EQ(image->pixelAt(1, 1), 0xFF0000FFu);
  // x = 2 is past the two-pixel width, and pixelAt is expected to answer 0 there.
  EXPECT_EQ(image->pixelAt(2, 0), 0u);

  // cairo reads the same words through a surface over the image's own memory.
  auto* surface = cairo_image_surface_create_for_data(const_cast<unsigned char*>(image->pixels()), CAIRO_FORMAT_ARGB32,
                                                      2, 2, image->stride());
  ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  // Row 1 starts stride bytes into the buffer, so row1[1] is pixel (1, 1), the opaque blue.
  // Reading the same word shows that cairo and pixelAt agree on layout and byte order.
  auto* row1 = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) + image->stride());
  EXPECT_EQ(row1[1], 0xFF0000FFu);
  // The surface was made over memory it does not own, so destroying it leaves the image's pixels
  // alone.
  cairo_surface_destroy(surface);
}

TEST(UIImageTest, DecodesGreyAndLowBitDepthPNGs) {
  // One row of eight 1-bit grey pixels: 1010 0000.
  auto image = UIImage::imageWithData(dataOf(testimages::pngFromScanlines(8, 1, 1, 0, {0, 0b1010'0000})));
  ASSERT_NE(image, nullptr);
  // A 1-bit grey sample of 1 is white and 0 is black, read from the most significant bit. 1010
  // 0000 therefore gives white, black, white, and black from x = 3 through x = 7.
  EXPECT_EQ(image->pixelAt(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(image->pixelAt(1, 0), 0xFF000000u);
  EXPECT_EQ(image->pixelAt(2, 0), 0xFFFFFFFFu);
  EXPECT_EQ(image->pixelAt(7, 0), 0xFF000000u);
}

TEST(UIImageTest, DecodesBaselineAndProgressiveJPEGs) {
  for (bool progressive : {false, true}) {
    auto image = UIImage::imageWithData(dataOf(testimages::jpeg(24, 16, 200, 40, 90, progressive)));
    ASSERT_NE(image, nullptr) << progressive;
    EXPECT_EQ(image->pixelWidth(), 24);
    EXPECT_EQ(image->pixelHeight(), 16);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{23, 15}, std::pair{11, 7}}) {
      auto px = channels(image->pixelAt(x, y));
      EXPECT_EQ(px.a, 255);
      // JPEG is lossy, so each colour channel may be up to 4 away from the encoded 200, 40, 90.
      // Alpha is exactly 255 because JPEG carries no alpha.
      EXPECT_NEAR(px.r, 200, 4);
      EXPECT_NEAR(px.g, 40, 4);
      EXPECT_NEAR(px.b, 90, 4);
    }
  }
}

TEST(UIImageTest, SizeIsInPointsAtTheGivenScale) {
  auto data = dataOf(testimages::png(6, 4, std::vector<std::uint8_t>(6 * 4 * 4, 255)));
  struct Case {
    CGFloat scale, expectedScale;
  };
  // Zero, negative, NaN and infinite scales all fall back to 1, giving 6 x 4 points. A scale of 2
  // gives 3 x 2 points, and the pixel width stays 6 in every case.
  for (auto c : {Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{0, 1}, Case{-2, 1},
                 Case{std::numeric_limits<double>::quiet_NaN(), 1}, Case{std::numeric_limits<double>::infinity(), 1}}) {
    auto image = UIImage::imageWithDataScale(data, c.scale);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->scale(), c.expectedScale) << c.scale;
    EXPECT_EQ(image->size(), CGSizeMake(6 / c.expectedScale, 4 / c.expectedScale)) << c.scale;
    EXPECT_EQ(image->pixelWidth(), 6);
  }
  // Without a scale argument, the scale is 1.
  EXPECT_EQ(UIImage::imageWithData(data)->scale(), 1);
}

TEST(UIImageTest, DataThatIsNoIntactImageGivesNothing) {
  auto png = testimages::png(16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 77));
  auto jpeg = testimages::jpeg(64, 64, 10, 200, 30);
  auto progressive = testimages::jpeg(64, 64, 10, 200, 30, true);
  auto corruptPNG = png;
  corruptPNG[corruptPNG.size() - 20] ^= 0xFF; // inside IDAT: its checksum no longer matches
  auto cut = [](std::vector<std::uint8_t> bytes, std::size_t keep) {
    bytes.resize(keep);
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // Each case damages an otherwise valid file at a different depth: before the header, just after
  // it, inside the compressed data, or at the end marker. Every one must give null rather than a
  // partly decoded image.
  const Case cases[] = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
      {"PNG signature only", cut(png, 8)},
      {"PNG header only", cut(png, 33)},
      {"truncated PNG", cut(png, png.size() / 2)},
      {"PNG cut inside its last data chunk", cut(png, png.size() - 14)},
      {"corrupt PNG", corruptPNG},
      {"JPEG start marker only", cut(jpeg, 3)},
      {"JPEG header only", cut(jpeg, 200)},
      {"truncated JPEG", cut(jpeg, jpeg.size() * 2 / 3)},
      {"JPEG without its end marker", cut(jpeg, jpeg.size() - 2)},
      {"truncated progressive JPEG", cut(progressive, progressive.size() * 2 / 3)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UIImage::imageWithData(dataOf(c.bytes)), nullptr) << c.name;
  // A null NSData is refused the same way as damaged bytes.
  EXPECT_EQ(UIImage::imageWithData(nullptr), nullptr);
  // The intact originals decode, so the failures above come from the damage.
  EXPECT_NE(UIImage::imageWithData(dataOf(png)), nullptr);
  EXPECT_NE(UIImage::imageWithData(dataOf(jpeg)), nullptr);
}

TEST(UIImageTest, ImagesOverOneHundredMegapixelsAreRefusedBeforeDecoding) {
  // A real, decodable 1-bit image of 10001 x 10000 pixels: tiny on disk, 400 MB once decoded.
  const std::uint32_t width = 10001, height = 10000;
  // Each 1-bit row is one filter byte plus (10001 + 7) / 8 = 1251 data bytes, all zero. The file
  // compresses to almost nothing, yet its header claims 10001 * 10000 = 100,010,000 pixels, just
  // over one hundred million.
  std::vector<std::uint8_t> scanlines(std::size_t(height) * (1 + (width + 7) / 8), 0);
  EXPECT_EQ(UIImage::imageWithData(dataOf(testimages::pngFromScanlines(width, height, 1, 0, scanlines))), nullptr);

  // A JPEG whose frame header claims 20000 x 20000 pixels.
  auto jpeg = testimages::jpeg(8, 8, 1, 2, 3);
  bool patched = false;
  // The search starts past the two-byte start-of-image marker. The bound i + 8 < size keeps the
  // width bytes at i + 7 and i + 8 inside the vector.
  for (std::size_t i = 2; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) { // start of frame: length(2) precision(1) height(2) width(2)
      // Writes 20000 high byte first into both the height (i + 5, i + 6) and the width (i + 7, i +
      // 8). The header then claims 400 million pixels while the scan still encodes 8 x 8.
      jpeg[i + 5] = jpeg[i + 7] = 20000 >> 8;
      jpeg[i + 6] = jpeg[i + 8] = 20000 & 0xff;
      patched = true;
      break;
    }
  // Without the marker the file would go through unpatched, so the test stops here instead of
  // passing by accident.
  ASSERT_TRUE(patched);
  EXPECT_EQ(UIImage::imageWithData(dataOf(jpeg)), nullptr);
}

TEST(UIImageTest, ImageFromPixelsChecksItsSizes) {
  auto image = UIImage::imageWithPixels(3, 2, std::vector<std::uint32_t>(6, 0xFF336699u), 2);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelAt(2, 1), 0xFF336699u);
  // 3 x 2 pixels at scale 2 give 1.5 x 1 points, and description reports the same point size.
  EXPECT_EQ(image->size(), CGSizeMake(1.5, 1));
  EXPECT_NE(image->description().find("{1.5, 1}"), std::string::npos) << image->description();
  // Five words for six pixels, empty or negative sides, and a 100000 x 1001 request are each
  // refused.
  EXPECT_EQ(UIImage::imageWithPixels(3, 2, std::vector<std::uint32_t>(5)), nullptr);
  EXPECT_EQ(UIImage::imageWithPixels(0, 0, {}), nullptr);
  EXPECT_EQ(UIImage::imageWithPixels(-1, -6, std::vector<std::uint32_t>(6)), nullptr);
  EXPECT_EQ(UIImage::imageWithPixels(100'000, 1'001, {}), nullptr);
}
