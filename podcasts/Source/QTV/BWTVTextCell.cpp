/*
 * Carries text between the row's value label and a hidden field. setupCell() has to run first, as
 * it makes the field and sets the row as its delegate. showEditTitleUI() then copies the label
 * into the field, and the end of editing copies the result back.
 */
#include "podcasts/Source/QTV/BWTVTextCell.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"

PLAT_UI_REGISTER_CLASS(BWTVTextCell, "BWTableViewCell");

BWTVTextCell::BWTVTextCell(plat::ui::TableViewCellStyle style, std::string reuseIdentifier)
    : BWTableViewCell(style, std::move(reuseIdentifier)) {}

BWTVTextCell::~BWTVTextCell() {
  // The delegate is a plain pointer to this row, and the shared field may outlive it.
  if (hiddenTextField_) hiddenTextField_->setDelegate(nullptr);
}

void BWTVTextCell::setupCell() {
  BWTableViewCell::setupCell();
  hiddenTextField_ = std::make_shared<plat::ui::TextField>(plat::image::makeRect(0, 0, 1, 1));
  hiddenTextField_->setHidden(true);
  hiddenTextField_->setPlaceholder(RWLocalization::string("TITLE_PLACEHOLDER"));
  hiddenTextField_->setDelegate(this);
  contentView()->addSubview(hiddenTextField_);
}

void BWTVTextCell::showEditTitleUI() {
  // Before setupCell() there is no field, and the call does nothing.
  if (!hiddenTextField_) return;
  auto detail = detailTextLabel();
  hiddenTextField_->setText(detail ? detail->text() : "");
  hiddenTextField_->becomeFirstResponder();
}

void BWTVTextCell::textFieldDidEndEditing(plat::ui::TextField& field) {
  // A copy, since the block may drop the row and its field.
  const std::string text = field.text();
  if (auto detail = detailTextLabel()) detail->setText(text);
  // The block may reload this very row: it is taken first.
  if (auto block = textChangedBlock_) block(text);
}
