// The built executable, run as the notification host runs it: a device 390 points wide at scale 1, solid-colour
// looks, and the rendered PNG read back.
#include "tests/extension/NotificationFixture.h"
#include "tests/extension/Subprocess.h"

#include "platform/foundation/NSData.h"
#include "platform/uikit/UIImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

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

TEST_F(Host, RendersTheSampleLikeItsReferencePicture) {
  // The reference was rendered from examples/ on a light device 390 points wide at scale 1, in English, after a
  // tap on the third thumbnail. Text antialiasing may differ a little between font library versions.
  profile = folder.writeNotification(
      "reference.json",
      R"({"screenWidth": 390, "scale": 1, "nativeScale": 1, "preferredLanguages": ["en"], "interfaceStyle": "light"})");
  auto image = render({"--notification", CR_SOURCE_DIR "/examples/notification.json", "--tap", "2"});
  std::ifstream in(CR_SOURCE_DIR "/tests/extension/data/sample-390-tap2.png", std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto reference = UIImage::imageWithData(NSData::dataWithBytes(bytes.data(), bytes.size()));
  ASSERT_TRUE(image && reference);
  ASSERT_EQ(image->pixelWidth(), reference->pixelWidth());
  ASSERT_EQ(image->pixelHeight(), reference->pixelHeight());

  double totalDifference = 0;
  std::size_t differingPixels = 0;
  for (int y = 0; y < image->pixelHeight(); ++y) {
    for (int x = 0; x < image->pixelWidth(); ++x) {
      std::uint32_t a = image->pixelAt(x, y), b = reference->pixelAt(x, y);
      int largest = 0;
      for (int shift : {0, 8, 16, 24}) {
        int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        totalDifference += d;
        largest = std::max(largest, d);
      }
      if (largest > 48)
        ++differingPixels;
    }
  }
  const double pixels = double(image->pixelWidth()) * image->pixelHeight();
  EXPECT_LT(totalDifference / (pixels * 4), 1.0) << "mean difference per channel";
  EXPECT_LT(differingPixels / pixels, 0.005) << differingPixels << " pixels differ clearly";
}
