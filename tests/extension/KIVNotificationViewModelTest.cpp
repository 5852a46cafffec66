/*
 * Tests how the notification view model turns attachment pairs into looks: each two URLs become
 * one before/after tuple whose images are decoded when the view model is created, and the selected
 * index picks the pair that observers receive. Each test runs in a fresh temporary folder with one
 * granted subfolder, writes images whose width or first pixel identifies them, and captures every
 * logger line through a recording target. The tests cover pairing, synchronous and main-thread
 * notification of selection changes, rejection of odd attachment counts, files that cannot be read
 * or decoded, indices past the last look, object lifetime and key-value access.
 */
#include "extension/KIVNotificationViewModel.h"
#include "CRKit/diagnostics/logging/CRLogger.h"
#include "extension/KIVNotificationModel.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/files/FileReading.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/notifications/SecurityScopedAccess.h"
#include "platform/notifications/UNNotificationAttachment.h"
#include "platform/signals/Signal.h"
#include "tests/platform/uikit/appearance/TestImages.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
// One captured logger call; the fields mirror the parameters of outputString so a test can compare
// text, source file, line, level and category separately.
struct LogLine {
  std::string message, file, category;
  std::int32_t line;
  std::uint64_t level;
};

// Keeps every line it is handed, unfiltered, so an empty `lines` proves that nothing was logged at
// or above the registered level.
class RecordingTarget : public CRLoggerTarget {
  CR_OBJECT_CLASS(RecordingTarget, CRLoggerTarget)

public:
  void outputString(std::string_view message, const char* file, std::int32_t line, std::uint64_t logLevel,
                    std::string_view category) override {
    // A null file pointer is stored as an empty string, because constructing std::string from a
    // null pointer is undefined.
    lines.push_back({std::string(message), file ? file : "", std::string(category), line, logLevel});
  }
  std::vector<LogLine> lines;
};

// Images with a recognisable first pixel and size, written into a folder that the host has granted.
class LooksTest : public ::testing::Test {
protected:
  // Resolving the folder with canonical makes the granted path and every written file's path share
  // one spelling, with symlinks resolved.
  void SetUp() override {
    root_ = fs::canonical(folder_.path());
    granted_ = root_ / "attachments";
    fs::create_directory(granted_);
    // Revoking first keeps grants from earlier tests out, so the activeAccessCount checks start
    // from a clean state.
    SecurityScopedAccess::revokeAll();
    SecurityScopedAccess::grantFolder(granted_.string());
    target_ = std::make_shared<RecordingTarget>();
    // Registered at debug level, so warnings and every lower level reach the target.
    CRLogger::sharedLogger().registerTarget(target_, CRLogLevelDebug);
  }
  void TearDown() override {
    CRLogger::sharedLogger().unregisterTarget(target_);
    SecurityScopedAccess::revokeAll();
  }

  // With inGrant false the file lands in root_, next to the granted folder rather than in it,
  // which the outside-the-grant case relies on.
  Ref<NSURL> write(const std::string& name, const std::vector<std::uint8_t>& bytes, bool inGrant = true) {
    auto path = (inGrant ? granted_ : root_) / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return NSURL::fileURLWithPath(path.string());
  }
  // An opaque PNG `width` pixels wide and one high, of one colour.
  Ref<NSURL> writePNG(const std::string& name, int width, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Four bytes per pixel with alpha 255, so a width of 2 gives 8 bytes in one row.
    std::vector<std::uint8_t> rgba;
    for (int x = 0; x < width; ++x)
      rgba.insert(rgba.end(), {r, g, b, 255});
    return write(name, testimages::png(width, 1, rgba));
  }
  // Identifiers are the positions "0", "1", …; a null URL is passed on as is, which the
  // attachment-without-a-URL case uses.
  static Ref<NSArray> attachments(const std::vector<Ref<NSURL>>& urls) {
    std::vector<Id> items;
    for (std::size_t i = 0; i < urls.size(); ++i)
      items.push_back(UNNotificationAttachment::attachmentWithIdentifier(Str(std::to_string(i)), urls[i]));
    return NSArray::arrayWithVector(items);
  }
  // The expected warning text for `url` and the description of its error.
  static std::string warning(const Ref<NSURL>& url, const std::string& error) {
    return "Could not read image from URL: " + describe(url) + ", recived the following error: " + error;
  }

  TemporaryFolder folder_{"looks"};
  fs::path root_, granted_;
  Ref<RecordingTarget> target_;
};

// Pixels come back as ARGB, e.g. an opaque red PNG reads 0xFFFF0000; a null image gives 0 so a
// failed load shows up as a wrong value instead of a crash.
std::uint32_t firstPixel(const Ref<UIImage>& image) {
  return image ? image->pixelAt(0, 0) : 0;
}
} // namespace

CR_DEFINE_CLASS(RecordingTarget, CRLoggerTarget)

TEST_F(LooksTest, FourAttachmentsMakeTwoLooksWithEveryImageLoadedAtCreation) {
  // Widths 1, 2 and 3 plus a 16x8 JPEG make each attachment identifiable by its decoded width.
  auto a0 = writePNG("a0.png", 1, 255, 0, 0), a1 = writePNG("a1.png", 2, 0, 255, 0);
  auto a2 = writePNG("a2.png", 3, 0, 0, 255), a3 = write("a3.jpg", testimages::jpeg(16, 8, 250, 250, 250));
  auto viewModel = KIVNotificationViewModel::initWithAttachments(attachments({a0, a1, a2, a3}));

  // Consecutive attachments pair up: look 0 is (a0, a1) and look 1 is (a2, a3).
  auto urls = viewModel->model()->imagesURL();
  ASSERT_EQ(urls->count(), 2u);
  EXPECT_TRUE(urls->objectAtIndex(0)->isEqual(Tuple::pack(a0, a1).get()));
  EXPECT_TRUE(urls->objectAtIndex(1)->isEqual(Tuple::pack(a2, a3).get()));

  EXPECT_EQ(viewModel->numberOfImages(), 2u);
  EXPECT_EQ(viewModel->model()->selectedIndex(), 0u);
  // imageForIndex gives the look's after image: look 1's is a3, 16 wide, and look 0's is a1, 2
  // wide.
  EXPECT_EQ(viewModel->imageForIndex(1)->pixelWidth(), 16); // the after image of look 1 is A3
  EXPECT_EQ(viewModel->imageForIndex(0)->pixelWidth(), 2);
  auto look1 = as<Tuple>(viewModel->images()->objectAtIndex(1));
  // Look 1's before image is a2, pure blue, so its first pixel is 0xFF0000FF.
  EXPECT_EQ(firstPixel(look1->firstAs<UIImage>()), 0xFF0000FFu);

  auto selected = viewModel->selectedImages();
  EXPECT_EQ(firstPixel(selected->firstAs<UIImage>()), 0xFFFF0000u);
  EXPECT_EQ(firstPixel(selected->secondAs<UIImage>()), 0xFF00FF00u);
  // Pointer equality: the selected pair is the very tuple stored in images, not a fresh decode.
  EXPECT_EQ(selected, viewModel->images()->objectAtIndex(0)); // the same decoded images, not a second load
  EXPECT_TRUE(target_->lines.empty());
  EXPECT_EQ(SecurityScopedAccess::activeAccessCount(), 0u); // every access was ended
}

TEST_F(LooksTest, WritingTheSelectedIndexUpdatesModelAndPairBeforeTheWriteReturns) {
  auto viewModel = KIVNotificationViewModel::initWithAttachments(
      attachments({writePNG("b0.png", 1, 10, 0, 0), writePNG("b1.png", 1, 20, 0, 0), writePNG("b2.png", 1, 30, 0, 0),
                   writePNG("b3.png", 1, 40, 0, 0)}));
  std::vector<Id> seen;
  // Records the pair on every change notification, so `seen` counts exactly how many notifications
  // each write caused.
  viewModel->addObserverForKey("selectedImages", [&] { seen.push_back(viewModel->selectedImages()); });

  viewModel->setSelectedIndex(1);
  EXPECT_EQ(viewModel->model()->selectedIndex(), 1u);
  EXPECT_EQ(viewModel->selectedImages(), viewModel->images()->objectAtIndex(1));
  // b3 was written with red 40, which is 0x28, giving 0xFF280000.
  EXPECT_EQ(firstPixel(viewModel->selectedImages()->secondAs<UIImage>()), 0xFF280000u);
  ASSERT_EQ(seen.size(), 1u);

  // Through key-value coding, as the presentation's bindings write it.
  viewModel->setValueForKey(Num(0), "selectedIndex");
  EXPECT_EQ(viewModel->model()->selectedIndex(), 0u);
  EXPECT_EQ(viewModel->selectedImages(), viewModel->images()->objectAtIndex(0));
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(LooksTest, SelectedPairReachesAMainThreadSubscriberOnTheNextTurn) {
  // Drains work queued by earlier code so that only this test's deliveries are counted.
  MainRunLoop::shared().runUntilIdle();
  auto viewModel = KIVNotificationViewModel::initWithAttachments(
      attachments({writePNG("c0.png", 1, 1, 2, 3), writePNG("c1.png", 1, 4, 5, 6), writePNG("c2.png", 1, 7, 8, 9),
                   writePNG("c3.png", 1, 9, 9, 9)}));
  std::vector<Id> delivered;
  Signal::observe(viewModel, "selectedImages").deliverOnMainThread().subscribe([&](const Id& v) {
    delivered.push_back(v);
  });
  viewModel->setSelectedIndex(1);
  // Main-thread delivery is deferred, so nothing has arrived while setSelectedIndex returns.
  EXPECT_TRUE(delivered.empty());
  MainRunLoop::shared().runUntilIdle();
  // Two values arrive: the pair current at subscription (look 0), then the pair for index 1.
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0], viewModel->images()->objectAtIndex(0));
  EXPECT_EQ(delivered[1], viewModel->images()->objectAtIndex(1));
}

TEST_F(LooksTest, AnOddNumberOfAttachmentsRaisesAndMakesNothing) {
  // Compared verbatim, including the method name and location text exactly as the assertion
  // message reports them.
  const std::string reason = "Parameter assertion failure: [attachments count] % 2 == 0 in -[KIVNotificationModel "
                             "seutupImagesWithAttachments:] on line KIVNotificationModel:23. expected an even number "
                             "of items in given attachments";
  auto url = writePNG("odd.png", 1, 0, 0, 0);
  // Every odd count must raise through both entry points, the view model and the model alone.
  for (std::size_t count : {1u, 3u, 5u}) {
    auto list = attachments(std::vector<Ref<NSURL>>(count, url));
    for (bool viaViewModel : {false, true}) {
      try {
        if (viaViewModel)
          KIVNotificationViewModel::initWithAttachments(list);
        else
          KIVNotificationModel::initWithAttachments(list);
        ADD_FAILURE() << count << " attachments must raise";
      } catch (const Exception& e) {
        EXPECT_EQ(e.name(), NSInvalidArgumentException);
        EXPECT_EQ(e.reason(), reason);
      }
    }
  }
  // No log lines means no attachment was read before the exception.
  EXPECT_TRUE(target_->lines.empty()); // nothing was read
}

TEST_F(LooksTest, AnImageThatCannotBeReadLogsOneWarningAndKeepsItsLook) {
  auto good = writePNG("good.png", 1, 0, 0, 0);
  // A directory named like a PNG makes the read fail although the path exists.
  fs::create_directory(granted_ / "folder.png");
  auto folder = NSURL::fileURLWithPath((granted_ / "folder.png").string());
  auto missing = NSURL::fileURLWithPath((granted_ / "missing.png").string());
  auto outside = write("outside.png", testimages::png(1, 1, {0, 0, 0, 255}), false);
  auto http = NSURL::URLWithString("https://example.com/after.png");

  struct Case {
    const char* name;
    Ref<NSURL> url;
    std::string error; // the description of the reported error, or "(null)" when access was declined
  };
  // Outside input that must neither block nor be read without end: a FIFO without a writer, and a file over the
  // attachment limit (lowered for the test).
  ASSERT_EQ(::mkfifo((granted_ / "pipe.png").c_str(), 0600), 0);
  auto fifo = NSURL::fileURLWithPath((granted_ / "pipe.png").string());
  auto large = write("large.png", std::vector<std::uint8_t>(4096, 0x89));
  // Saved so the lowered limit can be restored after the cases.
  const std::uint64_t limit = UNNotificationAttachment::maximumFileSize();
  // At 1024 bytes the 4096-byte large.png is over the limit.
  UNNotificationAttachment::setMaximumFileSize(1024);

  Ref<Error> readError;
  std::vector<Case> cases;
  // The expected error text comes from performing the same bounded read the view model uses, so
  // the test does not hard-code platform messages; the read itself must fail.
  auto readBounded = [&](const Ref<NSURL>& url) {
    readError = nullptr;
    EXPECT_FALSE(dataWithContentsOfRegularFileURL(*url, UNNotificationAttachment::maximumFileSize(), &readError));
    return describe(readError);
  };
  cases.push_back({"missing file", missing, readBounded(missing)});
  cases.push_back({"unreadable file", folder, readBounded(folder)});
  cases.push_back({"FIFO", fifo, readBounded(fifo)});
  cases.push_back({"file over the attachment limit", large, readBounded(large)});
  // For these three cases access is declined before any read, so no error object exists and its
  // description is "(null)".
  cases.push_back({"outside the granted folder", outside, "(null)"});
  cases.push_back({"not a file URL", http, "(null)"});
  cases.push_back({"attachment without a URL", nullptr, "(null)"});

  for (const auto& c : cases) {
    // Cleared per case so exactly one warning is expected for each failing attachment.
    target_->lines.clear();
    auto viewModel = KIVNotificationViewModel::initWithAttachments(attachments({good, c.url}));
    // Two attachments always form one look, even when one of them cannot be read.
    EXPECT_EQ(viewModel->numberOfImages(), 1u) << c.name;
    EXPECT_EQ(viewModel->imageForIndex(0), nullptr) << c.name;
    EXPECT_NE(viewModel->selectedImages()->first(), nullptr) << c.name;
    // The unreadable after slot holds the tuple's nil marker, while the good before image is still
    // decoded.
    EXPECT_TRUE(isTupleNil(viewModel->selectedImages()->rawSecond())) << c.name;
    ASSERT_EQ(target_->lines.size(), 1u) << c.name;
    const auto& line = target_->lines[0];
    EXPECT_EQ(line.message, warning(c.url, c.error)) << c.name;
    EXPECT_EQ(line.level, CRLogLevelWarning);
    EXPECT_EQ(line.file, "KIVNotificationViewModel");
    EXPECT_EQ(line.line, 67);
    EXPECT_EQ(line.category, "KivNotificationsContent");
  }
  UNNotificationAttachment::setMaximumFileSize(limit);
  // These check that the bounded read reported different causes for the missing file, the FIFO and
  // the oversized file.
  EXPECT_NE(cases[0].error.find("Code=260"), std::string::npos) << cases[0].error;
  EXPECT_NE(cases[2].error.find("is not a regular file"), std::string::npos) << cases[2].error;
  EXPECT_NE(cases[3].error.find("Code=263"), std::string::npos) << cases[3].error;
  EXPECT_EQ(SecurityScopedAccess::activeAccessCount(), 0u);
  // An attachment without a URL keeps the nil marker in its URL slot as well.
  auto model = KIVNotificationModel::initWithAttachments(attachments({nullptr, good}));
  EXPECT_TRUE(isTupleNil(as<Tuple>(model->imagesURL()->objectAtIndex(0))->rawFirst()));
}

TEST_F(LooksTest, DataThatIsNoImageLeavesAnEmptySlotWithoutLogging) {
  auto good = writePNG("good.png", 1, 0, 0, 0);
  auto jpeg = testimages::jpeg(32, 32, 1, 2, 3);
  jpeg.resize(jpeg.size() / 2);
  // 10000 rows of 1 filter byte plus 1250 packed bytes plus 1 for the leftover bit, 12,520,000
  // bytes, for a 10001 x 10000 image of 100,010,000 pixels.
  std::vector<std::uint8_t> hugeScanlines(std::size_t(10000) * (1 + 10001 / 8 + 1), 0);
  struct Case {
    const char* name;
    Ref<NSURL> url;
  };
  const Case cases[] = {
      {"text", write("notes.png", {'h', 'i', '\n'})},
      {"empty file", write("empty.jpg", {})},
      {"truncated JPEG", write("cut.jpg", jpeg)},
      {"over one hundred megapixels",
       write("huge.png", testimages::pngFromScanlines(10001, 10000, 1, 0, hugeScanlines))},
  };
  // Undecodable data, unlike a failed read, logs nothing; the slot gets the nil marker and the
  // good after image still loads.
  for (const auto& c : cases) {
    auto viewModel = KIVNotificationViewModel::initWithAttachments(attachments({c.url, good}));
    EXPECT_EQ(viewModel->numberOfImages(), 1u) << c.name;
    EXPECT_EQ(viewModel->selectedImages()->first(), nullptr) << c.name;
    EXPECT_TRUE(isTupleNil(as<Tuple>(viewModel->images()->objectAtIndex(0))->rawFirst())) << c.name;
    EXPECT_NE(viewModel->imageForIndex(0), nullptr) << c.name;
  }
  EXPECT_TRUE(target_->lines.empty());
}

TEST_F(LooksTest, NoLookOrAnIndexPastTheLastGivesTheEmptyPair) {
  // With no attachments the selected pair is still a tuple, both of its slots holding the nil
  // marker.
  auto empty = KIVNotificationViewModel::initWithAttachments(NSArray::array());
  EXPECT_EQ(empty->numberOfImages(), 0u);
  EXPECT_EQ(empty->imageForIndex(0), nullptr);
  ASSERT_NE(empty->selectedImages(), nullptr);
  EXPECT_TRUE(isTupleNil(empty->selectedImages()->rawFirst()));
  EXPECT_TRUE(isTupleNil(empty->selectedImages()->rawSecond()));
  empty->setSelectedIndex(0); // what the presentation writes after reloading its empty strip
  EXPECT_TRUE(empty->selectedImages()->isEqual(Tuple::pack(nullptr, nullptr).get()));
  EXPECT_EQ(KIVNotificationViewModel::initWithAttachments(nullptr)->numberOfImages(), 0u);

  auto one = KIVNotificationViewModel::initWithAttachments(
      attachments({writePNG("d0.png", 1, 0, 0, 0), writePNG("d1.png", 1, 0, 0, 0)}));
  // Indices 1, 7 and the largest uint64 all lie past the only look, index 0; the model keeps each
  // value but the pair is empty.
  for (std::uint64_t index : {std::uint64_t(1), std::uint64_t(7), ~std::uint64_t(0)}) {
    one->setSelectedIndex(index);
    EXPECT_EQ(one->model()->selectedIndex(), index);
    EXPECT_TRUE(one->selectedImages()->isEqual(Tuple::pack(nullptr, nullptr).get())) << index;
    EXPECT_EQ(one->imageForIndex(index), nullptr);
  }
  // Returning to a valid index brings the real pair back.
  one->setSelectedIndex(0);
  EXPECT_NE(one->selectedImages()->first(), nullptr);
}

TEST_F(LooksTest, TheBindingsDieWithTheViewModelAndKeepNothingAlive) {
  auto viewModel = KIVNotificationViewModel::initWithAttachments(
      attachments({writePNG("e0.png", 1, 0, 0, 0), writePNG("e1.png", 1, 0, 0, 0)}));
  WeakRef<KIVNotificationViewModel> weakViewModel = viewModel;
  WeakRef<KIVNotificationModel> weakModel = viewModel->model();
  // Held elsewhere, the model outlives the view model; the write below must not reach bindings of
  // a view model that no longer exists.
  auto keptModel = viewModel->model(); // someone else keeps the model
  viewModel.reset();
  EXPECT_TRUE(weakViewModel.expired());
  keptModel->setSelectedIndex(1); // must not reach the gone view model's bindings
  EXPECT_EQ(keptModel->selectedIndex(), 1u);
  keptModel.reset();
  // Once the last strong reference goes the model is freed, so the view model's bindings held no
  // reference to it.
  EXPECT_TRUE(weakModel.expired());
}

TEST_F(LooksTest, PropertiesAreReachableByNameAndOnlyTheDeclaredOnesAreWritable) {
  auto viewModel = KIVNotificationViewModel::initWithAttachments(
      attachments({writePNG("f0.png", 1, 0, 0, 0), writePNG("f1.png", 1, 0, 0, 0)}));
  EXPECT_EQ(viewModel->valueForKey("model"), viewModel->model());
  EXPECT_EQ(viewModel->valueForKeyPath("model.imagesURL"), viewModel->model()->imagesURL());
  EXPECT_EQ(viewModel->valueForKey("images"), viewModel->images());
  // model and imagesURL reject writes through key-value coding, while selectedImages accepts one,
  // a nil write leaving the empty pair.
  EXPECT_THROW(viewModel->setValueForKey(nullptr, "model"), Exception);
  EXPECT_THROW(viewModel->model()->setValueForKey(NSArray::array(), "imagesURL"), Exception);
  viewModel->setValueForKey(nullptr, "selectedImages");
  EXPECT_TRUE(viewModel->selectedImages()->isEqual(Tuple::pack(nullptr, nullptr).get()));
}
