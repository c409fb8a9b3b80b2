// BWKeyboardStateObserver: where the on-screen keyboard is going, from its
// will-change-frame notifications (platform/ui/Keyboard.h), for the search
// screen: 0 floating or split (on screen, its bottom not the screen's), 1
// docked (on screen, its bottom the screen's), 2 hidden (off screen), 3 not
// known yet. The block hears each change of state, on the posting thread,
// before currentState() takes it.
//
// The toolkit draws no on-screen keyboard, so in the application nothing
// posts a frame and the state stays 3.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/image/Geometry.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/value/Value.h"

class BWKeyboardStateObserver {
 public:
  static constexpr int32_t kFloating = 0;
  static constexpr int32_t kDocked = 1;
  static constexpr int32_t kHidden = 2;
  static constexpr int32_t kUndetermined = 3;

  // (the new state, the notification's user information)
  using StateChangeBlock = std::function<void(int32_t state, const plat::ValueRef& userInfo)>;

  explicit BWKeyboardStateObserver(StateChangeBlock block);
  // Unregisters, as its owner would before letting it go.
  ~BWKeyboardStateObserver();
  BWKeyboardStateObserver(const BWKeyboardStateObserver&) = delete;
  BWKeyboardStateObserver& operator=(const BWKeyboardStateObserver&) = delete;

  void unregisterForNotifications();
  int32_t currentState() const { return currentState_; }

  // The state of an end frame against the screen's bounds; a frame not
  // overlapping it (an empty one included) is hidden.
  static int32_t stateForFrame(const plat::image::Rect& frameEnd, const plat::image::Rect& screen);

 private:
  void keyboardWillChangeFrame(const plat::ValueRef& userInfo);

  StateChangeBlock block_;
  int32_t currentState_ = kUndetermined;
  plat::LocalNotificationCenter::Token token_ = 0;
};
