// Remote-button recognizers by platform press code, on a real window: each
// reads its own press only; a held select reports began (1) first.
#include "podcasts/Externals/RWTVSupport/GestureRecognizerRWTVAdditions.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"

namespace {

using plat::ui::GestureRecognizer;
using plat::ui::Press;
using State = GestureRecognizer::State;
using G = GestureRecognizerRWTVAdditions;

// A key window with one focusable control in it. Presses are sent to the window and reach the
// recognizer through the focused view, so the control must hold the focus before a press is sent;
// the constructor's last step settles that.
struct Scene {
  std::shared_ptr<plat::ui::Window> window = std::make_shared<plat::ui::Window>(plat::image::makeRect(0, 0, 1920, 1080));
  std::shared_ptr<plat::ui::Control> control =
      std::make_shared<plat::ui::Control>(plat::image::makeRect(100, 100, 200, 100));
  Scene() {
    window->makeKeyAndVisible();
    window->addSubview(control);
    window->focusEngine().updateFocusIfNeeded();
  }
};

// Each row gives the code asked for, the kind of recognizer, the press sent (its second field says
// whether it is held) and the states the action should report, in order. An empty list means that
// the action never runs.
TEST(RemoteRecognizers, EachReadsOnlyItsPressAndAHeldSelectBeginsFirst) {
  struct Case {
    int code;
    bool longPress;
    Press sent;
    std::vector<State> seen;
  };
  const std::vector<Case> cases = {
      {4, false, {Press::Type::kSelect, false}, {State::kEnded}},
      {4, false, {Press::Type::kPlayPause, false}, {}},
      {6, false, {Press::Type::kPlayPause, false}, {State::kEnded}},
      {6, false, {Press::Type::kSelect, false}, {}},
      {4, true, {Press::Type::kSelect, true}, {State::kBegan, State::kEnded}},
      {4, true, {Press::Type::kSelect, false}, {}},
      {4, true, {Press::Type::kPlayPause, true}, {}},
      {99, false, {Press::Type::kSelect, false}, {}},
  };
  for (const auto& c : cases) {
    // A new scene for each case keeps an earlier case's recognizer from also answering the press.
    Scene scene;
    std::vector<State> seen;
    // The state is copied during the call, since the recognizer moves on to another state
    // afterwards.
    auto action = [&seen](GestureRecognizer& r) { seen.push_back(r.state()); };
    std::shared_ptr<GestureRecognizer> recognizer;
    if (c.longPress) {
      recognizer = G::recognizerWithTarget<plat::ui::LongPressGestureRecognizer>(action, c.code);
    } else {
      recognizer = G::recognizerWithTarget<plat::ui::TapGestureRecognizer>(action, c.code);
    }
    scene.control->addGestureRecognizer(recognizer);
    // Without this check, the cases that expect no states would pass merely because the press went
    // elsewhere.
    ASSERT_EQ(scene.window->focusEngine().focusedView(), scene.control);
    scene.window->sendPress(c.sent);
    EXPECT_EQ(seen, c.seen) << "code " << c.code << " long " << c.longPress;
  }
  // Callers may compare the state as a plain number, so its value is pinned.
  EXPECT_EQ(int(State::kBegan), 1);
  EXPECT_EQ(G::pressTypeForCode(4), Press::Type::kSelect);
  EXPECT_EQ(G::pressTypeForCode(6), Press::Type::kPlayPause);
  // 7 is the first code past the known range of 0 to 6.
  EXPECT_EQ(G::pressTypeForCode(7), std::nullopt);
}

}  // namespace
