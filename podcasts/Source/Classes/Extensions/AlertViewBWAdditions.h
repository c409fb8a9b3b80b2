// AlertView(BWAdditions): the older alert with a completion block instead of
// a delegate. The block is kept with the alert (the platform's associated
// value "com.zarvo.podcasts.alertkey") and runs once, with the pressed
// button's index. Main thread.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/ui/AlertView.h"

class AlertViewBWAdditions {
 public:
  using Handler = std::function<void(int64_t buttonIndex)>;
  static constexpr const char* kAlertKey = "com.zarvo.podcasts.alertkey";

  static void setHandler(plat::ui::AlertView& alert, Handler handler);
  static Handler handler(const plat::ui::AlertView& alert);
  // An alert that has a delegate raises "BWAlertViewDelegateExists".
  static void showWithCompletionHandler(plat::ui::AlertView& alert, Handler handler);
  // The alert as its own delegate: runs the block, then forgets it.
  static void alertViewClickedButtonAtIndex(plat::ui::AlertView& alert, int64_t index);
};
