/*
 * Puts a text field into a table row and stands between that field and the cell's own delegate.
 * setupCell() makes the field and names the cell its delegate, layoutSubviews() sizes it, and the
 * field's callbacks then pass through here.
 */
#include "podcasts/Source/Classes/View Controllers/Settings/BWEditableTextFieldCell.h"

PLAT_UI_REGISTER_CLASS(BWEditableTextFieldCell, "BWTableViewCell");

void BWEditableTextFieldCell::setupCell() {
  textField_ = View::make<plat::ui::TextField>();
  textField_->setDelegate(this);
  contentView()->addSubview(textField_);
}

void BWEditableTextFieldCell::layoutSubviews() {
  BWTableViewCell::layoutSubviews();
  // Without this check a layout pass before setupCell() would dereference a null field.
  if (!textField_) return;
  const plat::image::Rect content = contentView()->bounds();
  // The margin comes off both sides: a content width of 320 gives a field 290 wide, starting at
  // 15.
  textField_->setFrame({{kSideMargin, content.origin.y}, {content.size.width - 2 * kSideMargin, content.size.height}});
}

bool BWEditableTextFieldCell::textFieldShouldBeginEditing(plat::ui::TextField& field) {
  return delegate_ ? delegate_->textFieldShouldBeginEditing(field) : true;
}

void BWEditableTextFieldCell::textFieldDidBeginEditing(plat::ui::TextField& field) {
  if (delegate_) delegate_->textFieldDidBeginEditing(field);
}

bool BWEditableTextFieldCell::textFieldShouldChangeText(plat::ui::TextField& field, const std::string& text) {
  return delegate_ ? delegate_->textFieldShouldChangeText(field, text) : true;
}

bool BWEditableTextFieldCell::textFieldShouldReturn(plat::ui::TextField& field) {
  return delegate_ ? delegate_->textFieldShouldReturn(field) : true;
}

void BWEditableTextFieldCell::textFieldDidEndEditing(plat::ui::TextField& field) {
  if (textChanged_) textChanged_(field.text());
  if (delegate_) delegate_->textFieldDidEndEditing(field);
}
