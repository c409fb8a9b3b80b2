/*
 * A spinner that copies its tint colour into its drawing colour, once when made and again at each
 * tint change.
 */
#include "podcasts/Source/Classes/Views/BWActivityIndicatorView.h"

PLAT_UI_REGISTER_CLASS(BWActivityIndicatorView, "ActivityIndicatorView");

BWActivityIndicatorView::BWActivityIndicatorView(int32_t ownStyle)
    : ActivityIndicatorView(ownStyle == 1 ? Style::kWhiteLarge : Style::kWhite) {
  setColor(tintColor());
}

std::shared_ptr<BWActivityIndicatorView> BWActivityIndicatorView::withActivityIndicatorStyle(Style style) {
  // Reduces the toolkit's styles to two, so gray, for one, comes out as small white.
  return View::make<BWActivityIndicatorView>(style == Style::kWhiteLarge ? 1 : 0);
}

void BWActivityIndicatorView::tintColorDidChange() {
  ActivityIndicatorView::tintColorDidChange();
  setColor(tintColor());
}
