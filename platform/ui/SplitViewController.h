// plat::ui::SplitViewController: two columns side by side, the primary
// controller's on the left (kPrimaryColumnFraction of the width unless set)
// and the secondary's filling the rest; or the primary column a set width in
// points. Columns are laid out again whenever the view lays out its
// subviews, then columnsDidLayout() runs. Focus prefers the primary column;
// the arrows cross between them as between any views. A size transition
// tells each column its own size and lays them out alongside.
#pragma once

#include "platform/ui/ViewController.h"

namespace plat::ui {

class SplitViewController : public ViewController {
  PLAT_UI_CLASS(SplitViewController)
 public:
  static constexpr double kPrimaryColumnFraction = 1.0 / 3.0;

  SplitViewController(ViewControllerRef primary = nullptr, ViewControllerRef secondary = nullptr);

  // The two columns' controllers (either may be null), replacing any shown.
  void setViewControllers(ViewControllerRef primary, ViewControllerRef secondary);

  ViewController* primary() const;
  ViewController* secondary() const;
  double primaryColumnFraction() const { return fraction_; }
  void setPrimaryColumnFraction(double fraction);
  // The primary column's width in points (from 0 to the view's width),
  // overriding the fraction; negative goes back to the fraction.
  double primaryColumnWidth() const { return width_; }
  void setPrimaryColumnWidth(double points);

  std::vector<std::shared_ptr<Responder>> preferredFocusEnvironments() override;
  void viewWillTransitionToSize(image::Size size, TransitionCoordinator& coordinator) override;

 protected:
  void loadView() override;
  void viewDidLoad() override;
  // After the columns were laid out.
  virtual void columnsDidLayout() {}

 private:
  friend class SplitColumnsView;
  double split(double width) const;
  void showPending();
  void layoutColumns();
  ViewControllerRef pendingPrimary_, pendingSecondary_;
  double fraction_ = kPrimaryColumnFraction;
  double width_ = -1;
};

}  // namespace plat::ui
