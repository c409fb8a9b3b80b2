#include "platform/ui/PreviewingContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace plat::ui {
namespace {

// A delegate that previews a fresh screen, or nothing, and records commits.
struct Delegate : PreviewingDelegate {
  std::shared_ptr<ViewController> previewingViewControllerForLocation(PreviewingContext&, image::Point at) override {
    asked.push_back(at);
    return offers ? ViewController::make<ViewController>() : nullptr;
  }
  void previewingCommitViewController(PreviewingContext& context, const std::shared_ptr<ViewController>& p) override {
    EXPECT_FALSE(context.preview());
    committed.push_back(p);
  }
  bool offers = true;
  std::vector<image::Point> asked;
  std::vector<std::shared_ptr<ViewController>> committed;
};

// The source view inside a window, touched beside a view that counts the
// touches it still gets.
struct Toucher : View {
  using View::View;
  void touchesBegan(const Touch&) override { ++began; }
  void touchesEnded(const Touch&) override { ++ended; }
  int began = 0, ended = 0;
};

struct Scene {
  std::shared_ptr<Window> window = std::make_shared<Window>(image::makeRect(0, 0, 1920, 1080));
  std::shared_ptr<Toucher> source = std::make_shared<Toucher>(image::makeRect(100, 100, 800, 600));
  std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
  std::shared_ptr<PreviewingContext> context;
  Scene() {
    window->makeKeyAndVisible();
    window->addSubview(source);
    context = PreviewingContext::registerForPreviewing(delegate, *source);
  }
  void touch(Touch::Phase phase, double x, double y, double t) { window->sendTouch({phase, {x, y}, t}); }
  // A pointer at (x, y) from t0 until t1, moving `drift` points on the way.
  void hold(double x, double y, double t0, double t1, double drift = 0) {
    touch(Touch::Phase::kBegan, x, y, t0);
    touch(Touch::Phase::kMoved, x + drift / 2, y, (t0 + t1) / 2);
    touch(Touch::Phase::kMoved, x + drift, y, t1);
    touch(Touch::Phase::kEnded, x + drift, y, t1);
  }
  void tap(double x, double y, double t) {
    touch(Touch::Phase::kBegan, x, y, t);
    touch(Touch::Phase::kEnded, x, y, t + 0.05);
  }
};

TEST(PreviewingContext, AHoldStillForHalfASecondPreviewsAndTheNextTapCommits) {
  Scene s;
  s.hold(300, 250, 10.0, 10.0 + PreviewingContext::kHoldSeconds);
  ASSERT_EQ(s.delegate->asked.size(), 1u);
  // In the source view's coordinates.
  EXPECT_EQ(s.delegate->asked[0].x, 200);
  EXPECT_EQ(s.delegate->asked[0].y, 150);
  ASSERT_TRUE(s.context->preview());
  // The held touch went no further than its beginning.
  EXPECT_EQ(s.source->ended, 0);
  const auto preview = s.context->preview();

  const int began = s.source->began;
  s.tap(300, 250, 11.0);
  ASSERT_EQ(s.delegate->committed.size(), 1u);
  EXPECT_EQ(s.delegate->committed[0], preview);
  EXPECT_FALSE(s.context->preview());
  // The committing tap was not the view's.
  EXPECT_EQ(s.source->began, began);
  EXPECT_EQ(s.source->ended, 0);

  // The next tap is the view's own again.
  s.tap(300, 250, 12.0);
  EXPECT_EQ(s.source->ended, 1);
  EXPECT_EQ(s.delegate->committed.size(), 1u);
}

TEST(PreviewingContext, ShortMovingOrRefusedHoldsPreviewNothing) {
  struct Case {
    const char* what;
    double seconds, drift;
    bool offers;
  };
  const Case cases[] = {
      {"too short", PreviewingContext::kHoldSeconds - 0.1, 0, true},
      {"moving", PreviewingContext::kHoldSeconds + 0.2, PreviewingContext::kSlop + 5, true},
      {"nothing there", PreviewingContext::kHoldSeconds, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    s.delegate->offers = c.offers;
    s.hold(300, 250, 5.0, 5.0 + c.seconds, c.drift);
    EXPECT_FALSE(s.context->preview());
    EXPECT_EQ(s.delegate->asked.size(), c.offers ? 0u : 1u);
    // The touch stayed the view's.
    EXPECT_EQ(s.source->ended, 1);
    s.tap(300, 250, 7.0);
    EXPECT_TRUE(s.delegate->committed.empty());
  }
}

TEST(PreviewingContext, ATouchThatIsNoTapDropsThePreviewAndUnregisteringEndsPreviews) {
  Scene s;
  s.hold(300, 250, 1.0, 1.0 + PreviewingContext::kHoldSeconds);
  ASSERT_TRUE(s.context->preview());
  // Held again rather than tapped: dropped, not committed.
  s.hold(300, 250, 3.0, 3.0 + PreviewingContext::kHoldSeconds);
  EXPECT_FALSE(s.context->preview());
  EXPECT_TRUE(s.delegate->committed.empty());

  s.context->unregister();
  s.hold(300, 250, 5.0, 5.0 + PreviewingContext::kHoldSeconds);
  EXPECT_EQ(s.delegate->asked.size(), 1u);
  EXPECT_FALSE(s.context->preview());

  // A delegate that has gone is asked nothing.
  Scene t;
  t.delegate.reset();
  t.hold(300, 250, 1.0, 1.0 + PreviewingContext::kHoldSeconds);
  EXPECT_FALSE(t.context->preview());
}

}  // namespace
}  // namespace plat::ui
