#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/views/UIImageView.h"
#include "platform/uikit/views/UIView.h"
#include "platform/uikit/views/UIViewAnimation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class AnimationTest : public testing::Test {
protected:
  // The clock is process-wide and only moves forward: each test stops it and works relative to the time it starts at.
  void SetUp() override {
    MonotonicClock::stop();
    MonotonicClock::advance(std::chrono::seconds(10));
    t0 = clock.now();
    ASSERT_FALSE(clock.hasPendingAnimations());
  }
  // Shows animation time t0 + seconds; the completions due on the way run as the advance passes their ends.
  void at(double seconds) { MonotonicClock::advanceTo(clock.timePointAt(t0 + seconds)); }

  AnimationClock& clock = AnimationClock::shared();
  MainRunLoop& loop = MainRunLoop::shared();
  double t0 = 0;
};

TEST_F(AnimationTest, ModelValuesApplyAtOnceWhilePresentationFollowsTheClock) {
  auto view = UIView::create<UIView>();
  int completions = 0;
  UIView::animateWithDuration(
      0.5, 0, UIViewAnimationOptionNone,
      [&] {
        view->setAlpha(0);
        view->layer()->setBorderWidth(3);
      },
      [&](bool finished) {
        EXPECT_TRUE(finished);
        ++completions;
      });
  EXPECT_EQ(view->alpha(), 0);
  EXPECT_EQ(view->layer()->borderWidth(), 3);
  EXPECT_TRUE(clock.hasPendingAnimations());
  EXPECT_EQ(loop.nextTimerDate(), clock.timePointAt(t0 + 0.5)) << "the completion waits for the end";

  struct Step {
    double time, alpha, border;
  };
  // The default curve eases in and out: a quarter of the way in time is an eighth of the way in value.
  for (Step s : {Step{0, 1, 0}, Step{0.125, 0.875, 0.375}, Step{0.25, 0.5, 1.5}, Step{0.375, 0.125, 2.625}}) {
    at(s.time);
    EXPECT_NEAR(view->presentationAlpha(), s.alpha, 1e-9) << s.time;
    EXPECT_NEAR(view->layer()->presentationBorderWidth(), s.border, 1e-9) << s.time;
    EXPECT_EQ(completions, 0);
  }
  at(0.5);
  EXPECT_EQ(view->presentationAlpha(), 0);
  EXPECT_EQ(view->layer()->presentationBorderWidth(), 3);
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(clock.hasPendingAnimations());
}

TEST_F(AnimationTest, CurvesDelaysAndInterruptions) {
  auto view = UIView::create<UIView>();
  UIView::animateWithDuration(1, 0.5, UIViewAnimationOptionCurveLinear, [&] { view->setAlpha(0); });
  at(0.25);
  EXPECT_EQ(view->presentationAlpha(), 1) << "still waiting for the delay";
  at(0.75);
  EXPECT_NEAR(view->presentationAlpha(), 0.75, 1e-9);
  // A new animation starts from what is shown, not from the old model value.
  UIView::animateWithDuration(1, 0, UIViewAnimationOptionCurveLinear, [&] { view->setAlpha(1); });
  EXPECT_NEAR(view->presentationAlpha(), 0.75, 1e-9);
  at(1.25);
  EXPECT_NEAR(view->presentationAlpha(), 0.875, 1e-9);
  at(1.75);
  EXPECT_EQ(view->presentationAlpha(), 1);
  EXPECT_FALSE(clock.hasPendingAnimations());
}

TEST_F(AnimationTest, ZeroDurationAndChangesOutsideAnimationsShowAtOnce) {
  auto view = UIView::create<UIView>();
  bool completed = false;
  UIView::animateWithDuration(
      0, 0, UIViewAnimationOptionNone, [&] { view->layer()->setCornerRadius(18); }, [&](bool) { completed = true; });
  EXPECT_EQ(view->layer()->presentationCornerRadius(), 18);
  EXPECT_FALSE(completed) << "completions run from the run loop, never inside the call";
  EXPECT_TRUE(clock.hasPendingAnimations());
  EXPECT_TRUE(loop.hasPendingWork());
  loop.runUntilIdle();
  EXPECT_TRUE(completed);
  EXPECT_FALSE(clock.hasPendingAnimations());

  view->setAlpha(0.25);
  EXPECT_EQ(view->presentationAlpha(), 0.25);
  UIView::animateWithDuration(0.5, [&] {
    UIView::performWithoutAnimation([&] { view->layer()->setBorderWidth(2); });
    view->setAlpha(1);
  });
  EXPECT_EQ(view->layer()->presentationBorderWidth(), 2);
  EXPECT_EQ(view->presentationAlpha(), 0.25);
  // A plain change during an animation takes effect at once and ends it.
  view->setAlpha(0.5);
  EXPECT_EQ(view->presentationAlpha(), 0.5);
}

TEST_F(AnimationTest, ImagesCrossFadeFromThePreviousOne) {
  auto imageView = UIView::create<UIImageView>();
  auto first = UIImage::imageWithPixels(1, 1, {0xffff0000u});
  auto second = UIImage::imageWithPixels(1, 1, {0xff00ff00u});
  imageView->setImage(first);
  EXPECT_EQ(imageView->imageTransition().second, 1);
  UIView::animateWithDuration(0.5, 0, UIViewAnimationOptionCurveLinear, [&] { imageView->setImage(second); });
  EXPECT_EQ(imageView->image(), second);
  at(0.25);
  {
    auto [from, progress] = imageView->imageTransition();
    EXPECT_EQ(from, first);
    EXPECT_NEAR(progress, 0.5, 1e-9);
  }
  std::weak_ptr<UIImage> left = first;
  first.reset();
  EXPECT_FALSE(left.expired()) << "kept while the fade shows it";
  at(0.5);
  EXPECT_EQ(imageView->imageTransition().second, 1);
  EXPECT_TRUE(left.expired()) << "let go once the fade is over";
}

TEST_F(AnimationTest, CompletionsMayStartNewAnimations) {
  auto view = UIView::create<UIView>();
  std::vector<int> order;
  UIView::animateWithDuration(
      0.2, 0, UIViewAnimationOptionNone, [&] { view->setAlpha(0.5); },
      [&](bool) {
        order.push_back(1);
        UIView::animateWithDuration(
            0.2, 0, UIViewAnimationOptionNone, [&] { view->setAlpha(0); }, [&](bool) { order.push_back(2); });
      });
  at(0.2);
  EXPECT_EQ(order, std::vector<int>{1});
  EXPECT_TRUE(clock.hasPendingAnimations());
  at(0.4);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_FALSE(clock.hasPendingAnimations());
}

TEST_F(AnimationTest, ACompletionIsARunLoopTimerThatFiresAtTheAnimationsEndAndNotBefore) {
  auto view = UIView::create<UIView>();
  std::vector<MonotonicClock::time_point> ranAt;
  UIView::animateWithDuration(
      0.5, 0.25, UIViewAnimationOptionNone, [&] { view->setAlpha(0); },
      [&](bool finished) {
        EXPECT_TRUE(finished);
        EXPECT_EQ(view->presentationAlpha(), 0) << "the animation shows its end when the completion runs";
        ranAt.push_back(MonotonicClock::now());
      });
  const MonotonicClock::time_point end = clock.timePointAt(t0 + 0.75);
  EXPECT_EQ(loop.nextTimerDate(), end);

  // Running the loop does not bring the end nearer, and a nanosecond before it the completion still waits.
  EXPECT_EQ(loop.runUntilIdle(), 0u);
  MonotonicClock::advanceTo(end - std::chrono::nanoseconds(1));
  loop.runUntilIdle();
  EXPECT_TRUE(ranAt.empty());
  EXPECT_TRUE(clock.hasPendingAnimations());

  // Advanced past the end, it ran on the way, at the end's exact time, and only once.
  MonotonicClock::advance(std::chrono::seconds(1));
  EXPECT_EQ(ranAt, std::vector<MonotonicClock::time_point>{end});
  EXPECT_FALSE(clock.hasPendingAnimations());
  EXPECT_EQ(loop.nextTimerDate(), MonotonicClock::time_point::max());
  loop.runUntilIdle();
  EXPECT_EQ(ranAt.size(), 1u);
}

TEST_F(AnimationTest, CompletionsRunInTheOrderTheAnimationsEnd) {
  auto view = UIView::create<UIView>();
  std::vector<std::string> order;
  struct Case {
    const char* name;
    double duration, delay;
  };
  // Started in this order; they end long, short, delayed, with the zero-length one first and the two equal ends in
  // the order they were started.
  const Case cases[] = {
      {"long", 0.6, 0}, {"short", 0.2, 0}, {"delayed", 0.1, 0.3}, {"same end as short", 0.2, 0}, {"at once", 0, 0}};
  for (const Case& c : cases)
    UIView::animateWithDuration(
        c.duration, c.delay, UIViewAnimationOptionNone, [&] { view->setAlpha(0.5); },
        [&order, name = c.name](bool) { order.push_back(name); });
  at(1);
  EXPECT_EQ(order, (std::vector<std::string>{"at once", "short", "same end as short", "delayed", "long"}));
  EXPECT_FALSE(clock.hasPendingAnimations());
}

} // namespace
