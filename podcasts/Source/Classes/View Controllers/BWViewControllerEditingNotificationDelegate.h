// BWViewControllerEditingNotificationDelegate: told after a list screen
// switched editing.
#pragma once

namespace plat::ui {
class ViewController;
}

class BWViewControllerEditingNotificationDelegate {
 public:
  virtual ~BWViewControllerEditingNotificationDelegate() = default;
  virtual void viewControllerDidSetEditing(plat::ui::ViewController& controller, bool editing, bool animated) = 0;
};
