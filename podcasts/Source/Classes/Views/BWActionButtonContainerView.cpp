/*
 * Sizes and places a row of buttons with one shared rule: each button's fitted width plus the
 * padding. Measuring and layout must use the same rule, or the buttons would not fill the measured
 * width.
 */
#include "podcasts/Source/Classes/Views/BWActionButtonContainerView.h"

PLAT_UI_REGISTER_CLASS(BWActionButtonContainerView, "View");

BWActionButtonContainerView::BWActionButtonContainerView() = default;

BWActionButtonContainerView::BWActionButtonContainerView(std::vector<std::shared_ptr<plat::ui::Button>> buttons) {
  setBackgroundColor(plat::image::Color{1, 1, 1, 1});
  setActionButtons(std::move(buttons));
}

void BWActionButtonContainerView::setActionButtons(std::vector<std::shared_ptr<plat::ui::Button>> buttons) {
  // The old buttons leave before the new ones are added, so a button in both lists ends up in the
  // view.
  for (auto& b : buttons_) b->removeFromSuperview();
  buttons_ = std::move(buttons);
  for (auto& b : buttons_) addSubview(b);
  setNeedsLayout();
}

plat::image::Size BWActionButtonContainerView::sizeThatFits(plat::image::Size size) const {
  double width = 0;
  // Buttons fitting in 40 and 60 points give 70 + 90 = 160. The height is passed through as given.
  for (const auto& b : buttons_) width += b->sizeThatFits(size).width + kButtonPadding;
  return {width, size.height};
}

void BWActionButtonContainerView::layoutSubviews() {
  View::layoutSubviews();
  const plat::image::Size size = bounds().size;
  double x = 0;
  for (const auto& b : buttons_) {
    const double w = b->sizeThatFits(size).width + kButtonPadding;
    b->setFrame(plat::image::makeRect(x, 0, w, size.height));
    // With those widths the first button starts at 0 and the second at 70.
    x += w;
  }
}
