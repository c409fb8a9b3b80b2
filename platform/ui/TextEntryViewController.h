// plat::ui::TextEntryViewController: the full-screen text entry a hidden
// text field opens when it becomes the first responder (TextField.h): the
// field's placeholder as a prompt over a visible field that starts with the
// hidden one's text and takes the typing. Select ends the entry and hands
// the text to the hidden field; Menu ends it leaving that field's text as it
// was. Either way the hidden field then ends editing, so its delegate hears
// of it once. Main thread.
#pragma once

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace plat::ui {

class TextEntryViewController : public ViewController, private TextFieldDelegate {
  PLAT_UI_CLASS(TextEntryViewController)
 public:
  static constexpr double kFieldWidth = 1000;
  static constexpr double kFieldHeight = 66;

  explicit TextEntryViewController(const std::shared_ptr<TextField>& target);

  // Presents the entry for the field over the window's top controller; null
  // when the field is in no window that shows a controller.
  static std::shared_ptr<TextEntryViewController> presentFor(const std::shared_ptr<TextField>& target);

  // The visible field (the view is loaded first).
  const std::shared_ptr<TextField>& entryField();
  // Ends the entry, keeping the typed text or not; once only.
  void finish(bool keep);

  std::vector<std::shared_ptr<Responder>> preferredFocusEnvironments() override;
  bool pressEnded(const Press& press) override;

 protected:
  void loadView() override;

 private:
  bool textFieldShouldReturn(TextField&) override;
  void textFieldDidEndEditing(TextField&) override;
  std::weak_ptr<TextField> target_;
  std::shared_ptr<TextField> field_;
  std::shared_ptr<Label> prompt_;
  bool returned_ = false, finished_ = false;
};

}  // namespace plat::ui
