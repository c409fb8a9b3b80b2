// plat::ui::UIClock: the time animations run on.
//
// now() is plat::Clock's monotonic reading in seconds, so a test's
// plat::ManualClock moves every animation (and fires the display link's
// frames) from ManualClock::advance. In instant mode every animation added
// from then on ends at once (its completion at the next frame, finished),
// for tests and runs that want final states only. Main thread.
#pragma once

namespace plat::ui {

class UIClock {
 public:
  static double now();
  static void setInstant(bool instant);
  static bool instant();
};

}  // namespace plat::ui
