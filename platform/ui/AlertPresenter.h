// plat::ui::AlertPresenter: puts AlertCenter's alerts on the screen. Each
// alert presented is shown as an AlertController over the main window's top
// controller (on the main queue, in the order presented); once answered (on
// screen or through answer-alert) it is dismissed. A window without a root
// controller shows nothing: the alert is still listed and answered. The
// alerts show and leave without animation, so an answer acts at once.
#pragma once

namespace plat::ui {

class AlertPresenter {
 public:
  // Once per process (later calls do nothing); main thread.
  static void install();
};

}  // namespace plat::ui
