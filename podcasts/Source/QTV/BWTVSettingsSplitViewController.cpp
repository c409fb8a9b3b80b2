/*
 * Sizes the two columns of the TV settings split and places the right one. The left column's width
 * is set once, when the view loads; the right column is moved after each column layout, through
 * columnsDidLayout().
 */
#include "podcasts/Source/QTV/BWTVSettingsSplitViewController.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

PLAT_UI_REGISTER_CLASS(BWTVSettingsSplitViewController, "SplitViewController");

double BWTVSettingsSplitViewController::leftColumnWidth() {
  return plat::ui::Screen::main().bounds().size.width - kRightColumnWidth - kColumnGap;
}

void BWTVSettingsSplitViewController::viewDidLoad() {
  SplitViewController::viewDidLoad();
  setupColumnWidth();
}

void BWTVSettingsSplitViewController::setupColumnWidth() { setPrimaryColumnWidth(leftColumnWidth()); }

void BWTVSettingsSplitViewController::viewWillAppear(bool animated) {
  SplitViewController::viewWillAppear(animated);
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(false);
}

void BWTVSettingsSplitViewController::layoutRightViewController() {
  ViewController* right = secondary();
  // Asking for view() would load it, so a right column not loaded yet is left alone.
  if (!right || !right->isViewLoaded()) return;
  const double margin = rightViewControllerTopMargin();
  // Expects the frame the split has just placed, since each call cuts the height again: with a
  // margin of 100, a height of 1080 becomes 980.
  plat::image::Rect f = right->view()->frame();
  f.origin.y = margin;
  f.size.height -= margin;
  right->view()->setFrame(f);
}

std::vector<std::shared_ptr<plat::ui::Responder>> BWTVSettingsSplitViewController::preferredFocusEnvironments() {
  if (ViewController* right = secondary()) return {right->shared_from_this()};
  return SplitViewController::preferredFocusEnvironments();
}
