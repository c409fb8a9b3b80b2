// plat::ui::SplitViewController: two columns side by side, the primary
// controller's on the left (kPrimaryColumnFraction of the width unless set)
// and the secondary's filling the rest. Focus prefers the primary column;
// the arrows cross between them as between any views. A size transition
// tells each column its own size and lays them out alongside.
#pragma once

#include "platform/ui/ViewController.h"

namespace plat::ui {

class SplitViewController : public ViewController {
  PLAT_UI_CLASS(SplitViewController)
 public:
  static constexpr double kPrimaryColumnFraction = 1.0 / 3.0;

  SplitViewController(ViewControllerRef primary, ViewControllerRef secondary);

  ViewController* primary() const;
  ViewController* secondary() const;
  double primaryColumnFraction() const { return fraction_; }
  void setPrimaryColumnFraction(double fraction);

  std::vector<std::shared_ptr<Responder>> preferredFocusEnvironments() override;
  void viewWillTransitionToSize(image::Size size, TransitionCoordinator& coordinator) override;

 protected:
  void viewDidLoad() override;

 private:
  void layoutColumns();
  ViewControllerRef pendingPrimary_, pendingSecondary_;
  double fraction_ = kPrimaryColumnFraction;
};

}  // namespace plat::ui
