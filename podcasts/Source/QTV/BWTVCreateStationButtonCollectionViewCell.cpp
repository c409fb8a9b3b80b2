/*
 * Wraps one lazily made button in a collection cell and recentres it on each layout pass. A press
 * runs from the button's action through its superview to the cell, which passes itself and the
 * button to a weakly held delegate. That route works only while the button is a direct child of
 * the cell, so the place where it is added and the way a press is delivered have to change
 * together.
 */
#include "podcasts/Source/QTV/BWTVCreateStationButtonCollectionViewCell.h"

#include "platform/ui/Control.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"

PLAT_UI_REGISTER_CLASS(BWTVCreateStationButtonCollectionViewCell, "CollectionViewCell");

BWTVCreateStationButtonCollectionViewCell::BWTVCreateStationButtonCollectionViewCell(plat::image::Rect frame)
    : CollectionViewCell(frame) {
  configureSubviews();
}

BWTVCreateStationButtonCollectionViewCell::BWTVCreateStationButtonCollectionViewCell(
    std::weak_ptr<BWTVCreateStationButtonCollectionViewCellDelegate> delegate)
    : BWTVCreateStationButtonCollectionViewCell(plat::image::Rect{}) {
  // The delegated constructor has already built the button; its action reads delegate_ only when
  // pressed, so setting it last is enough.
  delegate_ = std::move(delegate);
}

void BWTVCreateStationButtonCollectionViewCell::configureSubviews() {
  // On the cell itself, not its content view.
  addSubview(button());
}

const std::shared_ptr<plat::ui::Button>& BWTVCreateStationButtonCollectionViewCell::button() {
  if (!button_) {
    button_ = plat::ui::Button::buttonWithType(plat::ui::Button::kSystem);
    button_->setTitle(RWLocalization::string(kButtonTitleKey), plat::ui::controlstate::kNormal);
    // The button may outlive its cell (a focus engine holds it): the action
    // finds the cell it sits in, holding none.
    button_->addTarget(this, "_buttonTapped:", [](plat::ui::Control& sender) {
      auto* b = dynamic_cast<plat::ui::Button*>(&sender);
      auto* cell = dynamic_cast<BWTVCreateStationButtonCollectionViewCell*>(sender.superview());
      if (b && cell) cell->buttonTapped(*b);
    }, plat::ui::controlevent::kPrimaryActionTriggered);
    // Must follow setTitle: layoutSubviews takes the size from the button's bounds and never
    // measures it again.
    button_->sizeToFit();
  }
  return button_;
}

void BWTVCreateStationButtonCollectionViewCell::buttonTapped(plat::ui::Button& button) {
  // The lock keeps the delegate alive during the call; with none set, or one already gone, the
  // press is dropped.
  if (auto d = delegate_.lock()) d->buttonCellDidSelectButton(*this, button);
}

void BWTVCreateStationButtonCollectionViewCell::prepareForReuse() {
  CollectionViewCell::prepareForReuse();
  setNeedsLayout();
}

void BWTVCreateStationButtonCollectionViewCell::layoutSubviews() {
  CollectionViewCell::layoutSubviews();
  const auto& b = button();
  if (!b->superview()) addSubview(b);
  const plat::image::Size size = b->bounds().size;
  const plat::image::Size cell = bounds().size;
  // For a cell of 1000 by 100 and a button of 300 by 60 the origin is (350, 20).
  b->setFrame({{RWRoundToPixel((cell.width - size.width) / 2), RWRoundToPixel((cell.height - size.height) / 2)}, size});
}

std::vector<std::shared_ptr<plat::ui::Responder>> BWTVCreateStationButtonCollectionViewCell::preferredFocusEnvironments() {
  return {button()};
}
