/*
 * Shows a one-line message in a label that the constructor adds to the content view. The row's
 * height and the label's position are both worked out from the tops of the capitals, 30 points
 * below the row's top, so heightForStyle and layoutSubviews must change together. The text colour
 * is set again on focus and interface style changes.
 */
#include "podcasts/Source/QTV/BWTVNoContentTableViewCell.h"

#include "platform/ui/FocusUpdateContext.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/QTV/ViewBWTVAdditions.h"

PLAT_UI_REGISTER_CLASS(BWTVNoContentTableViewCell, "TableViewCell");

BWTVNoContentTableViewCell::BWTVNoContentTableViewCell(std::string reuseIdentifier, plat::ui::TableViewCellStyle style)
    : TableViewCell(style, std::move(reuseIdentifier)) {
  // The toolkit's rows draw no selection highlight or separator of their own.
  setBackgroundColor(plat::image::Color{0, 0, 0, 0});
  configureSubviews();
}

std::shared_ptr<BWTVNoContentTableViewCell> BWTVNoContentTableViewCell::createWithMessage(const std::string& message) {
  auto cell = std::make_shared<BWTVNoContentTableViewCell>();
  cell->setMessage(message);
  return cell;
}

plat::ui::Font BWTVNoContentTableViewCell::messageFont() { return FontBWAdditions::bw_preferredFontForTextStyle("subtitle1"); }

double BWTVNoContentTableViewCell::heightForStyle(int64_t style) {
  // 30 points above the capitals, the capitals themselves, then the style's bottom margin: a cap
  // height of 20 and a margin of 10 would give 60.
  return messageFont().capHeight() + 30 + marginBottomForStyle(style);
}

void BWTVNoContentTableViewCell::configureSubviews() {
  messageLabel_ = std::make_shared<plat::ui::Label>();
  messageLabel_->setFont(messageFont());
  messageLabel_->setText(message_);
  messageLabel_->setNumberOfLines(1);
  messageLabel_->setAlpha(1);
  contentView()->addSubview(messageLabel_);
  updateTextColors();
}

void BWTVNoContentTableViewCell::setMessage(const std::string& message) {
  if (message == message_) return;
  message_ = message;
  messageLabel_->setText(message);
  // Needed for the height: layoutSubviews sets x, y and width but keeps the height the label
  // already has.
  messageLabel_->sizeToFit();
  setNeedsLayout();
}

void BWTVNoContentTableViewCell::updateTextColors() {
  messageLabel_->setTextColor(ViewBWTVAdditions::bw_primaryTextColor(*this));
}

void BWTVNoContentTableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const double w = bounds().size.width;
  // The label's frame starts at the font's ascent, above the capitals. With an offset of 8 the
  // frame starts at 22 and the capitals at 30.
  const double y = 30 - FontBWAdditions::bw_offsetFromCapHeightToAscent(messageLabel_->font());
  messageLabel_->setFrame(plat::image::makeRect(8, y, w - 16, messageLabel_->frame().size.height));
}

void BWTVNoContentTableViewCell::didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                                                plat::ui::FocusAnimationCoordinator& coordinator) {
  TableViewCell::didUpdateFocus(context, coordinator);
  // Only this row gaining or losing focus counts; moves between other views leave its colour
  // alone.
  if (context.nextFocusedView.get() == this || context.previouslyFocusedView.get() == this) updateTextColors();
}

void BWTVNoContentTableViewCell::interfaceStyleDidChange(int64_t) { updateTextColors(); }
