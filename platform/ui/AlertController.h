// plat::ui::AlertController: an in-app alert (AlertCenter.h) drawn over the
// screen: a dimmed backdrop, a panel with the title, the message, a text
// field per field of the alert and one button per action: in a row for the
// alert style (left and right move over them), in a column for an action
// sheet (up and down). Focus starts on the first field, else the first
// button; the focused button is drawn light. Select on a field edits it
// (TextField.h: typed text goes there, a secure one shows bullets), Select on
// a button answers with that action and the fields' texts, Menu answers the
// cancel action (an alert without one ignores Menu). Answers go to
// AlertCenter, which dismisses the controller through AlertPresenter; an
// answer from the socket brings its own texts. Shown over the full screen,
// the screen beneath stays. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/AlertCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace plat::ui {

class AlertController : public ViewController {
  PLAT_UI_CLASS(AlertController)
 public:
  static constexpr double kPanelWidth = 800;
  static constexpr double kButtonHeight = 66;
  static constexpr double kFieldHeight = 66;

  AlertController(uint64_t id, Alert alert);

  uint64_t alertId() const { return id_; }
  const Alert& alert() const { return alert_; }
  // One per action, in order (the view is loaded first).
  const std::vector<std::shared_ptr<Button>>& buttons();
  // One per text field, in order (the view is loaded first).
  const std::vector<std::shared_ptr<TextField>>& textFields();

  bool pressEnded(const Press& press) override;
  std::vector<std::shared_ptr<Responder>> preferredFocusEnvironments() override;
  void didUpdateFocus(const FocusUpdateContext& context, FocusAnimationCoordinator& coordinator) override;

 protected:
  void loadView() override;

 private:
  void answer(size_t action);
  uint64_t id_;
  Alert alert_;
  std::vector<std::shared_ptr<Button>> buttons_;
  std::vector<std::shared_ptr<TextField>> fields_;
};

}  // namespace plat::ui
