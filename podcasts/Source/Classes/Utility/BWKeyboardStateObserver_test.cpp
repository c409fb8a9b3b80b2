/*
 * Drives an observer through the shared notification center, posting frames as the keyboard would
 * and checking both the state and what the block was told. The first test runs one observer
 * through a table of frames, so each row starts from the state the row before left and the order
 * of rows matters. The second covers a notification of another name and a frame posted after the
 * observer is destroyed.
 */
#include "podcasts/Source/Classes/Utility/BWKeyboardStateObserver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"

namespace {

using plat::image::makeRect;

void post(const plat::ValueRef& info) {
  plat::LocalNotificationCenter::shared().post(plat::ui::kKeyboardWillChangeFrameNotification, info);
}

TEST(BWKeyboardStateObserverTest, EachPostedFrameThatChangesTheStateReachesTheBlockFirst) {
  const auto screen = plat::ui::Screen::main().bounds();
  // The frames in the table are laid out for this size: y 680 plus height 400 is docked only
  // because the screen ends at 1080.
  ASSERT_EQ(screen, makeRect(0, 0, 1920, 1080));
  struct Seen {
    int32_t state, before;
    bool sameInfo;
  };
  std::vector<Seen> seen;
  plat::ValueRef posted;
  // The block has to ask the observer for its state, but is built before the observer exists; the
  // pointer is filled in before the first post, so the block never meets it null.
  BWKeyboardStateObserver* observing = nullptr;
  BWKeyboardStateObserver observer([&](int32_t state, const plat::ValueRef& info) {
    seen.push_back({state, observing->currentState(), info == posted});
  });
  observing = &observer;
  EXPECT_EQ(observer.currentState(), BWKeyboardStateObserver::kUndetermined);

  struct Case {
    const char* name;
    plat::ValueRef info;
    int32_t state;
    bool told;
  };
  const Case cases[] = {
      // The first frame always reaches the block: the state starts undetermined.
      {"docked", plat::ui::keyboardFrameUserInfo(makeRect(0, 680, 1920, 400)), 1, true},
      {"docked again", plat::ui::keyboardFrameUserInfo(makeRect(0, 680, 1920, 400)), 1, false},
      {"docked, narrower", plat::ui::keyboardFrameUserInfo(makeRect(300, 880, 600, 200)), 1, false},
      {"floating", plat::ui::keyboardFrameUserInfo(makeRect(400, 300, 800, 300)), 0, true},
      {"split, past the bottom", plat::ui::keyboardFrameUserInfo(makeRect(0, 900, 1920, 400)), 0, false},
      {"below the screen, touching its edge", plat::ui::keyboardFrameUserInfo(makeRect(0, 1080, 1920, 400)), 2,
       true},
      {"no frame", plat::Value::dictionary(), 2, false},
      {"on screen again", plat::ui::keyboardFrameUserInfo(makeRect(0, 780, 1920, 300)), 1, true},
      {"a frame that is not four numbers",
       plat::Value::dictionary({{"frameEnd", plat::Value::array({plat::Value::float64(0)})}}), 2, true},
      {"empty, on screen", plat::ui::keyboardFrameUserInfo(makeRect(10, 10, 0, 0)), 2, false},
  };
  for (const Case& c : cases) {
    const size_t before = seen.size();
    const int32_t was = observer.currentState();
    // Set before posting, since the block compares it with the information it receives while post
    // is still running.
    posted = c.info;
    post(c.info);
    EXPECT_EQ(observer.currentState(), c.state) << c.name;
    // An assertion, not an expectation: if the first frame told the block nothing, back() below
    // would read an empty vector.
    ASSERT_EQ(seen.size(), before + (c.told ? 1 : 0)) << c.name;
    if (c.told) {
      EXPECT_EQ(seen.back().state, c.state) << c.name;
      EXPECT_EQ(seen.back().before, was) << c.name;  // currentState follows the block
      EXPECT_TRUE(seen.back().sameInfo) << c.name;
    }
  }

  // Unregistered, it hears nothing more.
  observer.unregisterForNotifications();
  post(plat::ui::keyboardFrameUserInfo(makeRect(0, 680, 1920, 400)));
  // The frame just posted is a docked one, so a live subscription would have moved the state from
  // hidden to 1.
  EXPECT_EQ(observer.currentState(), BWKeyboardStateObserver::kHidden);
  // One entry for each row marked told: docked, floating, below the screen, on screen again, and
  // the malformed frame.
  EXPECT_EQ(seen.size(), 5u);
}

TEST(BWKeyboardStateObserverTest, WithNoKeyboardDrawnTheStateStaysUndetermined) {
  int calls = 0;
  {
    BWKeyboardStateObserver observer([&](int32_t, const plat::ValueRef&) { ++calls; });
    plat::LocalNotificationCenter::shared().post("plat.ui.SomethingElse");
    EXPECT_EQ(observer.currentState(), BWKeyboardStateObserver::kUndetermined);
  }
  // Gone without unregistering first: a later frame reaches no one.
  post(plat::ui::keyboardFrameUserInfo(makeRect(0, 680, 1920, 400)));
  EXPECT_EQ(calls, 0);
}

}  // namespace
