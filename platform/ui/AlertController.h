// plat::ui::AlertController: an in-app alert (AlertCenter.h) drawn over the
// screen: a dimmed backdrop, a panel with the title, the message and one
// button per action in a row. Left and right move focus over the buttons,
// Select answers the focused one, Menu answers the cancel action (an alert
// without one ignores Menu). Answers go to AlertCenter, which dismisses the
// controller through AlertPresenter. Its fields take no text on screen: a
// field's text comes only with answer-alert, a secure one from the client's
// terminal. Shown over the full screen, the screen beneath stays. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/AlertCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

namespace plat::ui {

class AlertController : public ViewController {
  PLAT_UI_CLASS(AlertController)
 public:
  static constexpr double kPanelWidth = 800;
  static constexpr double kButtonHeight = 66;

  AlertController(uint64_t id, Alert alert);

  uint64_t alertId() const { return id_; }
  const Alert& alert() const { return alert_; }
  // One per action, in order (the view is loaded first).
  const std::vector<std::shared_ptr<Button>>& buttons();

  bool pressEnded(const Press& press) override;

 protected:
  void loadView() override;

 private:
  void answer(size_t action);
  uint64_t id_;
  Alert alert_;
  std::vector<std::shared_ptr<Button>> buttons_;
};

}  // namespace plat::ui
