#include "platform/uikit/appearance/UIImage.h"
#include "tests/platform/uikit/appearance/TestImages.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <limits>
#include <thread>

namespace {
Ref<NSData> dataOf(const std::vector<std::uint8_t>& bytes) {
  return NSData::dataWithBytes(bytes);
}

// Channels of a premultiplied ARGB word.
struct ARGB {
  int a, r, g, b;
};
ARGB channels(std::uint32_t word) {
  return {int(word >> 24), int((word >> 16) & 0xff), int((word >> 8) & 0xff), int(word & 0xff)};
}
} // namespace

TEST(UIImageTest, DecodesPNGIntoPremultipliedNativeARGBWordsThatCairoReadsAsIs) {
  // Opaque red, half-transparent white, fully transparent green, opaque blue.
  auto image = UIImage::imageWithData(
      dataOf(testimages::png(2, 2, {255, 0, 0, 255, 255, 255, 255, 128, 0, 255, 0, 0, 0, 0, 255, 255})));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelWidth(), 2);
  EXPECT_EQ(image->pixelHeight(), 2);
  EXPECT_EQ(image->stride(), cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, 2));
  EXPECT_EQ(image->pixelAt(0, 0), 0xFFFF0000u);
  EXPECT_EQ(image->pixelAt(1, 0), 0x80808080u);
  EXPECT_EQ(image->pixelAt(0, 1), 0x00000000u);
  EXPECT_EQ(image->pixelAt(1, 1), 0xFF0000FFu);
  EXPECT_EQ(image->pixelAt(2, 0), 0u);

  // cairo reads the same words through a surface over the image's own memory.
  auto* surface = cairo_image_surface_create_for_data(const_cast<unsigned char*>(image->pixels()), CAIRO_FORMAT_ARGB32,
                                                      2, 2, image->stride());
  ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  auto* row1 = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) + image->stride());
  EXPECT_EQ(row1[1], 0xFF0000FFu);
  cairo_surface_destroy(surface);
}

TEST(UIImageTest, DecodesGreyAndLowBitDepthPNGs) {
  // One row of eight 1-bit grey pixels: 1010 0000.
  auto image = UIImage::imageWithData(dataOf(testimages::pngFromScanlines(8, 1, 1, 0, {0, 0b1010'0000})));
  ASSERT_NE(image, nullptr);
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
  for (auto c : {Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{0, 1}, Case{-2, 1},
                 Case{std::numeric_limits<double>::quiet_NaN(), 1}, Case{std::numeric_limits<double>::infinity(), 1}}) {
    auto image = UIImage::imageWithDataScale(data, c.scale);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->scale(), c.expectedScale) << c.scale;
    EXPECT_EQ(image->size(), CGSizeMake(6 / c.expectedScale, 4 / c.expectedScale)) << c.scale;
    EXPECT_EQ(image->pixelWidth(), 6);
  }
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
  EXPECT_EQ(UIImage::imageWithData(nullptr), nullptr);
  // The intact originals decode, so the failures above come from the damage.
  EXPECT_NE(UIImage::imageWithData(dataOf(png)), nullptr);
  EXPECT_NE(UIImage::imageWithData(dataOf(jpeg)), nullptr);
}

TEST(UIImageTest, ImagesOverOneHundredMegapixelsAreRefusedBeforeDecoding) {
  // A real, decodable 1-bit image of 10001 x 10000 pixels: tiny on disk, 400 MB once decoded.
  const std::uint32_t width = 10001, height = 10000;
  std::vector<std::uint8_t> scanlines(std::size_t(height) * (1 + (width + 7) / 8), 0);
  EXPECT_EQ(UIImage::imageWithData(dataOf(testimages::pngFromScanlines(width, height, 1, 0, scanlines))), nullptr);

  // A JPEG whose frame header claims 20000 x 20000 pixels.
  auto jpeg = testimages::jpeg(8, 8, 1, 2, 3);
  bool patched = false;
  for (std::size_t i = 2; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) { // start of frame: length(2) precision(1) height(2) width(2)
      jpeg[i + 5] = jpeg[i + 7] = 20000 >> 8;
      jpeg[i + 6] = jpeg[i + 8] = 20000 & 0xff;
      patched = true;
      break;
    }
  ASSERT_TRUE(patched);
  EXPECT_EQ(UIImage::imageWithData(dataOf(jpeg)), nullptr);
}

TEST(UIImageTest, ImageFromPixelsChecksItsSizes) {
  auto image = UIImage::imageWithPixels(3, 2, std::vector<std::uint32_t>(6, 0xFF336699u), 2);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelAt(2, 1), 0xFF336699u);
  EXPECT_EQ(image->size(), CGSizeMake(1.5, 1));
  EXPECT_NE(image->description().find("{1.5, 1}"), std::string::npos) << image->description();
  EXPECT_EQ(UIImage::imageWithPixels(3, 2, std::vector<std::uint32_t>(5)), nullptr);
  EXPECT_EQ(UIImage::imageWithPixels(0, 0, {}), nullptr);
  EXPECT_EQ(UIImage::imageWithPixels(-1, -6, std::vector<std::uint32_t>(6)), nullptr);
  EXPECT_EQ(UIImage::imageWithPixels(100'000, 1'001, {}), nullptr);
}

namespace {

// An RGBA PNG written by libpng, Adam7-interlaced when asked: the kind of file a browser shows line by line.
std::vector<std::uint8_t> writtenPNG(int width, int height, const std::vector<std::uint8_t>& rgba, bool interlaced) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    rows[std::size_t(y)] = const_cast<png_bytep>(rgba.data() + std::size_t(y) * std::size_t(width) * 4);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Left half opaque red, right half opaque blue.
std::vector<std::uint8_t> halves(int width, int height) {
  std::vector<std::uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
      p[0] = x < width / 2 ? 255 : 0;
      p[2] = x < width / 2 ? 0 : 255;
      p[3] = 255;
    }
  return rgba;
}

// Restores the process-wide budget however a test ends.
struct BudgetGuard {
  std::uint64_t saved = UIImage::decodedMemoryLimit();
  ~BudgetGuard() { UIImage::setDecodedMemoryLimit(saved); }
};

} // namespace

TEST(UIImageDecodingAtShownSize, KeepsOnlyThePixelsThatCoverTheShownSize) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int width, height; // the picture
    CGSize cover;      // what the view shows, in pixels
    int keptWidth, keptHeight;
  };
  const Case cases[] = {
      // A photo four times the view each way: a quarter each way, by the JPEG's DCT scaling alone.
      {"JPEG by a quarter", testimages::jpeg(800, 600, 200, 40, 90), 800, 600, {200, 100}, 200, 150},
      // Not an eighth step: DCT scaling to 5/8 (375 x 250) covers 330 x 220 closely enough to be kept as it is.
      {"JPEG by 0.55", testimages::jpeg(600, 400, 200, 40, 90), 600, 400, {330, 100}, 375, 250},
      // 0.14: DCT scaling to 2/8 (200 x 150) is far larger than needed, so the area average takes it down.
      {"JPEG by 0.14", testimages::jpeg(800, 600, 200, 40, 90), 800, 600, {112, 50}, 112, 84},
      {"PNG", writtenPNG(400, 300, halves(400, 300), false), 400, 300, {100, 100}, 134, 100},
      {"interlaced PNG", writtenPNG(400, 300, halves(400, 300), true), 400, 300, {100, 100}, 134, 100},
      {"smaller than shown", writtenPNG(40, 30, halves(40, 30), false), 40, 30, {100, 100}, 40, 30},
      {"no size given", writtenPNG(40, 30, halves(40, 30), false), 40, 30, {0, 0}, 40, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    auto image = UIImage::imageWithDataCoveringPixelSize(dataOf(c.bytes), c.cover);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), c.keptWidth);
    EXPECT_EQ(image->pixelHeight(), c.keptHeight);
    EXPECT_EQ(image->size(), CGSizeMake(c.width, c.height)) << "layout sees the picture's own size";
    // The colours survive the scaling, up to the edge between the halves.
    auto left = channels(image->pixelAt(2, image->pixelHeight() / 2));
    auto right = channels(image->pixelAt(image->pixelWidth() - 3, image->pixelHeight() / 2));
    EXPECT_EQ(left.a, 255);
    if (std::string(c.name).rfind("JPEG", 0) == 0) {
      EXPECT_NEAR(left.r, 200, 4);
      EXPECT_NEAR(right.b, 90, 4);
    } else {
      EXPECT_EQ(left.r, 255);
      EXPECT_EQ(left.b, 0);
      EXPECT_EQ(right.r, 0);
      EXPECT_EQ(right.b, 255);
    }
  }
}

TEST(UIImageDecodingAtShownSize, TransparentPixelsAverageToPremultipliedColours) {
  // Two columns: opaque white and fully transparent; the average is half-transparent white, premultiplied.
  auto image = UIImage::imageWithDataCoveringPixelSize(
      dataOf(testimages::png(2, 2, {255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0})),
      CGSizeMake(1, 1));
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->pixelWidth(), 1);
  auto px = channels(image->pixelAt(0, 0));
  EXPECT_EQ(px.a, 128);
  EXPECT_EQ(px.r, 128);
  EXPECT_EQ(px.b, 128);
}

TEST(UIImageTest, ASideLongerThanCairoDrawsIsRefusedEvenUnderThePixelCap) {
  // 40000 x 2 is only 80000 pixels, but cairo makes no surface of it and every drawing after it would fail.
  const std::uint32_t width = 40000;
  std::vector<std::uint8_t> scanlines(2 * (1 + width), 0);
  auto wide = dataOf(testimages::pngFromScanlines(width, 2, 8, 0, scanlines));
  EXPECT_EQ(UIImage::imageWithData(wide), nullptr);
  EXPECT_EQ(UIImage::imageWithDataCoveringPixelSize(wide, CGSizeMake(100, 100)), nullptr);
  EXPECT_EQ(UIImage::imageWithPixels(40000, 1, std::vector<std::uint32_t>(40000)), nullptr);
  EXPECT_EQ(UIImage::imageWithSize(CGSizeMake(40000, 1), 1), nullptr);
  // The longest side cairo takes still decodes.
  std::vector<std::uint8_t> longest(2 * (1 + UIImage::kMaximumSide), 0);
  EXPECT_NE(UIImage::imageWithData(dataOf(testimages::pngFromScanlines(UIImage::kMaximumSide, 2, 8, 0, longest))),
            nullptr);
}

TEST(UIImageTest, DecodedPicturesShareOneMemoryBudget) {
  BudgetGuard guard;
  const std::uint64_t base = UIImage::decodedMemoryInUse();
  UIImage::setDecodedMemoryLimit(base + 1'000'000);
  auto data = dataOf(testimages::png(400, 400, std::vector<std::uint8_t>(400 * 400 * 4, 200))); // 640 000 bytes
  auto first = UIImage::imageWithData(data);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(UIImage::decodedMemoryInUse(), base + 640'000);
  EXPECT_EQ(UIImage::imageWithData(data), nullptr) << "past the budget";
  EXPECT_EQ(UIImage::decodedMemoryInUse(), base + 640'000) << "a refused picture holds nothing";
  // Shown small, the same picture takes a sixteenth and fits.
  auto small = UIImage::imageWithDataCoveringPixelSize(data, CGSizeMake(100, 100));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(UIImage::decodedMemoryInUse(), base + 640'000 + 40'000);
  first.reset();
  small.reset();
  EXPECT_EQ(UIImage::decodedMemoryInUse(), base) << "an image gives its share back when it goes";
  EXPECT_NE(UIImage::imageWithData(data), nullptr);
  // A picture too large for the budget on its own but shown small is never decoded at full size.
  auto huge = dataOf(testimages::png(1000, 1000, std::vector<std::uint8_t>(1000 * 1000 * 4, 90))); // 4 MB
  EXPECT_EQ(UIImage::imageWithData(huge), nullptr);
  EXPECT_NE(UIImage::imageWithDataCoveringPixelSize(huge, CGSizeMake(200, 200)), nullptr);
}

TEST(UIImageDecodingAtShownSize, EveryKeptPixelIsWrittenByTheDecoder) {
  // The kept pixels are not cleared before decoding, so a path that skipped a row or a column would show whatever
  // the allocator handed back. The heap is first given a block of the same size full of transparent garbage, which
  // the next allocation of that size reuses: every pixel must come out opaque.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    CGSize cover;
  };
  const Case cases[] = {
      {"JPEG at full size", testimages::jpeg(120, 90, 200, 40, 90), {0, 0}},
      {"JPEG kept at its DCT size", testimages::jpeg(120, 88, 200, 40, 90), {66, 40}},
      {"JPEG averaged after the DCT", testimages::jpeg(160, 120, 200, 40, 90), {23, 10}},
      {"PNG at full size", writtenPNG(61, 37, halves(61, 37), false), {0, 0}},
      {"PNG averaged", writtenPNG(61, 37, halves(61, 37), false), {17, 9}},
      {"interlaced PNG averaged", writtenPNG(61, 37, halves(61, 37), true), {17, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    auto probe = UIImage::imageWithDataCoveringPixelSize(dataOf(c.bytes), c.cover);
    ASSERT_NE(probe, nullptr);
    const std::size_t count = std::size_t(probe->pixelWidth()) * std::size_t(probe->pixelHeight());
    probe.reset();
    {
      std::unique_ptr<std::uint32_t[]> garbage(new std::uint32_t[count]);
      std::fill_n(garbage.get(), count, 0x00A5A5A5u);
      // Keeps the filling from being optimized away with the block.
      ASSERT_EQ(garbage[count - 1], 0x00A5A5A5u);
    }
    auto image = UIImage::imageWithDataCoveringPixelSize(dataOf(c.bytes), c.cover);
    ASSERT_NE(image, nullptr);
    int unwritten = 0;
    for (int y = 0; y < image->pixelHeight(); ++y)
      for (int x = 0; x < image->pixelWidth(); ++x)
        unwritten += channels(image->pixelAt(x, y)).a != 255;
    EXPECT_EQ(unwritten, 0);
  }
}

namespace {

// The JPEG cut a few bytes into its scan: its header is whole, its pixels are not.
std::vector<std::uint8_t> cutInsideTheScan(std::vector<std::uint8_t> jpeg) {
  for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) { // start of scan: length(2), then the scan header and data
      jpeg.resize(i + 2 + (std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]) + 8);
      return jpeg;
    }
  return {};
}

} // namespace

TEST(UIImageDecodedWhenDrawn, TheHeaderDecidesWhetherThereIsAnImage) {
  auto png = testimages::png(16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 77));
  auto jpeg = testimages::jpeg(64, 48, 10, 200, 30);
  auto cut = [](std::vector<std::uint8_t> bytes, std::size_t keep) {
    bytes.resize(keep);
    return bytes;
  };
  const std::uint32_t wide = 40000;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case refused[] = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
      {"PNG signature only", cut(png, 8)},
      {"JPEG start marker only", cut(jpeg, 3)},
      {"JPEG cut inside its tables", cut(jpeg, 200)},
      {"a side over what cairo draws",
       testimages::pngFromScanlines(wide, 2, 8, 0, std::vector<std::uint8_t>(2 * (1 + wide), 0))},
      {"over one hundred megapixels",
       testimages::pngFromScanlines(10001, 10000, 1, 0,
                                    std::vector<std::uint8_t>(std::size_t(10000) * (1 + 10001 / 8 + 1), 0))},
  };
  for (const auto& c : refused)
    EXPECT_EQ(UIImage::imageWithDataDecodedWhenDrawn(dataOf(c.bytes)), nullptr) << c.name;
  EXPECT_EQ(UIImage::imageWithDataDecodedWhenDrawn(nullptr), nullptr);

  // Intact headers give images of the picture's size, with nothing decoded yet.
  auto image = UIImage::imageWithDataDecodedWhenDrawn(dataOf(jpeg), 2);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelWidth(), 64);
  EXPECT_EQ(image->pixelHeight(), 48);
  EXPECT_EQ(image->size(), CGSizeMake(32, 24));
  EXPECT_EQ(image->decodedPixelSize(), CGSizeZero);
  ASSERT_NE(UIImage::imageWithDataDecodedWhenDrawn(dataOf(png)), nullptr);
}

TEST(UIImageDecodedWhenDrawn, DamageBehindTheHeaderShowsAtTheFirstDrawingAndForGood) {
  auto png = testimages::png(16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 77));
  png[png.size() - 20] ^= 0xFF; // inside IDAT: its checksum no longer matches
  auto jpeg = cutInsideTheScan(testimages::jpeg(64, 48, 10, 200, 30));
  ASSERT_FALSE(jpeg.empty());
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  for (const Case& c : {Case{"corrupt PNG", png}, Case{"JPEG cut inside its scan", jpeg}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UIImage::imageWithData(dataOf(c.bytes)), nullptr) << "decoded at once, it is refused";
    auto image = UIImage::imageWithDataDecodedWhenDrawn(dataOf(c.bytes));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->bitmapCoveringPixelSize(CGSizeMake(8, 8)), nullptr);
    EXPECT_EQ(image->bitmapCoveringPixelSize(CGSizeZero), nullptr);
    EXPECT_EQ(image->pixels(), nullptr);
    EXPECT_EQ(image->pixelAt(0, 0), 0u);
    EXPECT_EQ(image->decodedPixelSize(), CGSizeZero);
  }
}

TEST(UIImageDecodedWhenDrawn, DecodesWhatADrawingCoversAndKeepsItForSmallerOnes) {
  // Left half red, right half blue, 800 x 600.
  auto image = UIImage::imageWithDataDecodedWhenDrawn(dataOf(writtenPNG(800, 600, halves(800, 600), false)));
  ASSERT_NE(image, nullptr);
  auto small = image->bitmapCoveringPixelSize(CGSizeMake(200, 100));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->pixelWidth(), 200);
  EXPECT_EQ(small->pixelHeight(), 150);
  EXPECT_EQ(small->size(), image->size()) << "a bitmap lays out as the picture";
  EXPECT_EQ(channels(small->pixelAt(10, 75)).r, 255);
  EXPECT_EQ(channels(small->pixelAt(190, 75)).b, 255);
  EXPECT_EQ(image->decodedPixelSize(), CGSizeMake(200, 150));

  EXPECT_EQ(image->bitmapCoveringPixelSize(CGSizeMake(100, 75)), small) << "covered by what is kept: not decoded again";
  auto large = image->bitmapCoveringPixelSize(CGSizeMake(400, 300));
  ASSERT_NE(large, nullptr);
  EXPECT_NE(large, small);
  EXPECT_EQ(large->pixelWidth(), 400);
  EXPECT_EQ(image->decodedPixelSize(), CGSizeMake(400, 300));
  EXPECT_EQ(image->bitmapCoveringPixelSize(CGSizeMake(200, 150)), large);

  // The pixels themselves are the full size.
  EXPECT_EQ(channels(image->pixelAt(799, 599)).b, 255);
  EXPECT_EQ(image->decodedPixelSize(), CGSizeMake(800, 600));
  const unsigned char* pixels = image->pixels();
  ASSERT_NE(pixels, nullptr);
  image->bitmapCoveringPixelSize(CGSizeMake(1000, 1000));
  EXPECT_EQ(image->pixels(), pixels) << "nothing replaces the full size";

  // An image holding its pixels is its own bitmap.
  auto held = UIImage::imageWithPixels(2, 1, {0xFFFF0000u, 0xFF0000FFu});
  EXPECT_EQ(held->bitmapCoveringPixelSize(CGSizeMake(1, 1)), held);
  EXPECT_EQ(held->decodedPixelSize(), CGSizeMake(2, 1));
}

TEST(UIImageDecodedWhenDrawn, MutableDataIsCopiedAndImmutableDataShared) {
  auto bytes = testimages::jpeg(32, 16, 200, 40, 90);
  auto mutableData = std::make_shared<NSMutableData>(bytes);
  auto image = UIImage::imageWithDataDecodedWhenDrawn(mutableData);
  ASSERT_NE(image, nullptr);
  // Changed after the image was made: the image does not see it.
  std::fill(mutableData->mutableVector().begin() + 200, mutableData->mutableVector().end(), 0);
  auto px = channels(image->pixelAt(16, 8));
  EXPECT_NEAR(px.r, 200, 4);
  EXPECT_NEAR(px.b, 90, 4);
}

TEST(UIImageDecodedWhenDrawn, ItsDataAndThenItsPixelsCountAgainstTheBudget) {
  BudgetGuard guard;
  const std::uint64_t base = UIImage::decodedMemoryInUse();
  auto data = dataOf(writtenPNG(400, 400, halves(400, 400), false));
  const std::uint64_t length = data->length();
  UIImage::setDecodedMemoryLimit(base + length * 2 + 100 * 100 * 4 + length / 2);

  auto first = UIImage::imageWithDataDecodedWhenDrawn(data);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(UIImage::decodedMemoryInUse(), base + length) << "only the data, until it is drawn";
  auto second = UIImage::imageWithDataDecodedWhenDrawn(data);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first->bitmapCoveringPixelSize(CGSizeMake(100, 100)), nullptr);
  EXPECT_EQ(UIImage::decodedMemoryInUse(), base + length * 2 + 100 * 100 * 4);
  EXPECT_EQ(UIImage::imageWithDataDecodedWhenDrawn(data), nullptr) << "a third copy of the data is past the budget";

  // Drawn large, the second picture does not fit: it draws as nothing from then on, also small.
  EXPECT_EQ(second->bitmapCoveringPixelSize(CGSizeMake(400, 400)), nullptr);
  EXPECT_EQ(UIImage::decodedMemoryInUse(), base + length * 2 + 100 * 100 * 4) << "a refusal holds nothing";
  EXPECT_EQ(second->bitmapCoveringPixelSize(CGSizeMake(10, 10)), nullptr);

  first.reset();
  second.reset();
  EXPECT_EQ(UIImage::decodedMemoryInUse(), base) << "the data and the pixels are given back with the image";
}

TEST(UIImageDecodedWhenDrawn, ThreadsDrawingItForTheFirstTimeShareOneDecoding) {
  auto image = UIImage::imageWithDataDecodedWhenDrawn(dataOf(testimages::jpeg(256, 256, 200, 40, 90)));
  ASSERT_NE(image, nullptr);
  std::vector<Ref<const UIImage>> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = image->bitmapCoveringPixelSize(CGSizeMake(64, 64)); });
  for (auto& thread : threads)
    thread.join();
  ASSERT_NE(seen[0], nullptr);
  for (const auto& bitmap : seen)
    EXPECT_EQ(bitmap, seen[0]);
}
