// SplitViewController(BWAdditions): the split view's two columns by role.
#pragma once

namespace plat::ui {
class SplitViewController;
class ViewController;
}  // namespace plat::ui

class SplitViewControllerBWAdditions {
 public:
  // The first of the controllers, or nothing.
  static plat::ui::ViewController* bw_masterViewController(const plat::ui::SplitViewController& split);
  // The second when there are two, otherwise nothing.
  static plat::ui::ViewController* bw_detailViewController(const plat::ui::SplitViewController& split);
};
