/*
 * Tests the notification content extension by driving its view controller the way the host does:
 * the controller is made by class name, fed a notification whose attachments are before and after
 * pictures, and then settled on a stopped clock so that layout, queued blocks and animation ends
 * all finish before anything is checked. The Presentation fixture gives each test a fresh
 * controller and an attachment folder it may read. Checks go through the view model, the image
 * views, the cells and the ring layer. Tests that need another screen width, bundle or a fresh
 * process rerun one disabled test of this same executable in a child process, passing their setup
 * and expected values through environment variables.
 */
#include "extension/KIVLocalization.h"
#include "extension/KIVNotificationCell.h"
#include "extension/KIVNotificationView.h"
#include "extension/KIVNotificationViewController.h"
#include "tests/extension/NotificationFixture.h"
#include "tests/support/ChildProcess.h"

#include "CRKit/device/CRLocalizationTable.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/notifications/SecurityScopedAccess.h"
#include "platform/notifications/UNNotification.h"
#include "platform/uikit/appearance/UIScreen.h"
#include "platform/uikit/rendering/ViewRenderer.h"
#include "platform/uikit/views/UIViewAnimation.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Unpremultiplied red, green and blue of a decoded image's centre.
SampleColor centreColor(const Ref<UIImage>& image) {
  // The sample is the pixel at half width and half height. For a 2×2 image that is the pixel at
  // (1, 1).
  std::uint32_t argb = image->pixelAt(image->pixelWidth() / 2, image->pixelHeight() / 2);
  // Each cast keeps only the low byte of the shifted word. So >> 16 picks the third byte from the
  // bottom, >> 8 the second and no shift the lowest.
  return {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8), static_cast<std::uint8_t>(argb)};
}

::testing::AssertionResult looksLike(const Ref<UIImage>& image, SampleColor expected) {
  // A null image fails with its own message, so centreColor is never called on it.
  if (!image)
    return ::testing::AssertionFailure() << "no image";
  SampleColor c = centreColor(image);
  // Each channel may differ by up to 8. An expected 200 accepts anything from 192 to 208, which
  // leaves room for JPEG and scaling error.
  if (std::abs(c.red - expected.red) > 8 || std::abs(c.green - expected.green) > 8 ||
      std::abs(c.blue - expected.blue) > 8)
    return ::testing::AssertionFailure() << "colour " << int(c.red) << "," << int(c.green) << "," << int(c.blue);
  return ::testing::AssertionSuccess();
}

// Frames come out of a linear solver: equal to a small tolerance.
::testing::AssertionResult rectNear(CGRect actual, CGRect expected) {
  // Pairs each actual component with its expected one, so a single loop can check all four against
  // the same 1e-6 tolerance.
  const double values[][2] = {{actual.origin.x, expected.origin.x},
                              {actual.origin.y, expected.origin.y},
                              {actual.size.width, expected.size.width},
                              {actual.size.height, expected.size.height}};
  for (const auto& v : values)
    if (std::abs(v[0] - v[1]) > 1e-6)
      return ::testing::AssertionFailure()
             << "frame {" << actual.origin.x << ", " << actual.origin.y << ", " << actual.size.width << ", "
             << actual.size.height << "}, expected {" << expected.origin.x << ", " << expected.origin.y << ", "
             << expected.size.width << ", " << expected.size.height << "}";
  return ::testing::AssertionSuccess();
}

// Lays the root out at its fitting height and runs queued blocks and timers (animation ends) to their end, moving the
// stopped clock on to each next timer, as the host does.
void settle(const Ref<UIView>& root) {
  // With a running clock, advanceTo would race real time and a fade could be sampled mid-way.
  ASSERT_TRUE(MonotonicClock::isStopped()) << "a running clock would leave animations half way";
  auto& loop = MainRunLoop::shared();
  // Each turn first fits the root's height to its content at the current width, then lays out and
  // drains the run loop. Any work queued during that drain triggers another turn before the timers
  // are looked at. When only timers remain, the clock jumps to the earliest one, so each animation
  // end fires in order. After 100 turns the view is taken never to rest.
  for (int turn = 0; turn < 100; ++turn) {
    const CGFloat width = root->frame().size.width;
    root->setFrame(CGRectMake(0, 0, width, root->systemLayoutSizeFittingSize({width, 0}).height));
    root->layoutIfNeeded();
    loop.runUntilIdle();
    if (loop.hasPendingWork())
      continue;
    // A time_point::max() next-timer date means no timer is left, so the view is at rest.
    if (loop.nextTimerDate() == MonotonicClock::time_point::max())
      return;
    MonotonicClock::advanceTo(loop.nextTimerDate());
  }
  FAIL() << "the view never came to rest";
}

// Title and body default to null. This lets tests deliver a notification that leaves out either
// one, as the Absent test does.
Ref<UNNotification> notificationWith(const Ref<NSArray>& attachments, Ref<NSString> title = nullptr,
                                     Ref<NSString> body = nullptr) {
  return UNNotification::notificationWithRequest(UNNotificationRequest::requestWithIdentifier(
      Str("test"),
      UNNotificationContent::contentWithTitle(std::move(title), std::move(body), Str("looks"), attachments)));
}

// The index path is item `item` of section 0. Callers assert the result before use, since no cell
// may exist at that item.
Ref<KIVNotificationCell> cellAt(const Ref<KIVNotificationViewController>& controller, NSInteger item) {
  return as<KIVNotificationCell>(
      controller->notificationView()->collectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(item, 0)));
}

class Presentation : public ::testing::Test {
protected:
  // Access is granted before anything reads the folder. The clock is stopped before the controller
  // exists, so any animation its creation starts waits for settle.
  void SetUp() override {
    SecurityScopedAccess::grantFolder(folder.path().string());
    MonotonicClock::stop();
    // Made by name, as the host makes it.
    controller = as<KIVNotificationViewController>(
        ClassRegistry::shared().classNamed("KIVNotificationViewController")->makeInstance());
    ASSERT_TRUE(controller);
    // 844 is only a starting height. settle replaces it with the fitting height and keeps the
    // width, which comes from the main screen.
    controller->view()->setFrame(CGRectMake(0, 0, UIScreen::mainScreen()->bounds().size.width, 844));
  }
  void TearDown() override {
    // Revoking the grant and resuming the clock keeps later tests, including fixture-less ones,
    // from inheriting either.
    SecurityScopedAccess::revokeAll();
    MonotonicClock::resume();
  }

  // Every delivery is followed by settle, so checks always see the end state of any fades and ring
  // animations.
  void deliver(const Ref<NSArray>& attachments, Ref<NSString> title = nullptr, Ref<NSString> body = nullptr) {
    controller->didReceiveNotification(notificationWith(attachments, std::move(title), std::move(body)));
    settle(controller->view());
  }
  void tap(NSInteger item) {
    // The tap must hit a cell; a miss stops the test before settling.
    ASSERT_TRUE(
        controller->notificationView()->collectionView()->tapItemAtIndexPath(NSIndexPath::indexPathForItem(item, 0)));
    settle(controller->view());
  }
  // Checks both the selection flag and the ring's presentation border width: 3 on `selected` and 0
  // on every other item. The presentation width shows the animated value, which after settle is
  // the end value.
  void expectRingOn(NSInteger selected, NSInteger count) {
    for (NSInteger item = 0; item < count; ++item) {
      auto cell = cellAt(controller, item);
      ASSERT_TRUE(cell) << "item " << item;
      EXPECT_EQ(cell->isSelected(), item == selected) << "item " << item;
      EXPECT_EQ(cell->selectedOverlay()->layer()->presentationBorderWidth(), item == selected ? 3 : 0)
          << "item " << item;
    }
  }

  // The folder is what SetUp grants access to. Tests write their attachment files into it.
  NotificationFolder folder;
  Ref<KIVNotificationViewController> controller;
};

} // namespace

// Checks the exact subview order, not just membership. Title, body and heading must share the
// weight and size shown here, and numberOfLines 0 lets them wrap without limit.
TEST_F(Presentation, BuildsTheViewTreeInOrder) {
  auto view = controller->notificationView();
  ASSERT_TRUE(view);
  ASSERT_EQ(controller->view()->subviews().size(), 1u);
  EXPECT_EQ(controller->view()->subviews()[0], view);
  const std::vector<Ref<UIView>> expected{view->titleLabel(),     view->bodyLabel(),           view->beforeImageView(),
                                          view->afterImageView(), view->collectionViewTitle(), view->collectionView()};
  EXPECT_EQ(view->subviews(), expected);
  EXPECT_EQ(view->titleLabel()->font()->weight(), UIFontWeightSemibold);
  EXPECT_EQ(view->bodyLabel()->font()->weight(), UIFontWeightRegular);
  EXPECT_EQ(view->collectionViewTitle()->font()->weight(), UIFontWeightSemibold);
  for (const auto& label : {view->titleLabel(), view->bodyLabel(), view->collectionViewTitle()}) {
    EXPECT_EQ(label->numberOfLines(), 0);
    EXPECT_EQ(label->font()->pointSize(), KIVNotificationView::textSize());
  }

  // A standalone cell is built to check its hierarchy: the overlay sits above the image, and the
  // ring has no width until the cell is selected.
  auto cell = UIView::create<KIVNotificationCell>(CGRectMake(0, 0, 80, 96));
  EXPECT_EQ(cell->contentView()->subviews(), (std::vector<Ref<UIView>>{cell->imageView(), cell->selectedOverlay()}));
  auto ring = UIColor::colorWithCGColor(cell->selectedOverlay()->layer()->borderColor())->rgba();
  EXPECT_NEAR(ring.red, 0, 1e-9);
  EXPECT_NEAR(ring.green, 0xB5 / 255.0, 1e-9);
  EXPECT_NEAR(ring.blue, 1, 1e-9);
  EXPECT_EQ(cell->selectedOverlay()->layer()->borderWidth(), 0);
  EXPECT_EQ(cell->contentView()->layer()->cornerRadius(), 18);
  EXPECT_TRUE(cell->contentView()->clipsToBounds());
}

// Two looks give four attachments. After delivery, look 0's pair fills the large views, each
// thumbnail shows its look's after picture, and the ring is on item 0.
TEST_F(Presentation, FirstLookIsShownAndRingedWhenTheNotificationArrives) {
  deliver(NotificationFolder::attachmentsFor(folder.writeLooks({{kRed, kGreen}, {kBlue, kYellow}})), Str("Ready"),
          Str("Two looks"));
  auto view = controller->notificationView();
  EXPECT_EQ(view->titleLabel()->text(), "Ready");
  EXPECT_EQ(view->bodyLabel()->text(), "Two looks");
  EXPECT_TRUE(looksLike(view->beforeImageView()->image(), kRed));
  EXPECT_TRUE(looksLike(view->afterImageView()->image(), kGreen));
  EXPECT_EQ(view->collectionView()->visibleCells().size(), 2u);
  expectRingOn(0, 2);
  EXPECT_TRUE(looksLike(cellAt(controller, 0)->imageView()->image(), kGreen)) << "a thumbnail shows the after image";
  EXPECT_TRUE(looksLike(cellAt(controller, 1)->imageView()->image(), kYellow));
  EXPECT_EQ(controller->viewModel()->selectedIndex(), 0u);
}

// Twelve 1080×1350 JPEGs make six looks. No picture may be decoded before anything draws. After
// one render at screen scale, only the pictures actually drawn may have decoded pixels, and each
// at no more than the size it is drawn at.
TEST_F(Presentation, PicturesAreDecodedOnlyWhereTheyAreDrawnAndNoLargerThanDrawn) {
  // Six looks of photo-sized pictures: the strip shows the first few thumbnails, the large views look 0's pair.
  std::vector<std::string> paths;
  for (int look = 0; look < 6; ++look)
    for (bool after : {false, true}) {
      paths.push_back(
          (folder.path() / ("look" + std::to_string(look) + (after ? "-after.jpg" : "-before.jpg"))).string());
      ASSERT_TRUE(writeSolidJPEG(paths.back(), 1080, 1350, after ? kGreen : kRed));
    }
  deliver(NotificationFolder::attachmentsFor(paths));
  auto viewModel = controller->viewModel();
  // images() holds one Tuple per look: first is the before picture, second the after picture.
  auto image = [&](std::uint64_t look, bool after) {
    auto pair = as<Tuple>(viewModel->images()->objectAtIndex(look));
    return after ? pair->secondAs<UIImage>() : pair->firstAs<UIImage>();
  };
  for (std::uint64_t look = 0; look < 6; ++look)
    for (bool after : {false, true}) {
      ASSERT_TRUE(image(look, after));
      EXPECT_EQ(image(look, after)->decodedPixelSize(), CGSizeZero) << "nothing is decoded before it is drawn";
    }

  const CGFloat scale = UIScreen::mainScreen()->scale();
  // This single render is what triggers all the decoding that the checks below inspect.
  ASSERT_TRUE(renderViewToImage(controller->view(), scale));
  auto view = controller->notificationView();
  // A large view is drawn aspect-filled: the picture covers its height, so that many device pixels are decoded.
  const CGFloat largeHeight = view->beforeImageView()->frame().size.height * scale;
  for (bool after : {false, true}) {
    const CGSize decoded = image(0, after)->decodedPixelSize();
    EXPECT_GE(decoded.height, std::floor(largeHeight)) << after;
    // Look 0 is drawn at least as tall as the large view in device pixels, yet below the source's
    // 1350, so it was downsampled while decoding.
    EXPECT_LT(decoded.height, 1350) << "the selected look is not decoded at full size";
  }
  std::size_t drawnThumbnails = 0;
  // Look 0 is skipped because its after picture was checked as a large view above.
  for (std::uint64_t look = 1; look < 6; ++look) {
    EXPECT_EQ(image(look, false)->decodedPixelSize(), CGSizeZero)
        << "look " << look << "'s before picture is never shown";
    const CGSize thumbnail = image(look, true)->decodedPixelSize();
    const auto cell = NSIndexPath::indexPathForItem(NSInteger(look), 0);
    const CGRect frame = view->collectionView()->frameForItemAtIndexPath(cell).value_or(CGRectZero);
    // A cell counts as drawn if it starts left of the strip's right edge. With the 16 + 90 × item
    // placing checked on device, a 390-point strip starts item 4 at 376, which is drawn, and item
    // 5 at 466, which is not.
    const bool onScreen = frame.origin.x < view->collectionView()->bounds().size.width;
    if (onScreen) {
      ++drawnThumbnails;
      EXPECT_GE(thumbnail.height, std::floor(frame.size.height * scale)) << "look " << look;
      // Being below largeHeight shows the thumbnail was decoded for its own small frame, not
      // shared with a large-view decode.
      EXPECT_LT(thumbnail.height, largeHeight) << "look " << look << " is decoded for its thumbnail";
    } else {
      EXPECT_EQ(thumbnail, CGSizeZero) << "look " << look << "'s thumbnail lies outside the strip";
    }
  }
  EXPECT_GT(drawnThumbnails, 0u);
  // Both bounds matter: at least one thumbnail must be drawn, and not all five of looks 1 to 5 can
  // fit on screen.
  EXPECT_LT(drawnThumbnails, 5u) << "the strip is narrower than six thumbnails";
}

// Tapping item 1 moves the ring and swaps the large pictures. Tapping it again keeps the same
// image object, and the fade progress stays at 1.
TEST_F(Presentation, TappingMovesTheRingAndATapOnTheSelectedThumbnailChangesNothing) {
  deliver(NotificationFolder::attachmentsFor(folder.writeLooks({{kRed, kGreen}, {kBlue, kYellow}})));
  auto view = controller->notificationView();

  tap(1);
  expectRingOn(1, 2);
  EXPECT_EQ(controller->viewModel()->selectedIndex(), 1u);
  EXPECT_TRUE(looksLike(view->beforeImageView()->image(), kBlue));
  EXPECT_TRUE(looksLike(view->afterImageView()->image(), kYellow));

  auto before = view->beforeImageView()->image();
  tap(1);
  expectRingOn(1, 2);
  EXPECT_EQ(view->beforeImageView()->image(), before);
  // imageTransition().second is the fade's progress, 0.5 half way and 1 when done. A value of 1
  // here means no new fade began.
  EXPECT_EQ(view->beforeImageView()->imageTransition().second, 1) << "no fade started";

  tap(0);
  expectRingOn(0, 2);
  EXPECT_TRUE(looksLike(view->beforeImageView()->image(), kRed));
}

TEST_F(Presentation, ALookWithoutItsAfterImageShowsEmptySlotsAndStillSelects) {
  auto paths = folder.writeLooks({{kRed, kGreen}, {kBlue, kYellow}});
  // The file is deleted after writing but before delivery, so one attachment's picture cannot be
  // loaded.
  std::filesystem::remove(paths[3]);
  deliver(NotificationFolder::attachmentsFor(paths));
  auto view = controller->notificationView();
  // The missing picture leaves item 1's thumbnail empty instead of failing the delivery.
  EXPECT_FALSE(cellAt(controller, 1)->image());
  EXPECT_FALSE(cellAt(controller, 1)->imageView()->image());

  tap(1);
  expectRingOn(1, 2);
  EXPECT_TRUE(looksLike(view->beforeImageView()->image(), kBlue));
  EXPECT_FALSE(view->afterImageView()->image());
  // Selecting the look still works. The before picture shows, and both the after view and the
  // view's own afterImage stay empty.
  EXPECT_FALSE(view->afterImage());
}

TEST_F(Presentation, AbsentTitleOrBodyKeepsWhatIsShown) {
  auto attachments = NotificationFolder::attachmentsFor(folder.writeLooks({{kRed, kGreen}}));
  auto view = controller->notificationView();
  struct Step {
    Ref<NSString> title, body;
    const char *shownTitle, *shownBody;
  };
  // A null title or body keeps what is shown, while an empty string replaces it. In step 2 both
  // stay "First"/"One", in step 3 only the title changes, and in step 4 the body becomes "".
  const Step steps[] = {
      {Str("First"), Str("One"), "First", "One"},
      {nullptr, nullptr, "First", "One"},
      {Str("Second"), nullptr, "Second", "One"},
      {nullptr, Str(""), "Second", ""},
  };
  for (const auto& step : steps) {
    deliver(attachments, step.title, step.body);
    EXPECT_EQ(view->titleLabel()->text(), step.shownTitle);
    EXPECT_EQ(view->bodyLabel()->text(), step.shownBody);
  }
}

TEST_F(Presentation, EachNotificationReplacesTheViewModelAndSelectsTheFirstLookAgain) {
  deliver(NotificationFolder::attachmentsFor(folder.writeLooks({{kRed, kGreen}, {kBlue, kYellow}})));
  tap(1);
  // The old view model is held weakly, so the test can tell whether the next delivery releases it.
  WeakRef<KIVNotificationViewModel> first = controller->viewModel();

  NotificationFolder other;
  // The second folder needs its own grant. SetUp only granted the fixture's folder.
  SecurityScopedAccess::grantFolder(other.path().string());
  deliver(NotificationFolder::attachmentsFor(other.writeLooks({{kYellow, kBlue}, {kGreen, kRed}, {kRed, kRed}})));
  // The tap on item 1 does not carry over: the new model rings item 0 and shows its pair.
  EXPECT_TRUE(first.expired()) << "the previous view model is let go";
  EXPECT_EQ(controller->notificationView()->collectionView()->visibleCells().size(), 3u);
  expectRingOn(0, 3);
  EXPECT_TRUE(looksLike(controller->notificationView()->beforeImageView()->image(), kYellow));
  EXPECT_TRUE(looksLike(controller->notificationView()->afterImageView()->image(), kBlue));
}

// Three paths is an odd count, which cannot split into before and after pairs.
TEST_F(Presentation, AnOddNumberOfAttachmentsIsRefusedAndTheShownNotificationStays) {
  auto paths = folder.writeLooks({{kRed, kGreen}, {kBlue, kYellow}});
  deliver(NotificationFolder::attachmentsFor(paths), Str("Kept"));
  auto shown = controller->viewModel();
  paths.pop_back();
  try {
    // Called directly rather than through deliver, because the exception must be caught here and
    // there is nothing to settle.
    controller->didReceiveNotification(notificationWith(NotificationFolder::attachmentsFor(paths), Str("Odd")));
    ADD_FAILURE() << "accepted three attachments";
  } catch (const Exception& exception) {
    EXPECT_EQ(exception.name(), NSInvalidArgumentException);
    EXPECT_NE(exception.reason().find("expected an even number of items in given attachments"), std::string::npos);
  }
  // Both the view model and the shown title must be the ones from before the refused call.
  EXPECT_EQ(controller->viewModel(), shown);
  EXPECT_EQ(controller->notificationView()->titleLabel()->text(), "Kept");
}

TEST_F(Presentation, TheControllerIsNotKeptAliveByItsViewsOrSubscriptions) {
  deliver(NotificationFolder::attachmentsFor(folder.writeLooks({{kRed, kGreen}})));
  WeakRef<KIVNotificationViewController> weakController = controller;
  WeakRef<KIVNotificationViewModel> weakViewModel = controller->viewModel();
  // Resetting the fixture's reference drops the test's only strong hold. The run loop is then
  // drained, so queued blocks that still hold references are released before the weak references
  // are checked.
  controller.reset();
  MainRunLoop::shared().runUntilIdle();
  EXPECT_TRUE(weakController.expired());
  EXPECT_TRUE(weakViewModel.expired());
}

// No fixture is used, so the clock is stopped here and resumed at the end. Each side is run
// through the same sequence: a new image fades over 0.5 s, the same image starts nothing, and null
// takes effect at once.
TEST(NotificationViewImages, OnlyANewImageStartsAFade) {
  auto& clock = AnimationClock::shared();
  MonotonicClock::stop();
  auto view = UIView::create<KIVNotificationView>(CGRectZero);
  // The two images differ only in their pixel value, so setting `other` counts as a new image.
  auto image = UIImage::imageWithPixels(2, 2, std::vector<std::uint32_t>(4, 0xFFFF0000));
  auto other = UIImage::imageWithPixels(2, 2, std::vector<std::uint32_t>(4, 0xFF00FF00));
  struct Side {
    const char* name;
    std::function<void(Ref<UIImage>)> set;
    Ref<UIImageView> imageView;
  };
  const Side sides[] = {
      {"before", [&](Ref<UIImage> i) { view->setBeforeImage(std::move(i)); }, view->beforeImageView()},
      {"after", [&](Ref<UIImage> i) { view->setAfterImage(std::move(i)); }, view->afterImageView()},
  };
  for (const auto& side : sides) {
    SCOPED_TRACE(side.name);
    side.set(image);
    EXPECT_EQ(side.imageView->image(), image);
    EXPECT_TRUE(clock.hasPendingAnimations());
    // Two 250 ms steps cover the whole 0.5 s fade. The first lands exactly half way.
    MonotonicClock::advance(250ms);
    EXPECT_DOUBLE_EQ(side.imageView->imageTransition().second, 0.5) << "half way through a 0.5 s fade";
    MonotonicClock::advance(250ms);
    EXPECT_FALSE(clock.hasPendingAnimations()) << "the advance ran the fade's end";

    side.set(image);
    EXPECT_FALSE(clock.hasPendingAnimations()) << "the same image again starts nothing";
    EXPECT_EQ(side.imageView->imageTransition().second, 1);

    side.set(other);
    EXPECT_EQ(side.imageView->image(), other);
    EXPECT_TRUE(clock.hasPendingAnimations());
    // This finishes the fade to `other`, so the null that follows starts from a resting view.
    MonotonicClock::advance(500ms);

    side.set(nullptr);
    EXPECT_FALSE(side.imageView->image());
    EXPECT_EQ(side.imageView->imageTransition().second, 1) << "an absent image is taken at once";
    // Any block queued by the null change is run, so that no animation is left behind for the next
    // side.
    MainRunLoop::shared().runUntilIdle();
    EXPECT_FALSE(clock.hasPendingAnimations());
  }
  MonotonicClock::resume();
}

// The model border width changes at once, while the presentation width follows the 0.5 s
// animation. Setting the same selection twice queues nothing.
TEST(NotificationCell, TheRingAnimatesOnlyWhenTheSelectionChanges) {
  auto& clock = AnimationClock::shared();
  MonotonicClock::stop();
  auto cell = UIView::create<KIVNotificationCell>(CGRectMake(0, 0, 80, 96));
  const auto& ring = cell->selectedOverlay()->layer();

  cell->setSelected(true);
  EXPECT_TRUE(cell->isSelected());
  EXPECT_EQ(ring->borderWidth(), 3);
  EXPECT_EQ(ring->presentationBorderWidth(), 0);
  MonotonicClock::advance(500ms);
  EXPECT_EQ(ring->presentationBorderWidth(), 3);

  cell->setSelected(true);
  EXPECT_FALSE(clock.hasPendingAnimations());

  cell->setSelected(false);
  EXPECT_FALSE(cell->isSelected());
  EXPECT_EQ(ring->borderWidth(), 0);
  EXPECT_TRUE(clock.hasPendingAnimations());
  // The deselect animation is run to its end before the clock resumes, so nothing is left pending
  // for other tests.
  MonotonicClock::advance(500ms);
  MonotonicClock::resume();
}

// Reuse happens 100 ms into the ring animation. Image, selection and both border widths must be
// cleared at once, and a later select must ring again.
TEST(NotificationCell, AReusedCellStartsWithNoImageAndNoRing) {
  MonotonicClock::stop();
  auto cell = UIView::create<KIVNotificationCell>(CGRectMake(0, 0, 80, 96));
  auto image = UIImage::imageWithPixels(2, 2, std::vector<std::uint32_t>(4, 0xFFFF0000));
  cell->setImage(image);
  EXPECT_EQ(cell->imageView()->image(), image);
  cell->setSelected(true);
  MonotonicClock::advance(100ms); // mid-animation

  cell->prepareForReuse();
  EXPECT_FALSE(cell->image());
  EXPECT_FALSE(cell->imageView()->image());
  EXPECT_EQ(cell->selectedOverlay()->layer()->borderWidth(), 0);
  EXPECT_EQ(cell->selectedOverlay()->layer()->presentationBorderWidth(), 0) << "the ring goes at once";
  EXPECT_FALSE(cell->isSelected());

  // Shown again for a selected item, it rings again.
  cell->setSelected(true);
  EXPECT_EQ(cell->selectedOverlay()->layer()->borderWidth(), 3);
  MonotonicClock::advance(500ms);
  MonotonicClock::resume();
}

// --- runs in a process of its own, for another device or bundle (see the tests below) ---

namespace {

// An unset variable reads as "", so unset and empty are treated the same.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Runs one disabled test of this program in a child process with `env` and expects it to pass.
void expectChildPasses(const std::string& test, const std::vector<std::pair<std::string, std::string>>& env) {
  // The disabled test is named exactly through the filter and allowed to run by the flag. `env` is
  // passed to the child, which is how the child gets its expected values.
  auto run = runProcess({currentExecutable(), "--gtest_also_run_disabled_tests", "--gtest_filter=" + test}, env);
  EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
  // The exit status alone is not enough. A child that skipped or matched no test would also exit
  // 0, so the gtest summary must report exactly one passed test.
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

} // namespace

// This test only runs in a child started by LaysOutForEachScreenWidth, whose device profile sets
// the screen width. The fixture is not used here, so the setup is repeated by hand.
TEST(PresentationOnDevice, DISABLED_LaysOutForTheScreen) {
  if (environment("KIV_EXPECTED_TEXT_SIZE").empty())
    GTEST_SKIP() << "run by LaysOutForEachScreenWidth";
  const double width = UIScreen::mainScreen()->bounds().size.width;
  EXPECT_NEAR(KIVNotificationView::textSize(), std::stod(environment("KIV_EXPECTED_TEXT_SIZE")), 1e-9);

  NotificationFolder folder;
  SecurityScopedAccess::grantFolder(folder.path().string());
  MonotonicClock::stop(); // as the host does
  auto controller = as<KIVNotificationViewController>(
      ClassRegistry::shared().classNamed("KIVNotificationViewController")->makeInstance());
  // The height is only a start; settle fits it to the content.
  controller->view()->setFrame(CGRectMake(0, 0, width, 1000));
  controller->didReceiveNotification(
      notificationWith(NotificationFolder::attachmentsFor(folder.writeLooks({{kRed, kGreen}, {kBlue, kYellow}})),
                       Str("Title"), Str("Body")));
  settle(controller->view());

  auto view = controller->notificationView();
  EXPECT_TRUE(rectNear(view->frame(), controller->view()->bounds()));
  for (const auto& label : {view->titleLabel(), view->bodyLabel(), view->collectionViewTitle()})
    EXPECT_NEAR(label->font()->pointSize(), KIVNotificationView::textSize(), 1e-9);

  CGRect title = view->titleLabel()->frame(), body = view->bodyLabel()->frame();
  // Only the title's origin is checked, at 16 from the left and 20 from the top. Its size is
  // zeroed on both sides so the text's size does not matter.
  EXPECT_TRUE(rectNear(CGRectMake(title.origin.x, title.origin.y, 0, 0), CGRectMake(16, 20, 0, 0)));
  // The body starts where the title ends and is width − 32 wide, 16 on each side. At 390 that is
  // 358.
  EXPECT_TRUE(rectNear(CGRectMake(body.origin.x, body.origin.y, body.size.width, 0),
                       CGRectMake(16, CGRectGetMaxY(title), width - 32, 0)));

  CGRect before = view->beforeImageView()->frame(), after = view->afterImageView()->frame();
  // The two images share the full width less a 2-point gap, and are three quarters of the width
  // tall. At 390: before is {0, y, 194, 292.5} and after starts at 196.
  EXPECT_TRUE(rectNear(before, CGRectMake(0, CGRectGetMaxY(body) + 20, width / 2 - 1, width * 0.75)));
  EXPECT_TRUE(rectNear(after, CGRectMake(width / 2 + 1, before.origin.y, width / 2 - 1, width * 0.75)));
  EXPECT_NEAR(after.origin.x - CGRectGetMaxX(before), 2, 1e-6);

  CGRect heading = view->collectionViewTitle()->frame();
  // The heading starts 16 in and 20 below the images, and its right edge is checked to reach the
  // view's edge.
  EXPECT_TRUE(
      rectNear(CGRectMake(heading.origin.x, heading.origin.y, 0, 0), CGRectMake(16, CGRectGetMaxY(before) + 20, 0, 0)));
  EXPECT_NEAR(CGRectGetMaxX(heading), width, 1e-6);

  auto strip = view->collectionView();
  // The strip spans the full width and is 110 tall. Its 80×96 cells sit at y 15, and each cell
  // starts 90 after the last: 16, then 106.
  EXPECT_TRUE(rectNear(strip->frame(), CGRectMake(0, CGRectGetMaxY(heading), width, 110)));
  EXPECT_NEAR(CGRectGetMaxY(strip->frame()), view->bounds().size.height, 1e-6) << "the strip ends the content";
  for (NSInteger item = 0; item < 2; ++item) {
    auto cell = cellAt(controller, item);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(rectNear(cell->frame(), CGRectMake(16 + 90 * item, 15, 80, 96))) << "item " << item;
  }
  // Item 0's ring has finished animating to 3 after settle.
  EXPECT_EQ(cellAt(controller, 0)->selectedOverlay()->layer()->presentationBorderWidth(), 3);
}

TEST(PresentationOnDevice, LaysOutForEachScreenWidth) {
  NotificationFolder folder;
  struct Case {
    double width;
    const char* textSize;
  };
  // Each width runs in its own child with the text size it must report, given as a string the
  // child parses with stod. The 768 and 429 cases both expect 18.
  for (const Case& c : {Case{390, "16.38"}, Case{768, "18"}, Case{375, "15.75"}, Case{429, "18"}}) {
    SCOPED_TRACE(c.width);
    // profile.json is rewritten for each case. Each child finishes, giving an exit status, before
    // the next case writes it again.
    auto profile = folder.writeNotification("profile.json", "{\"screenWidth\": " + std::to_string(c.width) + "}");
    expectChildPasses("PresentationOnDevice.DISABLED_LaysOutForTheScreen",
                      {{"CR_DEVICE_PROFILE", profile}, {"KIV_EXPECTED_TEXT_SIZE", c.textSize}});
  }
}

// Runs only in a child whose environment names the main bundle, the preferred language and the
// heading to expect.
TEST(Localization, DISABLED_HeadingComesFromTheMainBundle) {
  if (environment("KIV_EXPECTED_HEADING").empty())
    GTEST_SKIP() << "run by HeadingIsLocalizedOrFallsBack";
  auto view = UIView::create<KIVNotificationView>(CGRectZero);
  EXPECT_EQ(view->collectionViewTitle()->text(), environment("KIV_EXPECTED_HEADING"));
}

TEST(Localization, HeadingIsLocalizedOrFallsBack) {
  NotificationFolder folder;
  // A bundle whose table lacks the key, and one without any table.
  std::filesystem::create_directories(folder.path() / "lacking/en.lproj");
  // This table holds only a different key, so the heading's key is missing from it.
  std::ofstream(folder.path() / "lacking/en.lproj/LocalizableNotifications.strings") << "\"Other\" = \"Andere\";\n";
  std::filesystem::create_directories(folder.path() / "empty");
  struct Case {
    std::string bundle;
    const char* language;
    const char* heading;
  };
  // The first three cases expect the heading in the language asked for. The last two, a table
  // lacking the key and a bundle with no table, both expect "More Looks".
  const Case cases[] = {
      {KIV_BUNDLE_DIR, "de", "Weitere Looks"},
      {KIV_BUNDLE_DIR, "fr-FR", "Plus de looks"},
      {KIV_BUNDLE_DIR, "en", "More Looks"},
      {(folder.path() / "lacking").string(), "en", "More Looks"},
      {(folder.path() / "empty").string(), "de", "More Looks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle + " " + c.language);
    auto profile =
        folder.writeNotification("profile.json", std::string("{\"preferredLanguages\": [\"") + c.language + "\"]}");
    expectChildPasses(
        "Localization.DISABLED_HeadingComesFromTheMainBundle",
        {{"CR_DEVICE_PROFILE", profile}, {"CR_MAIN_BUNDLE", c.bundle}, {"KIV_EXPECTED_HEADING", c.heading}});
  }
}

// Eight threads wait at the barrier, so their first calls to localizationTables start together.
// All of them, and a later call, must get the same result: one table named
// LocalizableNotifications in the main bundle.
TEST(Localization, DISABLED_TablesAreMadeOnceWhenFirstCallsRace) {
  if (environment("KIV_RACE").empty())
    GTEST_SKIP() << "run by TablesAreMadeOnceAcrossThreads";
  constexpr int kThreads = 8;
  std::barrier start(kThreads);
  std::vector<Ref<NSDictionary>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = KIVLocalization::localizationTables();
    });
  for (auto& t : threads)
    t.join();
  for (const auto& tables : seen)
    EXPECT_EQ(tables, seen[0]);
  // The call after the race must give what the racers got, so the tables were not made again.
  EXPECT_EQ(KIVLocalization::localizationTables(), seen[0]);
  ASSERT_EQ(seen[0]->count(), 1u);
  auto table = as<CRLocalizationTable>(seen[0]->objectForKey("LocalizableNotifications"));
  ASSERT_TRUE(table);
  EXPECT_EQ(table->tableName()->string(), "LocalizableNotifications");
  EXPECT_EQ(table->bundle(), NSBundle::mainBundle());
}

// The child must start fresh, otherwise an earlier test in this process could already have made
// the tables.
TEST(Localization, TablesAreMadeOnceAcrossThreads) {
  // In a fresh process, so that the racing calls are really the first.
  expectChildPasses("Localization.DISABLED_TablesAreMadeOnceWhenFirstCallsRace", {{"KIV_RACE", "1"}});
}

// The title property keeps all 200 000 characters, while the label shows only
// kMaximumShownCharacters of them followed by an ellipsis.
TEST(NotificationViewText, AVeryLongTitleShowsItsBeginningEndedByAnEllipsis) {
  auto view = UIView::create<KIVNotificationView>(CGRectMake(0, 0, 390, 100));
  const std::string title(200'000, 'a');
  view->setTitle(Str(title));
  EXPECT_EQ(view->title()->string(), title) << "the property keeps the whole text";
  const std::string& shown = view->titleLabel()->text();
  EXPECT_EQ(shown, std::string(KIVNotificationView::kMaximumShownCharacters, 'a') + "\u2026");

  // The cut never splits a character: 3999 letters then emoji of four bytes and a family of seven code points.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  // The family counts as one character. So kMaximumShownCharacters − 1 letters plus one family
  // reach the limit, and the second family and "tail" are cut.
  std::string mixed(KIVNotificationView::kMaximumShownCharacters - 1, 'b');
  mixed += family + family + "tail";
  view->setBody(Str(mixed));
  EXPECT_EQ(view->bodyLabel()->text(),
            std::string(KIVNotificationView::kMaximumShownCharacters - 1, 'b') + family + "\u2026");

  // A text within the limit is shown as it is.
  view->setBody(Str("Two looks"));
  EXPECT_EQ(view->bodyLabel()->text(), "Two looks");

  // And the long title lays out and draws (in linear time; bench_layout and the host show how long).
  view->setFrame(CGRectMake(0, 0, 390, view->systemLayoutSizeFittingSize({390, 0}).height));
  view->layoutIfNeeded();
  // The whole shown title wraps on many lines; its label is taller than 100 times its point size.
  EXPECT_GT(view->titleLabel()->frame().size.height, 100 * view->titleLabel()->font()->pointSize());
  EXPECT_TRUE(renderViewToImage(view, 1));
}
