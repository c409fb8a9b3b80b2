// View(BWAdditions): the application's side margins: 20 points on each side
// of a view wider than 385 points (generous), 16 otherwise; top and bottom
// are the view's own. The toolkit's views keep no layout margins, so the
// view's own top and bottom are 0.
#pragma once

#include "platform/ui/Button.h"

namespace plat::ui {
class View;
}

class ViewBWAdditions {
 public:
  using EdgeInsets = plat::ui::EdgeInsets;
  static bool bw_areMarginsGenerousForWidth(double width) { return width > 385; }
  static bool bw_areMarginsGenerous(const plat::ui::View& view);
  static EdgeInsets bw_layoutMarginsForWidth(double width) {
    const double side = bw_areMarginsGenerousForWidth(width) ? 20 : 16;
    return {0, side, 0, side};
  }
  static EdgeInsets bw_layoutMargins(const plat::ui::View& view);
};
