/*
 * Puts the plus view and the hidden "new station" label into the cell when it is made, then lets
 * the focus drive both. A focus change sets the plus view's control state, which lifts it, and
 * shows or hides the label. Layout places the label below the square.
 */
#include "podcasts/Source/QTV/BWTVStationPlusButtonCollectionViewCell.h"

#include <limits>

#include "platform/ui/Control.h"
#include "platform/ui/FocusAnimationCoordinator.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWTVStationPlusButtonCollectionViewCell, "CollectionViewCell");

BWTVStationPlusButtonCollectionViewCell::BWTVStationPlusButtonCollectionViewCell(plat::image::Rect frame)
    : CollectionViewCell(frame) {
  addPlusButtonView();
  addNewStationLabel();
  // The label lies below the square and the focused tile grows past its edges, so neither the cell
  // nor its content view may clip.
  setClipsToBounds(false);
  contentView()->setClipsToBounds(false);
}

void BWTVStationPlusButtonCollectionViewCell::addPlusButtonView() {
  plusButtonView_ = std::make_shared<BWTVStationsPlusButtonView>(bounds());
  // The collection sizes the cell after making it: the tile follows.
  plusButtonView_->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth | plat::ui::autoresizing::kFlexibleHeight);
  contentView()->addSubview(plusButtonView_);
}

void BWTVStationPlusButtonCollectionViewCell::addNewStationLabel() {
  const auto& label = newStationLabel();
  label->setText(RWLocalization::string(kNewStationKey));
  label->setHidden(true);
  label->setTextAlignment(plat::ui::TextAlignment::kCenter);
  contentView()->addSubview(label);
}

const std::shared_ptr<plat::ui::Label>& BWTVStationPlusButtonCollectionViewCell::newStationLabel() {
  if (!newStationLabel_) {
    newStationLabel_ = std::make_shared<plat::ui::Label>();
    newStationLabel_->setBackgroundColor(plat::image::Color{0, 0, 0, 0});
    newStationLabel_->setTextColor({0, 0, 0, 0.5});
    newStationLabel_->setFont(FontBWAdditions::bw_preferredFontForTextStyle("body"));
    newStationLabel_->setNumberOfLines(2);
  }
  return newStationLabel_;
}

void BWTVStationPlusButtonCollectionViewCell::didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                                                             plat::ui::FocusAnimationCoordinator& coordinator) {
  CollectionViewCell::didUpdateFocus(context, coordinator);
  const bool focused = isFocused();
  // The coordinator is handed on so that the lift runs along with the focus animation. The label
  // just switches, without one.
  plusButtonView_->setControlStateWithAnimationCoordinator(
      focused ? plat::ui::controlstate::kFocused : plat::ui::controlstate::kNormal, &coordinator);
  newStationLabel()->setHidden(!focused);
}

void BWTVStationPlusButtonCollectionViewCell::layoutSubviews() {
  CollectionViewCell::layoutSubviews();
  const double w = contentView()->bounds().size.width;
  const auto& label = newStationLabel();
  // Measured at the cell's width with no limit on height, so that just the label's two lines bound
  // it.
  const double h = label->sizeThatFits({bounds().size.width, std::numeric_limits<double>::max()}).height;
  // Right under the square tile.
  label->setFrame({{0, w}, {w, h}});
}
