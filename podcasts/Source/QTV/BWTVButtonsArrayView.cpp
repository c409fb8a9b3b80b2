/*
 * Turns the actions of an episode action controller into a row of buttons and spaces them in
 * layout. update() builds styled buttons and hands them to setButtons(), which swaps the subviews
 * and asks for layout; layoutSubviews() then places them in the order of buttons_. The focus
 * methods read the same list, so its first entry is both the leftmost button and the preferred
 * one.
 */
#include "podcasts/Source/QTV/BWTVButtonsArrayView.h"

#include <cmath>

#include "platform/device/Hardware.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionController.h"
#include "podcasts/Source/QTV/RWActionBWTVButton.h"

PLAT_UI_REGISTER_CLASS(BWTVButtonsArrayView, "View");

namespace {

double screenScale() {
  // Read once and kept; a scale of zero or less counts as 1, since layout divides by it.
  static const double scale = plat::device::mainScreenScale();
  return scale > 0 ? scale : 1;
}

}  // namespace

BWTVButtonsArrayView::BWTVButtonsArrayView(plat::image::Rect frame) : View(frame) {
  setClipsToBounds(false);
  setBackgroundColor(std::nullopt);
}

void BWTVButtonsArrayView::setStyle(uint64_t style) {
  if (style == style_) return;
  style_ = style;
  for (const auto& b : buttons_) b->setStyle(style_);
}

void BWTVButtonsArrayView::setEpisodeActionController(std::shared_ptr<BWEpisodeActionController> controller) {
  controller_ = std::move(controller);
  update();
}

void BWTVButtonsArrayView::update() {
  std::vector<std::shared_ptr<BWTVButton>> made;
  if (controller_) {
    controller_->reloadActions();
    for (const auto& action : controller_->availableActions()) {
      auto button = RWActionBWTVButton::tvButton(action);
      button->setStyle(style_);
      made.push_back(std::move(button));
    }
  }
  setButtons(std::move(made));
  setNeedsLayout();
}

void BWTVButtonsArrayView::setButtons(std::vector<std::shared_ptr<BWTVButton>> buttons) {
  // The old buttons leave before the new ones are added, so a button in both lists ends up in the
  // row.
  for (const auto& b : buttons_) b->removeFromSuperview();
  for (const auto& b : buttons) addSubview(b);
  buttons_ = std::move(buttons);
  setNeedsLayout();
}

std::shared_ptr<plat::ui::View> BWTVButtonsArrayView::preferredFocusedView() const {
  return buttons_.empty() ? nullptr : buttons_.front();
}

std::vector<std::shared_ptr<plat::ui::Responder>> BWTVButtonsArrayView::preferredFocusEnvironments() {
  if (auto first = preferredFocusedView()) return {first};
  return {};
}

void BWTVButtonsArrayView::layoutSubviews() {
  const double n = double(buttons_.size());
  double spacing = 0;
  if (buttons_.size() > 1) {
    const double s = screenScale();
    // Floors the gap to a whole device pixel so that rounding cannot push the row past its width:
    // 1001 points with 5 buttons at scale 2 leave 339 / 4 = 84.75, which becomes 84.5. A single
    // button skips this, as n - 1 would be zero.
    spacing = std::floor((bounds().size.width - kRightAllowance - n * kButtonSide) / (n - 1) * s) / s;
  }
  double x = 0;
  for (const auto& b : buttons_) {
    b->setFrame(plat::image::makeRect(x, 0, kButtonSide, kButtonSide));
    x += kButtonSide + spacing;
  }
}
