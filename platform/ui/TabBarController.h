// plat::ui::TabBarController: controllers under a row of tabs along the top
// of the TV canvas; the selected one's view fills the rest. Each tab is a
// focusable button named by its controller's tab bar item (or its title
// when the item has none): focus on a tab selects it (as the TV does),
// moving the old and new controllers' appearance.
// Focus prefers the selected controller. Its "explicitly hidden" record of
// the bar is the navigation controller's (NavigationController.h).
#pragma once

#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

namespace plat::ui {

class TabBarController;

// Told of a selection the focus makes (not of setSelectedIndex): asked
// first whether it may, then told it happened.
class TabBarControllerDelegate {
 public:
  virtual ~TabBarControllerDelegate() = default;
  virtual bool shouldSelectViewController(TabBarController&, ViewController&) { return true; }
  virtual void didSelectViewController(TabBarController&, ViewController&) {}
};

class TabBarController : public ViewController {
  PLAT_UI_CLASS(TabBarController)
 public:
  // Not owned; null for none.
  TabBarControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(TabBarControllerDelegate* delegate) { delegate_ = delegate; }
  static constexpr double kBarHeight = 140;

  explicit TabBarController(std::vector<ViewControllerRef> controllers = {});

  void setViewControllers(std::vector<ViewControllerRef> controllers);
  const std::vector<ViewControllerRef>& viewControllers() const { return childViewControllers(); }
  size_t selectedIndex() const { return selected_; }
  void setSelectedIndex(size_t index);
  ViewController* selectedViewController() const;
  // One per controller, in order (the view is loaded first).
  const std::vector<std::shared_ptr<Button>>& tabButtons();

  std::vector<std::shared_ptr<Responder>> preferredFocusEnvironments() override;
  void didUpdateFocus(const FocusUpdateContext& context, FocusAnimationCoordinator& coordinator) override;

 protected:
  void viewDidLoad() override;

 private:
  void rebuild();
  std::vector<ViewControllerRef> pending_;
  std::vector<std::shared_ptr<Button>> tabs_;
  ViewRef bar_, content_;
  size_t selected_ = 0;
  TabBarControllerDelegate* delegate_ = nullptr;
};

}  // namespace plat::ui
