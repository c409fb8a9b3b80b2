/*
 * Turns each keyboard frame notification into a state by intersecting the end frame with the main
 * screen, and passes it on only when it differs from the last. The constructor's callback captures
 * this, so the subscription must end before the object does. The destructor sees to that through
 * unregisterForNotifications, which zeroes the token and so may be called again.
 */
#include "podcasts/Source/Classes/Utility/BWKeyboardStateObserver.h"

#include <algorithm>
#include <utility>

#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"

BWKeyboardStateObserver::BWKeyboardStateObserver(StateChangeBlock block) : block_(std::move(block)) {
  token_ = plat::LocalNotificationCenter::shared().addObserver(
      plat::ui::kKeyboardWillChangeFrameNotification,
      [this](const std::string&, const plat::ValueRef& userInfo) { keyboardWillChangeFrame(userInfo); });
}

BWKeyboardStateObserver::~BWKeyboardStateObserver() { unregisterForNotifications(); }

void BWKeyboardStateObserver::unregisterForNotifications() {
  if (token_ == 0) return;
  plat::LocalNotificationCenter::shared().removeObserver(token_);
  token_ = 0;
}

int32_t BWKeyboardStateObserver::stateForFrame(const plat::image::Rect& frame, const plat::image::Rect& screen) {
  const double left = std::max(frame.origin.x, screen.origin.x);
  const double right = std::min(frame.origin.x + frame.size.width, screen.origin.x + screen.size.width);
  const double top = std::max(frame.origin.y, screen.origin.y);
  const double bottom = std::min(frame.origin.y + frame.size.height, screen.origin.y + screen.size.height);
  const bool overlaps = frame.size.width > 0 && frame.size.height > 0 && left < right && top < bottom;
  if (!overlaps) return kHidden;
  // The bottom edges are compared exactly: on a screen 1080 high, y 680 with height 400 is docked,
  // while y 900 with height 400 ends at 1300 and is floating.
  return frame.origin.y + frame.size.height == screen.origin.y + screen.size.height ? kDocked : kFloating;
}

void BWKeyboardStateObserver::keyboardWillChangeFrame(const plat::ValueRef& userInfo) {
  const plat::image::Rect frame = plat::ui::keyboardFrameEnd(userInfo).value_or(plat::image::Rect{});
  const int32_t state = stateForFrame(frame, plat::ui::Screen::main().bounds());
  if (state == currentState_) return;
  if (block_) block_(state, userInfo);
  currentState_ = state;
}
