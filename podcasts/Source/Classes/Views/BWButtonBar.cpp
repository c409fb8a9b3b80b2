/*
 * Lays a row of buttons out in one of two ways, chosen once at construction. In layout 1 the
 * entries become toolbar items and the toolbar places them; otherwise the views are direct
 * subviews, placed by layoutButtons. setButtons fills either buttons_ or toolbarItems_, and
 * frameOfButton looks in the matching list. Pinning is separate from both and changes only the
 * background.
 */
#include "podcasts/Source/Classes/Views/BWButtonBar.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "platform/ui/ViewAnimation.h"
#include "podcasts/Source/Classes/Utility/BWProgrammingError.h"
#include "podcasts/Source/Classes/Views/BWToolbar.h"

PLAT_UI_REGISTER_CLASS(BWButtonBar, "View");

std::string BWButtonBarItem::description() const {
  char text[128];
  if (flexible_) std::snprintf(text, sizeof text, "<BWButtonBarItem: %p; FlexibleSpace>", static_cast<const void*>(this));
  else std::snprintf(text, sizeof text, "<BWButtonBarItem: %p; FixedSpace; width = %g>", static_cast<const void*>(this), width_);
  return text;
}

BWButtonBar::BWButtonBar(plat::image::Rect frame) : View(frame) {
  BW_RAISE("BWWrongInitializer", "Use initWithLayout:buttons:");
}

// The toolbar must exist before setButtons, which uses it without a null check when the layout is
// 1. The 320 x 44 frame is a starting size; the width then follows the superview.
BWButtonBar::BWButtonBar(int32_t layout, std::vector<Entry> buttons) : View({{0, 0}, {320, 44}}), layout_(layout) {
  if (layout_ == 1) {
    toolbar_ = View::make<plat::ui::Toolbar>(bounds());
    toolbar_->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth | plat::ui::autoresizing::kFlexibleHeight);
    BWToolbar::makeTransparent(*toolbar_);
    addSubview(toolbar_);
  }
  setButtons(std::move(buttons));
  setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth);
  setPinned(false);
}

void BWButtonBar::setButtons(std::vector<Entry> buttons) {
  // Read before the list is moved away. Spaces count as entries too, so a list of spaces alone
  // gives true.
  hasButtons_ = !buttons.empty();
  if (layout_ == 1) {
    toolbar_->setItems({});
    toolbarItems_.clear();
    for (const Entry& e : buttons) {
      if (const auto* item = std::get_if<BWButtonBarItem>(&e))
        toolbarItems_.push_back(item->flexible() ? plat::ui::BarButtonItem::flexibleSpace()
                                                 : plat::ui::BarButtonItem::fixedSpace(item->width()));
      else toolbarItems_.push_back(plat::ui::BarButtonItem::withCustomView(std::get<plat::ui::ViewRef>(e)));
    }
    toolbar_->setItems(toolbarItems_);
    return;
  }
  // Old views leave before new ones are added. In the other order, a view present in both lists
  // would end up outside the bar. Null views are skipped, and spaces stay in buttons_ but take no
  // room in this layout.
  for (const Entry& e : buttons_)
    if (const auto* v = std::get_if<plat::ui::ViewRef>(&e); v && *v) (*v)->removeFromSuperview();
  buttons_ = std::move(buttons);
  for (const Entry& e : buttons_)
    if (const auto* v = std::get_if<plat::ui::ViewRef>(&e); v && *v) addSubview(*v);
  setNeedsLayout();
}

void BWButtonBar::setPinned(bool pinned, bool animated) {
  // A bar that is not pinnable ends unpinned whatever is asked, and its background is then cleared
  // with zero duration.
  pinned_ = pinnable_ && pinned;
  const bool show = pinned_;
  plat::ui::ViewAnimation::animate(animated && pinnable_ ? 0.2 : 0, [this, show] {
    setBackgroundColor(show ? std::optional<plat::image::Color>(plat::image::Color{1, 1, 1, 1}) : std::nullopt);
  });
}

// Gives an empty rect for a button that is not in the bar. Frames are as of the last layout.
plat::image::Rect BWButtonBar::frameOfButton(const plat::ui::ViewRef& button) const {
  if (layout_ == 1) {
    for (const auto& item : toolbarItems_)
      if (item->customView() == button) return toolbar_->frameOfItem(item);
    return {};
  }
  for (const Entry& e : buttons_)
    if (const auto* v = std::get_if<plat::ui::ViewRef>(&e); v && *v == button) return button->frame();
  return {};
}

void BWButtonBar::layoutSubviews() {
  // The buttons are placed with view animations off.
  plat::ui::ViewAnimation::performWithoutAnimation([this] { layoutButtons(); });
}

void BWButtonBar::layoutButtons() {
  if (layout_ == 1) {
    toolbar_->setFrame(bounds());
    return;
  }
  std::vector<plat::ui::ViewRef> views;
  for (const Entry& e : buttons_)
    if (const auto* v = std::get_if<plat::ui::ViewRef>(&e); v && *v) views.push_back(*v);
  const double W = bounds().size.width, H = bounds().size.height;
  const double y = std::floor((H - kButtonHeight) / 2);
  if (views.size() == 1) {
    const double w = views[0]->sizeThatFits({W, H}).width;
    views[0]->setFrame({{std::floor((W - w) / 2), y}, {w, kButtonHeight}});
    return;
  }
  if (views.empty()) return;
  const double n = static_cast<double>(views.size());
  // Two buttons in 320 get (320 - 3 * 8) / 2 = 148 each, at x = 8 and 164. Narrowing to float lets
  // a quotient a hair under a whole number round up to it before the floor. What the floor cuts
  // off stays as extra room at the right.
  const double w = std::floor(static_cast<float>((W - (n + 1) * kSpacing) / n));
  double x = kSpacing;
  for (const auto& v : views) {
    v->setFrame({{x, y}, {w, kButtonHeight}});
    x += w + kSpacing;
  }
}
