/*
 * Renders small view trees to PNG files through renderViewToPNG, reads each file back with cairo
 * and checks chosen pixels against expected colours, so every check goes through the written file.
 * Png turns the file's premultiplied pixels back into straight RGBA, and expectNear compares them
 * channel by channel with a tolerance that absorbs antialiasing and rounding. The fixture writes
 * every rendering to one file in a temporary folder; Png loads the whole image when it is built,
 * so a later render into the same file does not change an earlier Png. Other tests cover images
 * decoded when drawn, text measurement and fonts, animation timing, write failures, the main
 * screen and lazily loaded controller views.
 */
#include "platform/uikit/rendering/ViewRenderer.h"
#include "platform/foundation/device/SimulatedDevice.h"
#include "platform/uikit/appearance/UIScreen.h"
#include "platform/uikit/appearance/internal/TextLayout.h"
#include "platform/uikit/views/UIImageView.h"
#include "platform/uikit/views/UILabel.h"
#include "platform/uikit/views/UIViewController.h"
#include "tests/platform/uikit/appearance/TestImages.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

// Straight, not premultiplied, components in 0...255; the defaulted equality and the stream
// operator below let gtest print both colours when a check fails.
struct RGBA {
  int r, g, b, a;
  bool operator==(const RGBA&) const = default;
};
std::ostream& operator<<(std::ostream& os, const RGBA& c) {
  return os << "rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// A PNG read back with cairo: premultiplied ARGB words turned into straight 0...255 components.
class Png {
public:
  explicit Png(const std::string& path) : surface_(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Png() { cairo_surface_destroy(surface_); }
  bool ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  // cairo's ARGB32 keeps each pixel as one 32-bit word with alpha in the top byte and the colour
  // premultiplied by it. Rows lie stride bytes apart, which may be more than width times four, so
  // the row is found from the stride. x and y are not checked and must lie inside the image.
  RGBA at(int x, int y) const {
    const unsigned char* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
    int a = static_cast<int>(p >> 24);
    // Divides the alpha back out, rounding to nearest: a blue stored at alpha 128 with channel
    // value 128 gives (128 * 255 + 64) / 128 = 255. A fully transparent pixel has no colour to
    // recover and reads as 0, 0, 0, 0.
    auto un = [a](std::uint32_t c) { return a ? static_cast<int>((c * 255 + a / 2) / a) : 0; };
    return {un((p >> 16) & 255), un((p >> 8) & 255), un(p & 255), a};
  }

private:
  cairo_surface_t* surface_;
};

// Each channel is checked on its own with non-fatal expectations, so one bad pixel reports every
// channel that is off, each tagged with the probe's name.
void expectNear(const RGBA& actual, const RGBA& expected, int tolerance, const char* where) {
  EXPECT_LE(std::abs(actual.r - expected.r), tolerance) << where << ": " << actual << " vs " << expected;
  EXPECT_LE(std::abs(actual.g - expected.g), tolerance) << where << ": " << actual << " vs " << expected;
  EXPECT_LE(std::abs(actual.b - expected.b), tolerance) << where << ": " << actual << " vs " << expected;
  EXPECT_LE(std::abs(actual.a - expected.a), tolerance) << where << ": " << actual << " vs " << expected;
}

class ViewRendererTest : public testing::Test {
protected:
  // Every call writes the same out.png. A failed render is reported here, but the path is still
  // returned, and the Png built from it then fails ok().
  std::string render(const Ref<UIView>& view, double scale) {
    std::string path = (dir / "out.png").string();
    Ref<Error> error;
    EXPECT_TRUE(renderViewToPNG(view, path, scale, &error)) << describe(error);
    return path;
  }
  // A null colour leaves the view without a background; the translucent test relies on this for
  // fully transparent pixels.
  static Ref<UIView> box(CGRect frame, Ref<UIColor> color) {
    auto v = UIView::create<UIView>(frame);
    v->setBackgroundColor(std::move(color));
    return v;
  }

  TemporaryFolder dir{"uikit-render"};
};

TEST_F(ViewRendererTest, BackgroundsAlphaCornersBordersAndClippingAtScale) {
  auto root = box(CGRectMake(0, 0, 100, 100), UIColor::whiteColor());
  root->addSubview(box(CGRectMake(10, 10, 30, 30), UIColor::redColor()));
  auto faded = box(CGRectMake(60, 10, 30, 30), UIColor::blueColor());
  faded->setAlpha(0.5);
  root->addSubview(faded);

  auto rounded = box(CGRectMake(10, 50, 40, 40), UIColor::greenColor());
  rounded->layer()->setCornerRadius(18);
  rounded->layer()->setBorderWidth(3);
  rounded->layer()->setBorderColor(UIColor::colorWithRed(0, 181 / 255.0, 1, 1)->CGColor());
  root->addSubview(rounded);

  auto clipper = box(CGRectMake(60, 50, 30, 30), UIColor::blackColor());
  clipper->setClipsToBounds(true);
  clipper->addSubview(box(CGRectMake(10, 10, 40, 40), UIColor::redColor())); // sticks out right and below
  root->addSubview(clipper);
  auto hidden = box(CGRectMake(0, 95, 100, 5), UIColor::redColor());
  hidden->setHidden(true);
  root->addSubview(hidden);

  // At scale 2 the 100-point root becomes 200 x 200 pixels, and each probe below is a point
  // doubled: (25, 25) reads pixel (50, 50) inside the red square.
  Png png(render(root, 2));
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png.width(), 200);
  EXPECT_EQ(png.height(), 200);
  struct Probe {
    const char* where;
    double x, y; // points
    RGBA colour;
  };
  // Expected values traced: blue at alpha 0.5 over white gives 255 / 2 = 127.5 in red and green,
  // within 2 of 127. (11, 51) is one point inside the green square's corner, outside its 18-point
  // arc. (11, 70) is one point into the 3-point border. (85, 75) lies inside both the clipper and
  // its oversized child, but (95, 85) lies only inside the child, so clipping must hide it. The
  // hidden strip covers y 95 to 100.
  for (Probe p : {Probe{"white root", 5, 5, {255, 255, 255, 255}}, Probe{"red square", 25, 25, {255, 0, 0, 255}},
                  Probe{"half-transparent blue over white", 75, 25, {127, 127, 255, 255}},
                  Probe{"rounded corner shows the root", 11, 51, {255, 255, 255, 255}},
                  Probe{"border inside the left edge", 11, 70, {0, 181, 255, 255}},
                  Probe{"green inside the border", 30, 70, {0, 255, 0, 255}},
                  Probe{"clipped child inside", 85, 75, {255, 0, 0, 255}},
                  Probe{"clipped child outside", 95, 85, {255, 255, 255, 255}},
                  Probe{"hidden view", 50, 97, {255, 255, 255, 255}}})
    expectNear(png.at(static_cast<int>(p.x * 2), static_cast<int>(p.y * 2)), p.colour, 2, p.where);
}

TEST_F(ViewRendererTest, AspectFilledImagesAreCentredAndClipped) {
  // A 4 x 2 image: left half red, right half blue, in a 20 x 20 view: scaled to 40 x 20 and centred, so only the
  // middle of the image shows; without clipping it spills 10 points to each side.
  std::vector<std::uint32_t> pixels = {0xffff0000u, 0xffff0000u, 0xff0000ffu, 0xff0000ffu,
                                       0xffff0000u, 0xffff0000u, 0xff0000ffu, 0xff0000ffu};
  auto image = UIImage::imageWithPixels(4, 2, pixels);
  auto root = box(CGRectMake(0, 0, 60, 60), UIColor::whiteColor());
  auto clipped = UIView::create<UIImageView>(CGRectMake(20, 0, 20, 20));
  clipped->setContentMode(UIViewContentModeScaleAspectFill);
  clipped->setClipsToBounds(true);
  clipped->setImage(image);
  auto spilling = UIView::create<UIImageView>(CGRectMake(20, 30, 20, 20));
  spilling->setContentMode(UIViewContentModeScaleAspectFill);
  spilling->setImage(image);
  root->addSubview(clipped);
  root->addSubview(spilling);

  // The aspect fill scale is max(20 / 4, 20 / 2) = 10, so the image is 40 x 20 and starts 10
  // points left of each view, at x 10. Red then covers x 10 to 30 and blue covers 30 to 50. The
  // clipped view keeps only 20 to 40, so x 15 is white, while the unclipped one shows red at 12
  // and blue at 47.
  Png png(render(root, 1));
  ASSERT_TRUE(png.ok());
  expectNear(png.at(22, 10), {255, 0, 0, 255}, 2, "left part of the clipped view");
  expectNear(png.at(37, 10), {0, 0, 255, 255}, 2, "right part of the clipped view");
  expectNear(png.at(15, 10), {255, 255, 255, 255}, 0, "clipped away");
  expectNear(png.at(12, 40), {255, 0, 0, 255}, 2, "spilling out on the left");
  expectNear(png.at(47, 40), {0, 0, 255, 255}, 2, "spilling out on the right");
}

TEST_F(ViewRendererTest, PicturesDecodedWhenDrawnAreDecodedAtTheDrawnSizeOnlyIfDrawn) {
  // 400 x 300, left half red, right half blue: shown in a 40 x 30 point view at scale 2, it needs 80 x 60 pixels.
  std::vector<std::uint8_t> rgba(400 * 300 * 4);
  // Each step of four bytes is one RGBA pixel. Its column is the pixel index modulo 400, so
  // columns below 200 are red and the rest blue; green stays at the vector's zero.
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const bool left = (i / 4) % 400 < 200;
    rgba[i] = left ? 255 : 0;
    rgba[i + 2] = left ? 0 : 255;
    rgba[i + 3] = 255;
  }
  auto data = NSData::dataWithBytes(testimages::png(400, 300, rgba));
  auto shown = UIImage::imageWithDataDecodedWhenDrawn(data);
  auto hidden = UIImage::imageWithDataDecodedWhenDrawn(data);
  auto jpeg = testimages::jpeg(64, 48, 0, 200, 0);
  // Cut a few bytes into the scan: the header is whole, the pixels are not.
  for (std::size_t i = 2; i + 3 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
      // 0xFF 0xDA is the JPEG start-of-scan marker, followed by a two-byte big-endian segment
      // length that counts itself. Keeping the marker, that segment and 8 more bytes leaves the
      // header whole but keeps only the first few bytes of compressed data.
      jpeg.resize(i + 2 + (std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]) + 8);
      break;
    }
  auto damaged = UIImage::imageWithDataDecodedWhenDrawn(NSData::dataWithBytes(jpeg));
  ASSERT_TRUE(shown && hidden && damaged);

  auto root = box(CGRectMake(0, 0, 100, 40), UIColor::whiteColor());
  auto imageView = [&](CGRect frame, const Ref<UIImage>& image) {
    auto view = UIView::create<UIImageView>(frame);
    view->setContentMode(UIViewContentModeScaleAspectFill);
    view->setClipsToBounds(true);
    view->setImage(image);
    root->addSubview(view);
    return view;
  };
  imageView(CGRectMake(0, 0, 40, 30), shown);
  // The hidden and damaged views share the slot at x 50. The hidden view is never drawn, so its
  // image must stay undecoded, and the damaged one must leave the slot showing the root's white.
  imageView(CGRectMake(50, 0, 40, 30), hidden)->setHidden(true);
  imageView(CGRectMake(50, 0, 40, 30), damaged);

  Png png(render(root, 2));
  ASSERT_TRUE(png.ok());
  // The picture is decoded straight to the drawn size: 40 x 30 points at scale 2 is 80 x 60
  // pixels, not the file's 400 x 300.
  EXPECT_EQ(shown->decodedPixelSize(), CGSizeMake(80, 60));
  EXPECT_EQ(hidden->decodedPixelSize(), CGSizeZero) << "never drawn, never decoded";
  EXPECT_EQ(damaged->decodedPixelSize(), CGSizeZero);
  expectNear(png.at(10, 30), {255, 0, 0, 255}, 2, "left half of the picture");
  expectNear(png.at(70, 30), {0, 0, 255, 255}, 2, "right half of the picture");
  // Pixel 140 is point 70, inside the shared slot.
  expectNear(png.at(140, 30), {255, 255, 255, 255}, 0, "the damaged picture's slot is empty");
}

TEST_F(ViewRendererTest, TranslucentRenderingsKeepTheirAlphaAndOpaqueOnesAreWrittenAsRGB) {
  // The PNG's colour type, byte 25 of the file: 2 for RGB, 6 for RGBA.
  auto colourType = [](const std::string& path) {
    // A PNG begins with an 8-byte signature. The IHDR chunk's 4-byte length and 4-byte type
    // follow, then its 4-byte width and height, the bit depth at byte 24 and the colour type at
    // byte 25. A missing or short file yields -1, so the check fails instead of reading zeros.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    unsigned char header[26] = {};
    const bool read = file && std::fread(header, 1, sizeof header, file) == sizeof header;
    if (file)
      std::fclose(file);
    return read ? int(header[25]) : -1;
  };

  // The root has no background, so pixels that no subview covers stay fully transparent and the
  // writer must keep an alpha channel.
  auto translucent = box(CGRectMake(0, 0, 40, 20), nullptr);
  translucent->addSubview(box(CGRectMake(0, 0, 10, 20), UIColor::redColor()));
  auto faded = box(CGRectMake(20, 0, 10, 20), UIColor::blueColor());
  faded->setAlpha(0.5);
  translucent->addSubview(faded);
  const std::string path = render(translucent, 1);
  EXPECT_EQ(colourType(path), 6);
  Png png(path);
  ASSERT_TRUE(png.ok());
  expectNear(png.at(5, 10), {255, 0, 0, 255}, 0, "opaque red");
  // Alpha 0.5 is stored as 128 (127.5 rounded). Png's unpremultiply then recovers full blue, which
  // shows the colour was written straight.
  expectNear(png.at(25, 10), {0, 0, 255, 128}, 1, "half-transparent blue, not premultiplied");
  expectNear(png.at(15, 10), {0, 0, 0, 0}, 0, "nothing drawn");

  // An opaque white root leaves no transparent pixel, so the writer can drop alpha.
  auto opaque = box(CGRectMake(0, 0, 400, 400), UIColor::whiteColor());
  opaque->addSubview(box(CGRectMake(100, 100, 10, 10), UIColor::greenColor()));
  const std::string opaquePath = render(opaque, 1);
  EXPECT_EQ(colourType(opaquePath), 2);
  // Raw 400 x 400 RGB is 480000 bytes, so a mostly white file under 20000 bytes shows the data was
  // compressed.
  EXPECT_LT(std::filesystem::file_size(opaquePath), 20'000u) << "compressed";
  Png opaquePng(opaquePath);
  ASSERT_TRUE(opaquePng.ok());
  expectNear(opaquePng.at(105, 105), {0, 255, 0, 255}, 0, "green");
  expectNear(opaquePng.at(399, 399), {255, 255, 255, 255}, 0, "white");
}

TEST_F(ViewRendererTest, LabelsDrawTextInsideTheirFrame) {
  auto root = box(CGRectMake(0, 0, 200, 60), UIColor::whiteColor());
  auto label = UIView::create<UILabel>(CGRectMake(10, 10, 180, 40));
  label->setFont(UIFont::systemFontOfSize(18, UIFontWeightSemibold));
  label->setText("More Looks");
  root->addSubview(label);
  Png png(render(root, 3));
  ASSERT_TRUE(png.ok());
  int inside = 0, outside = 0;
  for (int y = 0; y < png.height(); ++y)
    for (int x = 0; x < png.width(); ++x) {
      bool dark = png.at(x, y).r < 128;
      // The label frame at scale 3: 10 to 190 points across becomes pixels 30 to 570, and 10 to 50
      // down becomes 30 to 150. Any dark pixel outside it means text was drawn beyond the frame.
      bool inFrame = x >= 30 && x < 570 && y >= 30 && y < 150;
      (inFrame ? inside : outside) += dark ? 1 : 0;
    }
  EXPECT_GT(inside, 200) << "glyphs were drawn";
  EXPECT_EQ(outside, 0);
}

TEST_F(ViewRendererTest, PresentationValuesAreDrawnDuringAnimations) {
  AnimationClock& clock = AnimationClock::shared();
  // Stops the shared clock and moves it on, so time changes only through the advances below and t0
  // is a fixed start.
  MonotonicClock::stop();
  MonotonicClock::advance(std::chrono::seconds(10));
  double t0 = clock.now();
  auto root = box(CGRectMake(0, 0, 40, 40), UIColor::whiteColor());
  auto ring = UIView::create<UIView>(CGRectMake(0, 0, 40, 40));
  ring->layer()->setBorderColor(UIColor::blackColor()->CGColor());
  root->addSubview(ring);
  // The model border becomes 8 at once; what gets drawn is the presentation value, which grows
  // linearly from 0 over half a second.
  UIView::animateWithDuration(0.5, 0, UIViewAnimationOptionCurveLinear, [&] { ring->layer()->setBorderWidth(8); });

  Png start(render(root, 1));
  // Pixel 2 would lie inside any border at least 3 points wide.
  expectNear(start.at(2, 20), {255, 255, 255, 255}, 0, "no border yet");
  MonotonicClock::advanceTo(clock.timePointAt(t0 + 0.25));
  Png half(render(root, 1));
  // A quarter second into a linear half-second animation the border is 8 * 0.5 = 4 points, which
  // covers pixel 2 but not pixel 6.
  expectNear(half.at(2, 20), {0, 0, 0, 255}, 0, "4 points of border");
  expectNear(half.at(6, 20), {255, 255, 255, 255}, 0, "not yet 8");
  MonotonicClock::advanceTo(clock.timePointAt(t0 + 0.5));
  Png end(render(root, 1));
  expectNear(end.at(6, 20), {0, 0, 0, 255}, 0, "the full border");
}

TEST_F(ViewRendererTest, FailuresAreReportedAsErrors) {
  auto view = box(CGRectMake(0, 0, 10, 10), UIColor::redColor());
  Ref<Error> error;
  // The folder "missing" is never created, so the write cannot succeed. The error must carry the
  // Cocoa domain and the file-write code.
  EXPECT_FALSE(renderViewToPNG(view, (dir / "missing" / "out.png").string(), 1, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
  EXPECT_EQ(error->code(), NSFileWriteUnknownError);
  error.reset();
  // A view made without a frame has no size to render.
  EXPECT_FALSE(renderViewToPNG(UIView::create<UIView>(), (dir / "empty.png").string(), 1, &error));
  EXPECT_TRUE(error);
  // 1e6 points at scale 3 would be 3e6 pixels on each side; the call must fail, and a null error
  // pointer is accepted.
  EXPECT_FALSE(renderViewToPNG(box(CGRectMake(0, 0, 1e6, 1e6), nullptr), (dir / "huge.png").string(), 3, nullptr));

  // renderViewToImage renders in memory: the 10-point view at scale 2 gives 20 pixels across, read
  // back as packed words.
  auto image = renderViewToImage(view, 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 20);
  EXPECT_EQ(image->pixelAt(5, 5), 0xffff0000u);
}

TEST(UIScreenAndControllers, ScreenComesFromTheDeviceAndViewsLoadOnFirstAccess) {
  auto screen = UIScreen::mainScreen();
  // mainScreen returns one shared object whose geometry comes from the simulated device; its
  // native bounds are the point size times the native scale.
  EXPECT_EQ(screen, UIScreen::mainScreen());
  const SimulatedDevice& device = SimulatedDevice::current();
  EXPECT_EQ(screen->bounds(), CGRectMake(0, 0, device.screenWidth, device.screenHeight));
  EXPECT_EQ(screen->scale(), device.scale);
  EXPECT_EQ(screen->nativeScale(), device.nativeScale);
  EXPECT_EQ(screen->nativeBounds().size.width, device.screenWidth * device.nativeScale);

  // Counts loadView and viewDidLoad calls and records the view seen inside viewDidLoad, to check
  // that view() loads once and in that order.
  struct Controller : UIViewController {
    int loads = 0, didLoads = 0;
    Ref<UIView> seenInDidLoad;
    void loadView() override {
      ++loads;
      setView(UIView::create<UIView>(CGRectMake(0, 0, 100, 100)));
    }
    void viewDidLoad() override {
      UIViewController::viewDidLoad();
      ++didLoads;
      seenInDidLoad = view();
    }
  };
  auto controller = std::make_shared<Controller>();
  EXPECT_FALSE(controller->isViewLoaded());
  // The first view() call runs loadView and then viewDidLoad, and the view recorded there must be
  // the one returned.
  const Ref<UIView>& view = controller->view();
  EXPECT_EQ(view->frame(), CGRectMake(0, 0, 100, 100));
  EXPECT_EQ(controller->seenInDidLoad, view);
  // A second call returns the loaded view without loading again, so both counters stay at 1.
  controller->view();
  EXPECT_EQ(controller->loads, 1);
  EXPECT_EQ(controller->didLoads, 1);
  // A controller that does not override loadView gets a view the size of the screen.
  EXPECT_EQ(std::make_shared<UIViewController>()->view()->frame(), screen->bounds());
}

} // namespace

// Declared outside the anonymous namespace but on the same fixture. It renders the same label on a
// system background under a light and a dark style override.
TEST_F(ViewRendererTest, LabelsAndBackgroundsFollowTheViewsInterfaceStyle) {
  struct Case {
    UIUserInterfaceStyle style;
    bool darkBackground;
  };
  for (const Case& c : {Case{UIUserInterfaceStyleLight, false}, Case{UIUserInterfaceStyleDark, true}}) {
    SCOPED_TRACE(c.darkBackground ? "dark" : "light");
    // The background colour resolves by the style of the view it is drawn in, so one colour gives
    // white in light mode and black in dark mode.
    auto root = box(CGRectMake(0, 0, 200, 60), UIColor::systemBackgroundColor());
    root->setOverrideUserInterfaceStyle(c.style);
    auto label = UIView::create<UILabel>(CGRectMake(10, 10, 180, 40)); // the default text colour
    label->setFont(UIFont::systemFontOfSize(18, UIFontWeightSemibold));
    label->setText("More Looks");
    root->addSubview(label);
    EXPECT_EQ(label->traitCollection()->userInterfaceStyle(), c.style) << "inherited from the superview";
    Png png(render(root, 2));
    ASSERT_TRUE(png.ok());
    // The ink is the opposite of the background: 255 on black and 0 on white. Pixels whose red is
    // within 64 of it count as text.
    const int background = c.darkBackground ? 0 : 255, ink = 255 - background;
    EXPECT_EQ(png.at(1, 1).r, background);
    int inked = 0;
    for (int y = 0; y < png.height(); ++y)
      for (int x = 0; x < png.width(); ++x)
        inked += std::abs(png.at(x, y).r - ink) < 64 ? 1 : 0;
    EXPECT_GT(inked, 100) << "the text stands out from the background";
  }
}

TEST_F(ViewRendererTest, AFailedWriteNamesItsCauseAndLeavesNothingBehind) {
  auto view = box(CGRectMake(0, 0, 10, 10), UIColor::redColor());
  // Returns the error's localized description, or an empty string when no error or no string came
  // back. A missing message then fails the find below instead of crashing.
  auto messageFor = [&](const std::string& path) {
    Ref<Error> error;
    EXPECT_FALSE(renderViewToPNG(view, path, 1, &error)) << path;
    auto text = error ? as<NSString>(error->userInfo()->objectForKey(NSLocalizedDescriptionKey)) : nullptr;
    return text ? text->string() : std::string();
  };
  EXPECT_NE(messageFor((dir / "missing/out.png").string())
                .find("the folder " + (dir / "missing").string() + " does not exist"),
            std::string::npos);
  // Writing over the folder itself must fail with a message that names it as a directory.
  EXPECT_NE(messageFor(dir.string()).find(dir.string() + " is a directory"), std::string::npos);
  // /dev/full can be opened but fails every write for lack of space. Where it exists, the message
  // must carry that system error, and the device must remain a character device, not be replaced
  // by a file.
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_NE(messageFor("/dev/full").find("No space left on device"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full")) << "a device is written, never replaced";
  }
  // After the failures above the folder must be empty: no partial output and no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 0)
      << "no temporary file is left";

  // An existing picture is replaced whole, and a link keeps pointing at the new one.
  std::filesystem::path picture = dir / "picture.png", link = dir / "link.png";
  std::FILE* old = std::fopen(picture.c_str(), "w");
  std::fputs("old contents", old);
  std::fclose(old);
  // The link points at a file that is not a PNG. Writing through the link must replace the
  // target's contents and leave the link itself a symlink.
  std::filesystem::create_symlink(picture, link);
  Ref<Error> error;
  ASSERT_TRUE(renderViewToPNG(view, link.string(), 1, &error)) << describe(error);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  // Reading the target, not the link, proves the new PNG landed in the file the link names.
  Png png(picture.string());
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png.width(), 10);
}

TEST_F(ViewRendererTest, EveryScriptAndEmojiHasAFont) {
  const Ref<UIFont> font = UIFont::systemFontOfSize(17);
  // Holds the font, a line limit of 0 and a width of 300, in the same order measureText is given
  // them below.
  const detail::TextStyle style{font.get(), 0, 300};
  // Latin, Greek, Arabic, Hebrew, Japanese, Chinese, Korean, Cyrillic and colour emoji: no box.
  EXPECT_EQ(detail::unknownGlyphCount("Looks Ελληνικά العربية עברית 日本語の写真 中文照片 한국어 사진 Текст "
                                      "😀🎨👍🏽",
                                      style),
            0);
  // The count does see a character that no font has (a private-use code point of plane 16).
  EXPECT_EQ(detail::unknownGlyphCount("a\U0010FFFDb", style), 1);

  // The emoji is drawn in colour, not as a black outline.
  auto root = box(CGRectMake(0, 0, 60, 40), UIColor::whiteColor());
  auto label = UIView::create<UILabel>(CGRectMake(5, 5, 50, 30));
  label->setFont(UIFont::systemFontOfSize(24));
  label->setText("😀");
  root->addSubview(label);
  Png png(render(root, 1));
  ASSERT_TRUE(png.ok());
  int colourful = 0;
  for (int y = 0; y < png.height(); ++y)
    for (int x = 0; x < png.width(); ++x) {
      RGBA c = png.at(x, y);
      // Counts pixels with high red, middling green and low blue; a black outline glyph would give
      // none.
      colourful += c.r > 180 && c.g > 120 && c.b < 90 ? 1 : 0; // the face's yellow
    }
  EXPECT_GT(colourful, 50);
}

TEST_F(ViewRendererTest, LongTextGetsTheSameLinesAsOneLayoutWouldGive) {
  // Long enough to be laid out in blocks: words, one overlong word broken between characters, mixed scripts and a
  // paragraph break, so that block ends fall inside words and lines.
  std::string text;
  // Sixty repetitions of a mixed-script phrase, then a 700-character word that must be broken
  // between letters, then a paragraph break.
  for (int i = 0; i < 60; ++i)
    text += "Looks " + std::to_string(i) + " Ελληνικά 日本語の写真 ";
  text += std::string(700, 'w') + "\nend of the text";
  const Ref<UIFont> font = UIFont::systemFontOfSize(16);
  // The same text in one pango layout, as short texts are laid out.
  auto oneLayout = [&](const std::string& text, double width, int lines) {
    // Hinting is turned off and glyph positions are left unrounded, so the extents are fractional.
    // Measured and expected sizes then agree within 0.01 only if measureText lays out the text the
    // same way.
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, font->familyName().c_str());
    pango_font_description_set_weight(description, static_cast<PangoWeight>(font->cssWeight()));
    pango_font_description_set_absolute_size(description, font->pointSize() * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    // The description can be freed here because the layout keeps its own copy.
    pango_font_description_free(description);
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (lines > 0) {
      // In pango, a negative height is a line count per paragraph; with ellipsizing at the end, it
      // caps the layout at that many lines.
      pango_layout_set_height(layout, -lines);
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    g_object_unref(context);
    return CGSizeMake(double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE);
  };
  // Two widths, each with no limit and with a three-line limit, give four cases. Each is compared
  // in height, which checks for the same line breaks, and in width.
  for (double width : {120.0, 300.0})
    for (int lines : {0, 3}) {
      SCOPED_TRACE(std::to_string(width) + " wide, lines " + std::to_string(lines));
      CGSize measured = detail::measureText(text, {font.get(), lines, width});
      // A label's line limit counts all lines, where pango's counts per paragraph: with a limit the first
      // paragraph, longer than three lines, gives the expected lines.
      CGSize expected = oneLayout(lines ? text.substr(0, text.find('\n')) : text, width, lines);
      EXPECT_NEAR(measured.height, expected.height, 0.01) << "the same lines";
      EXPECT_NEAR(measured.width, expected.width, 0.01);
    }
}
