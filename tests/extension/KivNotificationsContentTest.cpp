// The built executable, run as the notification host runs it: a device 390 points wide at scale 1, solid-colour
// looks, and the rendered PNG read back.
#include "tests/extension/NotificationFixture.h"
#include "tests/support/ChildProcess.h"

#include "platform/foundation/values/NSData.h"
#include "platform/uikit/appearance/UIImage.h"
#include "tests/platform/uikit/appearance/TestImages.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class Host : public ::testing::Test {
protected:
  void SetUp() override {
    profile = folder.writeNotification("profile.json", R"({"screenWidth": 390, "scale": 1, "nativeScale": 1})");
    fs::create_directory(storeParent());
  }

  fs::path storeParent() const { return folder.path() / "tmp"; }

  ProcessResult run(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), KIV_EXECUTABLE);
    return runProcess(arguments, {{"CR_DEVICE_PROFILE", profile}, {"TMPDIR", storeParent().string()}});
  }

  // Two looks: red before / green after, blue before / yellow after.
  std::string twoLooks(const std::string& extra = "") const {
    folder.writeLooks({{kRed, kGreen}, {kBlue, kYellow}});
    return folder.writeNotification(
        "n.json",
        R"({"title": "Ready", "body": "Two looks", "category": "looks", )" + extra +
            R"("attachments": ["look0-before.jpg", "look0-after.jpg", "look1-before.jpg", "look1-after.jpg"]})");
  }

  Ref<UIImage> render(std::vector<std::string> arguments) const {
    const std::string png = (folder.path() / "out.png").string();
    arguments.insert(arguments.end(), {"--render", png});
    auto result = run(arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    std::ifstream in(png, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return UIImage::imageWithData(NSData::dataWithBytes(bytes.data(), bytes.size()));
  }

  NotificationFolder folder;
  std::string profile;
};

::testing::AssertionResult colourAt(const Ref<UIImage>& image, int x, int y, SampleColor expected) {
  if (!image)
    return ::testing::AssertionFailure() << "no rendering";
  std::uint32_t argb = image->pixelAt(x, y);
  int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  if (std::abs(r - expected.red) > 10 || std::abs(g - expected.green) > 10 || std::abs(b - expected.blue) > 10)
    return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << r << "," << g << "," << b
                                         << ", expected " << int(expected.red) << "," << int(expected.green) << ","
                                         << int(expected.blue);
  return ::testing::AssertionSuccess();
}

// Where the parts of a rendering 390 points wide at scale 1 lie, counted from its bottom edge: the strip is the
// last 110 points, its items start 15 points down, 16 points in and 90 points apart; the large views end 20 points
// and a heading line above the strip and are 292.5 points high.
struct Spots {
  int leftLarge, rightLarge, largeY;
  int thumbnailY;
  int ringX(int item) const { return 16 + 90 * item + 1; }
  int thumbnailX(int item) const { return 16 + 90 * item + 40; }
};
Spots spotsIn(const Ref<UIImage>& image) {
  const int height = image ? image->pixelHeight() : 0;
  return {97, 292, height - 110 - 25 - 20 - 146, height - 110 + 15 + 40};
}

} // namespace

TEST_F(Host, ShowsTheFirstLookSideBySideAndRingsItsThumbnail) {
  auto image = render({"--notification", twoLooks()});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 390);
  auto at = spotsIn(image);
  EXPECT_TRUE(colourAt(image, at.leftLarge, at.largeY, kRed));
  EXPECT_TRUE(colourAt(image, at.rightLarge, at.largeY, kGreen));
  EXPECT_TRUE(colourAt(image, at.ringX(0), at.thumbnailY, kRingBlue));
  EXPECT_TRUE(colourAt(image, at.thumbnailX(0), at.thumbnailY, kGreen));
  EXPECT_TRUE(colourAt(image, at.ringX(1), at.thumbnailY, kYellow)) << "no ring on the second thumbnail";
  EXPECT_TRUE(colourAt(image, at.thumbnailX(1), at.thumbnailY, kYellow));
}

TEST_F(Host, ATapMovesTheRingAndTheLargeViewsToThatLook) {
  for (const auto& taps :
       std::vector<std::vector<std::string>>{{"--tap", "1"}, {"--tap", "1", "--tap", "1"}, {"--tap=0", "--tap", "1"}}) {
    std::vector<std::string> arguments{"--notification", twoLooks()};
    arguments.insert(arguments.end(), taps.begin(), taps.end());
    auto image = render(arguments);
    ASSERT_TRUE(image);
    auto at = spotsIn(image);
    EXPECT_TRUE(colourAt(image, at.leftLarge, at.largeY, kBlue));
    EXPECT_TRUE(colourAt(image, at.rightLarge, at.largeY, kYellow));
    EXPECT_TRUE(colourAt(image, at.ringX(1), at.thumbnailY, kRingBlue));
    EXPECT_TRUE(colourAt(image, at.ringX(0), at.thumbnailY, kGreen)) << "the first thumbnail lost its ring";
  }
}

TEST_F(Host, AMissingAttachmentLeavesItsSlotEmptyAndTheRunGoesOn) {
  auto notification = twoLooks();
  fs::remove(folder.path() / "look0-after.jpg");
  const std::string png = (folder.path() / "out.png").string();
  auto result = run({"--notification", notification, "--render", png});
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_NE(result.errors.find("look0-after.jpg is handed on without its file"), std::string::npos) << result.errors;
  EXPECT_TRUE(fs::exists(png));
}

TEST_F(Host, RefusesWhatItCannotShowWithAMessageAndAFailingStatus) {
  twoLooks();
  struct Case {
    const char* name;
    std::string notification;
    std::vector<std::string> extra;
    const char* message;
  };
  const Case cases[] = {
      {"odd attachments",
       folder.writeNotification("odd.json",
                                R"({"attachments": ["look0-before.jpg", "look0-after.jpg", "look1-before.jpg"]})"),
       {},
       "expected an even number of items in given attachments"},
      {"missing file", (folder.path() / "absent.json").string(), {}, "absent.json"},
      {"malformed file", folder.writeNotification("bad.json", "{\"title\": "), {}, "is no valid JSON"},
      {"wrong field type", folder.writeNotification("type.json", R"({"attachments": "a.jpg"})"), {}, "\"attachments\""},
      {"tap past the last thumbnail", twoLooks(), {"--tap", "2"}, "there is no thumbnail 2"},
      {"tap without looks", folder.writeNotification("empty.json", "{}"), {"--tap", "0"}, "there is no thumbnail 0"},
      {"other category",
       folder.writeNotification("other.json", R"({"category": "invoices"})"),
       {},
       "category \"invoices\" is not the extension's (\"looks\")"},
      {"unwritable rendering",
       twoLooks(),
       {"--render", (folder.path() / "no/such/dir/out.png").string()},
       "cannot render into"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments{"--notification", c.notification};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    auto result = run(arguments);
    EXPECT_EQ(result.exitStatus, 1) << result.errors;
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    EXPECT_EQ(result.errors.find("terminate called"), std::string::npos) << result.errors;
  }
}

TEST_F(Host, ACommandLineItCannotUseGetsTheUsage) {
  auto help = run({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.output.rfind("usage: KivNotificationsContent --notification FILE.json", 0), 0u) << help.output;

  for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"--tap", "x"}, {"--frobnicate"}}) {
    auto result = run(arguments);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.errors.find("usage:"), std::string::npos) << result.errors;
  }
}

TEST_F(Host, TheAttachmentStoreIsPrivateToTheRunAndRemovedAtExit) {
  auto notification = twoLooks();
  for (const auto& extra : std::vector<std::vector<std::string>>{{}, {"--tap", "7"}}) {
    std::vector<std::string> arguments{"--notification", notification};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    run(arguments);
    EXPECT_TRUE(fs::is_empty(storeParent())) << "left behind in " << storeParent();
  }
  EXPECT_TRUE(fs::exists(folder.path() / "look0-before.jpg")) << "the sender's files stay";
}

namespace {

// A region of the reference picture of the sample: each part that a fault could blank or move on its own.
struct Region {
  const char* name;
  int x0, y0, x1, y1;
};
// The sample on a device 390 points wide at scale 1 after a tap on the third thumbnail (542 points high): title
// and body lines from 20 points down, the large views from 100 to 392, the heading above the strip, which takes
// the last 110 points with its thumbnails 15 points down, 16 points in and 90 apart.
constexpr Region kSampleRegions[] = {
    {"title", 16, 20, 190, 40},           {"body", 16, 40, 374, 80},
    {"before picture", 0, 100, 194, 392}, {"after picture", 196, 100, 390, 392},
    {"heading", 16, 410, 130, 432},       {"thumbnail 0", 16, 447, 96, 542},
    {"thumbnail 1", 106, 447, 186, 542},  {"thumbnail 2", 196, 447, 276, 542},
};

// The regions in which `image` differs from `reference` by more than antialiasing does between versions of the
// font libraries: a mean difference per channel over 0.4, or more than 0.5 % of the pixels clearly different.
std::vector<std::string> differingRegions(const Ref<UIImage>& image, const Ref<UIImage>& reference) {
  std::vector<std::string> differing;
  for (const Region& region : kSampleRegions) {
    double total = 0;
    int clearly = 0;
    for (int y = region.y0; y < region.y1; ++y)
      for (int x = region.x0; x < region.x1; ++x) {
        std::uint32_t a = image->pixelAt(x, y), b = reference->pixelAt(x, y);
        int largest = 0;
        for (int shift : {0, 8, 16, 24}) {
          const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
          total += d;
          largest = std::max(largest, d);
        }
        clearly += largest > 48 ? 1 : 0;
      }
    const double pixels = double(region.x1 - region.x0) * (region.y1 - region.y0);
    if (total / (pixels * 4) > 0.4 || clearly / pixels > 0.005)
      differing.push_back(std::string(region.name) + " (mean " + std::to_string(total / (pixels * 4)) + ", " +
                          std::to_string(clearly) + " pixels clearly)");
  }
  return differing;
}

Ref<UIImage> readPNG(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return UIImage::imageWithData(NSData::dataWithBytes(bytes.data(), bytes.size()));
}

// The picture with one region painted over in `colour` (opaque), as if that part had not been drawn.
Ref<UIImage> withRegionPainted(const Ref<UIImage>& image, const Region& region, std::uint32_t colour) {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < image->pixelHeight(); ++y)
    for (int x = 0; x < image->pixelWidth(); ++x)
      pixels.push_back(x >= region.x0 && x < region.x1 && y >= region.y0 && y < region.y1 ? colour
                                                                                          : image->pixelAt(x, y));
  return UIImage::imageWithPixels(image->pixelWidth(), image->pixelHeight(), std::move(pixels));
}

} // namespace

TEST_F(Host, RendersTheSampleLikeItsReferencePicture) {
  // The reference was rendered from examples/ on a light device 390 points wide at scale 1, in English, after a
  // tap on the third thumbnail.
  profile = folder.writeNotification(
      "reference.json",
      R"({"screenWidth": 390, "scale": 1, "nativeScale": 1, "preferredLanguages": ["en"], "interfaceStyle": "light"})");
  auto image = render({"--notification", CR_SOURCE_DIR "/examples/notification.json", "--tap", "2"});
  auto reference = readPNG(CR_SOURCE_DIR "/tests/extension/data/sample-390-tap2.png");
  ASSERT_TRUE(image && reference);
  ASSERT_EQ(image->pixelWidth(), reference->pixelWidth());
  ASSERT_EQ(image->pixelHeight(), reference->pixelHeight());
  EXPECT_EQ(differingRegions(image, reference), std::vector<std::string>{});
}

TEST_F(Host, TheReferenceComparisonSeesAMissingWordOrPicture) {
  auto reference = readPNG(CR_SOURCE_DIR "/tests/extension/data/sample-390-tap2.png");
  ASSERT_TRUE(reference);
  // Blanking the heading, the last word of the body ("after.", about 40 x 16 points) or a thumbnail must fail.
  struct Case {
    Region blanked;
    const char* region; // the one that must differ
  };
  const Case cases[] = {{{"heading", 16, 410, 130, 432}, "heading"},
                        {{"last word of the body", 318, 62, 368, 78}, "body"},
                        {{"title's last word", 130, 22, 180, 38}, "title"},
                        {{"thumbnail 1", 106, 447, 186, 542}, "thumbnail 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blanked.name);
    auto doctored = withRegionPainted(reference, c.blanked, 0xFFFFFFFFu);
    ASSERT_TRUE(doctored);
    auto differing = differingRegions(doctored, reference);
    ASSERT_EQ(differing.size(), 1u);
    EXPECT_EQ(differing[0].rfind(std::string(c.region) + " (", 0), 0u) << differing[0];
  }
}

namespace {

// How much of a region of a rendering is drawn in about `ink` (text, lines): the share of its pixels.
double inkShare(const Ref<UIImage>& image, int x0, int y0, int x1, int y1, SampleColor ink) {
  int inked = 0, all = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++all) {
      std::uint32_t p = image->pixelAt(x, y);
      int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      inked += std::abs(r - ink.red) < 80 && std::abs(g - ink.green) < 80 && std::abs(b - ink.blue) < 80 ? 1 : 0;
    }
  return all ? double(inked) / all : 0;
}

} // namespace

TEST_F(Host, TextIsReadableInLightAndDarkStyleAtEveryWidthAndScale) {
  struct Case {
    const char* style;
    int width, scale;
  };
  const Case cases[] = {{"light", 320, 1}, {"dark", 320, 3}, {"dark", 768, 2}, {"light", 1024, 1}, {"dark", 390, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.style) + " " + std::to_string(c.width) + " @" + std::to_string(c.scale));
    profile = folder.writeNotification("style.json", "{\"screenWidth\": " + std::to_string(c.width) +
                                                         ", \"scale\": " + std::to_string(c.scale) +
                                                         ", \"interfaceStyle\": \"" + c.style + "\"}");
    auto image = render({"--notification", twoLooks()});
    ASSERT_TRUE(image);
    const bool dark = std::string(c.style) == "dark";
    const SampleColor background = dark ? SampleColor{0, 0, 0} : SampleColor{255, 255, 255};
    const SampleColor ink = dark ? SampleColor{255, 255, 255} : SampleColor{0, 0, 0};
    EXPECT_TRUE(colourAt(image, 2, 2, background));
    // The title "Ready" and body "Two looks" fill the lines from 20 points down at the left margin.
    const int s = c.scale;
    EXPECT_GT(inkShare(image, 16 * s, 20 * s, 100 * s, 50 * s, ink), 0.05) << "title and body stand out";
    // The heading lies between the large views and the strip.
    const int headingBottom = image->pixelHeight() - 110 * s;
    EXPECT_GT(inkShare(image, 16 * s, headingBottom - 18 * s, 110 * s, headingBottom, ink), 0.05) << "heading";
  }
}

// Two looks whose first picture (look 0's before) is replaced by one that cannot be shown.
class HostWithABadPicture : public Host {
protected:
  // Writes `picture` as `name` in look 0's before slot, renders, and checks that only that slot is left empty: the
  // other large picture, the strip with its ring and the heading are all drawn.
  void expectOnlyItsSlotEmpty(const std::string& name, const std::vector<std::uint8_t>& picture) {
    twoLooks();
    std::ofstream(folder.path() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
    auto notification =
        folder.writeNotification("bad.json", R"({"title": "Ready", "category": "looks", "attachments": [")" + name +
                                                 R"(", "look0-after.jpg", "look1-before.jpg", "look1-after.jpg"]})");
    auto image = render({"--notification", notification});
    ASSERT_TRUE(image);
    auto at = spotsIn(image);
    EXPECT_TRUE(colourAt(image, at.leftLarge, at.largeY, {255, 255, 255})) << "its own slot is empty";
    EXPECT_TRUE(colourAt(image, at.rightLarge, at.largeY, kGreen));
    EXPECT_TRUE(colourAt(image, at.thumbnailX(0), at.thumbnailY, kGreen)) << "the strip is drawn";
    EXPECT_TRUE(colourAt(image, at.thumbnailX(1), at.thumbnailY, kYellow));
    EXPECT_TRUE(colourAt(image, at.ringX(0), at.thumbnailY, kRingBlue));
    const int headingBottom = image->pixelHeight() - 110;
    EXPECT_GT(inkShare(image, 16, headingBottom - 18, 110, headingBottom, {0, 0, 0}), 0.05) << "the heading is drawn";
  }
};

TEST_F(HostWithABadPicture, WiderThanTheDrawingLibraryTakes) {
  // 40000 x 2 grey pixels: 319 bytes, under the pixel cap, but beyond the 32767 pixels a side that cairo draws.
  const std::uint32_t width = 40000;
  expectOnlyItsSlotEmpty("wide.png",
                         testimages::pngFromScanlines(width, 2, 8, 0, std::vector<std::uint8_t>(2 * (1 + width), 0)));
}

TEST_F(HostWithABadPicture, DamagedBehindItsHeader) {
  // Look 0's before picture ends a few bytes into its scan: its header is whole, so the damage shows only when the
  // picture is drawn.
  folder.writeLooks({{kRed, kGreen}, {kBlue, kYellow}});
  std::ifstream in(folder.path() / "look0-before.jpg", std::ios::binary);
  std::vector<std::uint8_t> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t end = 0;
  for (std::size_t i = 2; i + 3 < jpeg.size() && !end; ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
      end = i + 2 + (std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]) + 8;
  ASSERT_GT(end, 0u);
  jpeg.resize(end);
  expectOnlyItsSlotEmpty("damaged.jpg", jpeg);
}

TEST_F(Host, OutsideInputEndsQuicklyWithItsReason) {
  auto notification = twoLooks();
  ASSERT_EQ(::mkfifo((folder.path() / "fifo.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((folder.path() / "fifo.jpg").c_str(), 0600), 0);
  fs::create_directory(folder.path() / "folder.json");
  std::string large(2 << 20, ' ');
  large.front() = '{';
  large.back() = '}';
  auto tooLong = folder.writeNotification("large.json", large);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"a FIFO as the notification",
       {"--notification", (folder.path() / "fifo.json").string()},
       1,
       "fifo.json: is not a regular file"},
      {"/dev/zero as the notification", {"--notification", "/dev/zero"}, 1, "/dev/zero: is not a regular file"},
      {"a directory as the notification",
       {"--notification", (folder.path() / "folder.json").string()},
       1,
       "folder.json: is a directory"},
      {"a notification over 1 MB", {"--notification", tooLong}, 1, "is larger than the limit of 1 MB"},
      {"a notification over a lower limit",
       {"--notification", notification, "--notification-limit", "100"},
       1,
       "is larger than the limit of 100 bytes"},
      {"a FIFO and /dev/zero as attachments",
       {"--notification", folder.writeNotification("devices.json", R"({"attachments": ["fifo.jpg", "/dev/zero"]})")},
       0,
       "fifo.jpg is handed on without its file: not a regular file"},
      {"an attachment over the limit",
       {"--notification", notification, "--attachment-limit", "100"},
       0,
       "look0-before.jpg is handed on without its file: larger than the attachment limit of 100 bytes"},
      // Pictures are decoded when drawn: the budget is met at the rendering.
      {"pictures past the memory budget",
       {"--notification", notification, "--image-memory", "30K", "--render", (folder.path() / "budget.png").string()},
       0,
       "is left out"},
      {"a render into a missing folder",
       {"--notification", notification, "--render", (folder.path() / "no/such/out.png").string()},
       1,
       "the folder "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run(c.arguments);
    EXPECT_EQ(result.exitStatus, c.status) << result.errors;
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
  }
  auto missingFolder = run({"--notification", notification, "--render", (folder.path() / "no/such/out.png").string()});
  EXPECT_NE(missingFolder.errors.find((folder.path() / "no/such").string() + " does not exist"), std::string::npos)
      << missingFolder.errors;
}

TEST_F(Host, ATapOnAThumbnailOutsideTheStripScrollsToItAndRingsIt) {
  std::vector<std::pair<SampleColor, SampleColor>> looks(8, {kRed, kGreen});
  looks[7] = {kBlue, kYellow};
  folder.writeLooks(looks);
  std::string list;
  for (int k = 0; k < 8; ++k)
    list += std::string(k ? ", " : "") + "\"look" + std::to_string(k) + "-before.jpg\", \"look" + std::to_string(k) +
            "-after.jpg\"";
  auto notification = folder.writeNotification("eight.json", "{\"attachments\": [" + list + "]}");
  auto image = render({"--notification", notification, "--tap", "7"});
  ASSERT_TRUE(image);
  auto at = spotsIn(image);
  EXPECT_TRUE(colourAt(image, at.leftLarge, at.largeY, kBlue));
  // The strip's content is 16 + 8 x 80 + 7 x 10 = 726 points wide; scrolled to its end, the eighth thumbnail
  // ends at the strip's right edge.
  const int eighth = 390 - 80;
  EXPECT_TRUE(colourAt(image, eighth + 1, at.thumbnailY, kRingBlue)) << "the eighth thumbnail is ringed";
  EXPECT_TRUE(colourAt(image, eighth + 40, at.thumbnailY, kYellow));
}

namespace {

// Runs the host with its standard error in a pipe that is read only as far as `until`, so that the host, which
// has more to say, is still running when `signal` is sent; then returns how it ended.
struct SignalledRun {
  bool sawStore = false;
  mode_t storeMode = 0;
  int termSignal = 0;
};

SignalledRun runAndSignal(const std::vector<std::string>& arguments, const std::string& storeParent,
                          const std::string& profile, int signal, const std::string& until) {
  SignalledRun outcome;
  ChildProcess host(arguments, {{"TMPDIR", storeParent}, {"CR_DEVICE_PROFILE", profile}}, ChildProcess::Watch::Errors);
  host.readUntil(until);
  for (const auto& entry : fs::directory_iterator(storeParent)) {
    struct stat info;
    if (::stat(entry.path().c_str(), &info) == 0) {
      outcome.sawStore = true;
      outcome.storeMode = info.st_mode & 07777;
    }
  }
  host.signal(signal);
  outcome.termSignal = host.wait().termSignal;
  return outcome;
}

} // namespace

TEST_F(Host, TheAttachmentStoreIsRemovedWhenASignalEndsTheRun) {
  twoLooks();
  // One attachment that is copied, then far more missing ones than a pipe holds messages about: the host is still
  // reporting them when the signal comes.
  std::string list = R"("look0-before.jpg")";
  for (int i = 0; i < 2001; ++i)
    list += ", \"missing-attachment-with-a-rather-long-name-so-that-the-messages-fill-the-pipe-" + std::to_string(i) +
            ".jpg\"";
  auto notification = folder.writeNotification("many.json", "{\"attachments\": [" + list + "]}");
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    auto outcome = runAndSignal({KIV_EXECUTABLE, "--notification", notification}, storeParent().string(), profile,
                                signal, "is handed on without its file");
    EXPECT_TRUE(outcome.sawStore) << "the store existed while the host ran";
    EXPECT_EQ(outcome.storeMode, 0700u) << "and was private";
    EXPECT_EQ(outcome.termSignal, signal) << "the host still ends by the signal";
    EXPECT_TRUE(fs::is_empty(storeParent())) << "left behind in " << storeParent();
  }
}
