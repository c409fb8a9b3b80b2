/*
 * Puts a text field and a cancel button side by side and turns their control events, and the
 * field's return, into calls on one delegate pointer, which is tested at each event because it may
 * be null.
 */
#include "platform/ui/SearchBar.h"

#include <algorithm>

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(SearchBar, "View");

SearchBar::SearchBar(image::Rect frame) : View(frame) {
  field_ = std::make_shared<TextField>();
  field_->setDelegate(this);
  field_->addTarget(this, "changed", [this](Control&) {
    if (delegate_) delegate_->searchBarTextDidChange(*this, field_->text());
  }, controlevent::kEditingChanged);
  cancel_ = std::make_shared<Button>();
  cancel_->setTitle("Cancel", controlstate::kNormal);
  cancel_->setAccessibilityLabel("Cancel");
  cancel_->addTarget(this, "cancel", [this](Control&) {
    if (delegate_) delegate_->searchBarCancelButtonClicked(*this);
  }, controlevent::kPrimaryActionTriggered);
  cancel_->setHidden(true);
  addSubview(field_);
  addSubview(cancel_);
}

void SearchBar::setShowsCancelButton(bool shows) {
  cancel_->setHidden(!shows);
  setNeedsLayout();
}

void SearchBar::layoutSubviews() {
  const image::Rect b = bounds();
  // A hidden button reserves nothing; shown, it takes 200 + 20 points, so a bar narrower than 220
  // would leave a negative width, which the max below turns into zero.
  const double cancel = showsCancelButton() ? kCancelWidth + kGap : 0;
  field_->setFrame(image::makeRect(0, 0, std::max(0.0, b.size.width - cancel), b.size.height));
  cancel_->setFrame(image::makeRect(b.size.width - kCancelWidth, 0, kCancelWidth, b.size.height));
}

bool SearchBar::textFieldShouldReturn(TextField&) {
  if (delegate_) delegate_->searchBarSearchButtonClicked(*this);
  return true;
}

}  // namespace plat::ui
