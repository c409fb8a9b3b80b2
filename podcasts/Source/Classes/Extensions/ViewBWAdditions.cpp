/*
 * Passes a view's current bounds width to the header's width rules, so a resize affects the next
 * call.
 */
#include "podcasts/Source/Classes/Extensions/ViewBWAdditions.h"

#include "platform/ui/View.h"

bool ViewBWAdditions::bw_areMarginsGenerous(const plat::ui::View& view) {
  return bw_areMarginsGenerousForWidth(view.bounds().size.width);
}

ViewBWAdditions::EdgeInsets ViewBWAdditions::bw_layoutMargins(const plat::ui::View& view) {
  return bw_layoutMarginsForWidth(view.bounds().size.width);
}
