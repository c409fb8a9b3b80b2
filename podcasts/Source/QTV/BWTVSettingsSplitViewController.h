// BWTVSettingsSplitViewController: the TV settings screens' split: the left
// column the main screen's width less 860 points (1060 on 1920), the right
// column moved down by the class's top margin (0 here; the podcast and the
// station screens set their own) and shortened by as much. The enclosing
// navigation controller shows its bar while the screen appears. The focus
// starts in the settings column, and comes back to it after a push or a pop
// there; Left reaches the picture's column. Main thread.
#pragma once

#include "platform/ui/SplitViewController.h"

class BWTVSettingsSplitViewController : public plat::ui::SplitViewController {
  PLAT_UI_CLASS(BWTVSettingsSplitViewController)
 public:
  static constexpr double kRightColumnWidth = 760;
  static constexpr double kColumnGap = 100;

  virtual double rightViewControllerTopMargin() const { return 0; }
  static double leftColumnWidth();

  void setupColumnWidth();
  std::vector<std::shared_ptr<plat::ui::Responder>> preferredFocusEnvironments() override;
  void layoutRightViewController();

 protected:
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void columnsDidLayout() override { layoutRightViewController(); }
};
