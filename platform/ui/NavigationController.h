// plat::ui::NavigationController: a stack of controllers, the top one's view
// filling its own. Push and pop move the appearance of the old and new top
// (when the navigation controller's view is in a window) and its children.
// Menu pops while more than the root is on the stack. It draws no bar: the
// bar-hidden and tab-bar-hidden records are kept for the screens that read
// them (the tab bar's "explicitly hidden" record is this controller's).
#pragma once

#include <vector>

#include "platform/ui/ViewController.h"

namespace plat::ui {

class NavigationController : public ViewController {
  PLAT_UI_CLASS(NavigationController)
 public:
  explicit NavigationController(ViewControllerRef root = nullptr);

  const std::vector<ViewControllerRef>& viewControllers() const { return childViewControllers(); }
  ViewController* topViewController() const;
  void pushViewController(const ViewControllerRef& controller, bool animated);
  // The popped controller; nothing with only the root left.
  ViewControllerRef popViewController(bool animated);
  void popToRootViewController(bool animated);

  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden) { barHidden_ = hidden; }
  bool isTabBarExplicitlyHidden() const { return tabBarHidden_; }
  void setTabBarExplicitlyHidden(bool hidden) { tabBarHidden_ = hidden; }

  std::vector<std::shared_ptr<Responder>> preferredFocusEnvironments() override;
  bool pressEnded(const Press& press) override;

 protected:
  void viewDidLoad() override;

 private:
  void show(const ViewControllerRef& incoming, const ViewControllerRef& outgoing, bool animated);
  ViewControllerRef pendingRoot_;
  bool barHidden_ = false, tabBarHidden_ = false;
};

}  // namespace plat::ui
