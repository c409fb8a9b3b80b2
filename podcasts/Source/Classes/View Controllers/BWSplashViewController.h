// BWSplashViewController: the screen shown while the library migrates at
// start-up: the empty shell of the application (a tab bar holding one
// navigation stack over a plain screen) and, when the wait lasts longer than
// 1.5 seconds, a progress indicator and the text of "UPDATING_LIBRARY"
// fading in over 0.2 seconds. The migration delegate makes it its window's
// root and replaces it when the migration ends.
//
// The reveal is scheduled on the main queue each time the splash is about to
// appear, holds the splash until it has run, and does nothing once the
// splash has started to disappear. Main thread.
#pragma once

#include <memory>

#include "platform/ui/ViewController.h"

namespace plat::ui {
class ActivityIndicatorView;
class Label;
class TabBarController;
}  // namespace plat::ui

class BWSplashViewController : public plat::ui::ViewController {
  PLAT_UI_CLASS(BWSplashViewController)
 public:
  static constexpr double kRevealDelaySeconds = 1.5;
  static constexpr double kFadeSeconds = 0.2;
  // The text column when not horizontally compact, and the insets when it is.
  static constexpr double kColumnWidth = 256, kCompactInset = 15, kSpacing = 15;

  const plat::ui::ViewControllerRef& vc() const { return vc_; }
  const std::shared_ptr<plat::ui::ActivityIndicatorView>& spinner() const { return spinner_; }
  const std::shared_ptr<plat::ui::Label>& label() const { return label_; }
  bool visible() const { return visible_; }

  // The reveal itself (also run by the scheduled task).
  void reveal();
  // Places the indicator and the label in `vc`'s view.
  void layoutSpinnerAndLabel();

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

 private:
  plat::ui::ViewControllerRef vc_;
  std::shared_ptr<plat::ui::TabBarController> tabs_;
  std::shared_ptr<plat::ui::ActivityIndicatorView> spinner_;
  std::shared_ptr<plat::ui::Label> label_;
  bool visible_ = false;
};
