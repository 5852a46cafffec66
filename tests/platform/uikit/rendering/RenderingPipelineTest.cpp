// The renderer's work on two threads: PNG files compressed in two pieces at once, read back by readers that are not
// ours (Python's zlib, cairo's PNG reader), and pictures decoded ahead of the drawing, which must draw exactly what a
// drawing alone draws and leave out the same pictures when the budget is short.
#include "platform/uikit/rendering/ViewRenderer.h"
#include "platform/uikit/views/UIImageView.h"
#include "tests/platform/uikit/appearance/TestImages.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Checks every chunk's CRC, inflates the image data as one zlib stream (its checksum checked, nothing after it),
// undoes the row filters (all five) and writes the pixels as they are, R G B (A), to argv[2]. Prints
// "WIDTH HEIGHT COLOURTYPE IDATCOUNT".
const char* kPNGReaderScript = R"PY(
import itertools, struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
at, header, idat, idats, end = 8, None, b'', 0, False
while at < len(data):
    length, kind = struct.unpack('>I4s', data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    (crc,) = struct.unpack('>I', data[at + 8 + length:at + 12 + length])
    assert zlib.crc32(kind + body) == crc, 'CRC of ' + repr(kind)
    if kind == b'IHDR': header = body
    elif kind == b'IDAT': idat += body; idats += 1
    elif kind == b'IEND': end = True
    at += 12 + length
assert end and at == len(data), 'IEND last'
width, height, depth, colour, method, filters, interlace = struct.unpack('>IIBBBBB', header)
assert depth == 8 and method == 0 and filters == 0 and interlace == 0
stream = zlib.decompressobj()
raw = stream.decompress(idat)
assert stream.eof and not stream.unused_data, 'one complete zlib stream'
bpp = {2: 3, 6: 4}[colour]
line = 1 + width * bpp
assert len(raw) == line * height, 'row count'
out, previous = bytearray(), bytearray(width * bpp)
for y in range(height):
    kind, row = raw[y * line], bytearray(raw[y * line + 1:(y + 1) * line])
    if kind == 1:
        for c in range(bpp):
            row[c::bpp] = bytes(itertools.accumulate(row[c::bpp], lambda s, v: (s + v) & 255))
        kind = 0
    for x in range(len(row) if kind else 0):
        a = row[x - bpp] if x >= bpp else 0
        b = previous[x]
        c = previous[x - bpp] if x >= bpp else 0
        if kind == 1: row[x] = (row[x] + a) & 255
        elif kind == 2: row[x] = (row[x] + b) & 255
        elif kind == 3: row[x] = (row[x] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        else: assert kind == 0, 'filter type'
    out += row
    previous = row
open(sys.argv[2], 'wb').write(out)
print(width, height, colour, idats)
)PY";

// Premultiplied ARGB words that change from pixel to pixel (nothing for the compressor to find), with the alpha of
// `translucent` pictures varying too.
std::vector<std::uint32_t> noise(int width, int height, bool translucent) {
  std::vector<std::uint32_t> words(std::size_t(width) * std::size_t(height));
  std::uint32_t state = 12345;
  for (auto& word : words) {
    state = state * 1664525u + 1013904223u;
    const std::uint32_t a = translucent ? (state >> 24) : 255;
    auto channel = [&](int shift) { return ((state >> shift) & 0xFF) * a / 255; };
    word = (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
  }
  return words;
}

Ref<UIView> box(CGRect frame, Ref<UIColor> color) {
  auto view = UIView::create<UIView>(frame);
  view->setBackgroundColor(std::move(color));
  return view;
}

Ref<UIImageView> imageView(const Ref<UIView>& parent, CGRect frame, Ref<UIImage> image) {
  auto view = UIView::create<UIImageView>(frame);
  view->setContentMode(UIViewContentModeScaleAspectFill);
  view->setClipsToBounds(true);
  view->setImage(std::move(image));
  parent->addSubview(view);
  return view;
}

// The bytes a PNG of the image holds: R G B for an opaque one, else straight R G B A.
std::vector<std::uint8_t> expectedBytes(const UIImage& image, bool rgb) {
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < image.pixelHeight(); ++y)
    for (int x = 0; x < image.pixelWidth(); ++x) {
      const std::uint32_t p = image.pixelAt(x, y), a = p >> 24;
      for (int shift : {16, 8, 0}) {
        const std::uint32_t c = (p >> shift) & 0xFF;
        bytes.push_back(std::uint8_t(rgb || a == 255 ? c : a == 0 ? 0 : (c * 255 + a / 2) / a));
      }
      if (!rgb)
        bytes.push_back(std::uint8_t(a));
    }
  return bytes;
}

class RenderingPipeline : public testing::Test {
protected:
  void TearDown() override { UIImage::setDecodedMemoryLimit(savedLimit); }
  std::string render(const Ref<UIView>& view, double scale, const std::string& name) {
    const std::string path = (dir / name).string();
    Ref<Error> error;
    EXPECT_TRUE(renderViewToPNG(view, path, scale, &error)) << describe(error);
    return path;
  }
  // Every pixel of a PNG as cairo's reader gives it.
  static std::vector<std::uint32_t> readWithCairo(const std::string& path, int* width, int* height) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    std::vector<std::uint32_t> pixels;
    *width = *height = 0;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
      *width = cairo_image_surface_get_width(surface);
      *height = cairo_image_surface_get_height(surface);
      const unsigned char* data = cairo_image_surface_get_data(surface);
      const int stride = cairo_image_surface_get_stride(surface);
      for (int y = 0; y < *height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
        pixels.insert(pixels.end(), row, row + *width);
      }
    }
    cairo_surface_destroy(surface);
    return pixels;
  }

  TemporaryFolder dir{"uikit-pipeline"};
  std::uint64_t savedLimit = UIImage::decodedMemoryLimit();
};

TEST_F(RenderingPipeline, PNGFilesOfEverySizeAreOneZlibStreamThatOtherReadersRead) {
  struct Case {
    const char* name;
    int width, height;
    bool translucent;  // the picture's pixels, and the view behind them
    int clearRows = 0; // rows at the bottom left transparent: opaque rows in a translucent file
  };
  // Small ones in one piece; large ones (a megabyte of rows and more) in two, opaque and translucent.
  for (const Case c :
       {Case{"small opaque", 40, 30, false}, Case{"small translucent", 40, 30, true}, Case{"one row", 900, 1, false},
        Case{"large opaque", 800, 500, false}, Case{"large translucent", 700, 520, true},
        Case{"odd height", 640, 611, false}, Case{"opaque but for the last rows", 1003, 400, false, 3}}) {
    SCOPED_TRACE(c.name);
    const bool translucentFile = c.translucent || c.clearRows > 0;
    auto root = box(CGRectMake(0, 0, c.width, c.height), nullptr);
    if (!c.translucent)
      root->addSubview(box(CGRectMake(0, 0, c.width, c.height - c.clearRows), UIColor::whiteColor()));
    imageView(root, CGRectMake(0, 0, c.width / 2.0, c.height - c.clearRows),
              UIImage::imageWithPixels(c.width / 2, c.height, noise(c.width / 2, c.height, c.translucent)));
    auto faded = box(CGRectMake(c.width / 3.0, 0, c.width / 3.0, c.height / 2.0), UIColor::blueColor());
    faded->setAlpha(0.5);
    root->addSubview(faded);

    const std::string path = render(root, 1, "large.png");
    const std::string pixelsPath = (dir / "pixels.raw").string();
    auto run = runProcess({"/usr/bin/python3", "-c", kPNGReaderScript, path, pixelsPath});
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    int width = 0, height = 0, colour = 0, chunks = 0;
    ASSERT_EQ(std::sscanf(run.output.c_str(), "%d %d %d %d", &width, &height, &colour, &chunks), 4) << run.output;
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(colour, translucentFile ? 6 : 2);
    EXPECT_GE(chunks, 1);

    auto drawn = renderViewToImage(root, 1);
    ASSERT_TRUE(drawn);
    std::ifstream file(pixelsPath, std::ios::binary);
    const std::vector<std::uint8_t> read{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::vector<std::uint8_t> expected = expectedBytes(*drawn, !translucentFile);
    ASSERT_EQ(read.size(), expected.size());
    EXPECT_TRUE(read == expected) << "Python's zlib reads back every byte drawn";

    int cairoWidth = 0, cairoHeight = 0;
    const auto cairoPixels = readWithCairo(path, &cairoWidth, &cairoHeight);
    ASSERT_EQ(cairoWidth, c.width);
    ASSERT_EQ(cairoHeight, c.height);
    if (!translucentFile) {
      std::size_t differing = 0;
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
          differing += cairoPixels[std::size_t(y) * std::size_t(c.width) + std::size_t(x)] != drawn->pixelAt(x, y);
      EXPECT_EQ(differing, 0u) << "cairo's reader reads back every opaque pixel drawn";
    }
  }
}

TEST_F(RenderingPipeline, PNGFilesAreTheSameFromOneRenderingToTheNext) {
  auto root = box(CGRectMake(0, 0, 800, 700), UIColor::whiteColor());
  imageView(root, CGRectMake(100, 0, 600, 700), UIImage::imageWithPixels(300, 350, noise(300, 350, false)));
  auto bytesOf = [](const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  };
  const auto first = bytesOf(render(root, 1, "first.png"));
  ASSERT_GT(first.size(), 1000u);
  for (int run = 0; run < 3; ++run)
    EXPECT_EQ(bytesOf(render(root, 1, "again.png")), first) << "run " << run;
}

// Pictures decoded when drawn, each its own copy of the data, so that each decodes on its own.
struct Pictures {
  explicit Pictures(int count) {
    for (int i = 0; i < count; ++i) {
      // Fine detail in red and green, which every way of scaling down renders differently; blue tells them apart.
      const std::vector<std::uint32_t> detail = noise(160, 120, false);
      std::vector<std::uint8_t> rgba(std::size_t(160) * 120 * 4);
      for (std::size_t p = 0; p < rgba.size(); p += 4) {
        rgba[p] = std::uint8_t(detail[p / 4] >> 16);
        rgba[p + 1] = std::uint8_t(detail[p / 4] >> 8);
        rgba[p + 2] = std::uint8_t(40 * i);
        rgba[p + 3] = 255;
      }
      images.push_back(UIImage::imageWithDataDecodedWhenDrawn(NSData::dataWithBytes(testimages::png(160, 120, rgba))));
    }
  }
  std::vector<Ref<UIImage>> images;
};

// A view that takes the drawing a while, drawn before the pictures: time for a second thread to decode pictures
// ahead, so that a fault in what it decodes shows.
void addSlowBackdrop(const Ref<UIView>& root) {
  static const Ref<UIImage> large = UIImage::imageWithPixels(1500, 1500, noise(1500, 1500, false));
  auto backdrop = imageView(root, root->bounds(), large);
  backdrop->setAlpha(0.25);
}

// Picture 0 is drawn small first and large at the end; the others once each, at several sizes.
Ref<UIView> gallery(const Pictures& pictures) {
  auto root = box(CGRectMake(0, 0, 200, 100), UIColor::whiteColor());
  addSlowBackdrop(root);
  imageView(root, CGRectMake(0, 0, 23, 17), pictures.images[0]);
  for (std::size_t i = 1; i < pictures.images.size(); ++i)
    imageView(root, CGRectMake(20.0 * double(i), 20, 10.0 + 5.0 * double(i), 30), pictures.images[i]);
  imageView(root, CGRectMake(100, 40, 80, 60), pictures.images[0]);
  return root;
}

TEST_F(RenderingPipeline, PicturesDecodedAheadDrawWhatADrawingAloneDraws) {
  // With room for everything, pictures are decoded ahead on a second thread; with a budget that holds what is
  // decoded but not the most that decoding ahead could take, the drawing decodes them alone. Both give one file.
  const Pictures ahead(6), alone(6);
  std::vector<std::uint32_t> pixels[2];
  int width = 0, height = 0;
  for (int run = 0; run < 2; ++run) {
    const Pictures& pictures = run == 0 ? ahead : alone;
    UIImage::setDecodedMemoryLimit(run == 0 ? savedLimit : UIImage::decodedMemoryInUse() + 600'000);
    const std::string path = render(gallery(pictures), 2, "gallery" + std::to_string(run) + ".png");
    pixels[run] = readWithCairo(path, &width, &height);
    ASSERT_EQ(width, 400);
    ASSERT_EQ(height, 200);
    // Picture 0's large drawing needs 160 x 120 of it; the others what they cover at scale 2.
    EXPECT_EQ(pictures.images[0]->decodedPixelSize(), CGSizeMake(160, 120)) << run;
    for (std::size_t i = 1; i < pictures.images.size(); ++i)
      EXPECT_EQ(pictures.images[i]->decodedPixelSize().height, 60) << "picture " << i << ", run " << run;
  }
  std::size_t differing = 0;
  for (std::size_t i = 0; i < pixels[0].size(); ++i)
    differing += pixels[0][i] != pixels[1][i];
  EXPECT_EQ(differing, 0u) << "picture 0's small drawing comes from its own small decoding either way";
}

TEST_F(RenderingPipeline, AShortBudgetLeavesOutTheSamePicturesAsADrawingInOrder) {
  // Four pictures drawn at their full 160 x 120 pixels, 76,800 bytes each: the budget holds the first two drawn.
  const Pictures pictures(4);
  UIImage::setDecodedMemoryLimit(UIImage::decodedMemoryInUse() + 2 * 160 * 120 * 4 + 1000);
  auto root = box(CGRectMake(0, 0, 320, 60), UIColor::whiteColor());
  addSlowBackdrop(root);
  for (std::size_t i = 0; i < 4; ++i)
    imageView(root, CGRectMake(80.0 * double(i), 0, 80, 60), pictures.images[i]);
  int width = 0, height = 0;
  const auto pixels = readWithCairo(render(root, 2, "budget.png"), &width, &height);
  ASSERT_EQ(width, 640);
  for (std::size_t i = 0; i < 4; ++i) {
    const bool kept = i < 2;
    EXPECT_EQ(pictures.images[i]->decodedPixelSize(), kept ? CGSizeMake(160, 120) : CGSizeZero) << "picture " << i;
    // The middle of the picture's slot: its colour (blue 40 x i), or the faded backdrop behind an empty slot.
    const std::uint32_t middle = pixels[std::size_t(60) * std::size_t(width) + 160 * i + 80];
    EXPECT_EQ((middle & 0xFF) == 40 * i, kept) << "picture " << i;
  }
}

} // namespace
