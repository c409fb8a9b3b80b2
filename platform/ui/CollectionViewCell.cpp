/*
 * Turns input on a cell into item selection: a Select press, or a touch ending inside the cell,
 * calls userSelectedItem() with the cell's index path, which is looked up each time and not
 * stored. Selected and highlighted are plain flags here, and changing them draws nothing by
 * itself.
 */
#include "platform/ui/CollectionViewCell.h"

#include "platform/ui/CollectionView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Press.h"
#include "platform/ui/Touch.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(CollectionViewCell, "CollectionReusableView");

CollectionViewCell::CollectionViewCell(image::Rect frame)
    : CollectionReusableView(frame), contentView_(std::make_shared<View>()) {
  contentView_->setFrame(image::makeRect(0, 0, frame.size.width, frame.size.height));
  addSubview(contentView_);
}

void CollectionViewCell::setBackgroundView(ViewRef view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  // Index 0 puts the background behind contentView_, which the constructor has already added.
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

void CollectionViewCell::setSelected(bool selected) { selected_ = selected; }
void CollectionViewCell::setHighlighted(bool highlighted) { highlighted_ = highlighted; }

// Goes through the virtual setters, so a subclass that shows either state in its setter drops that
// look too.
void CollectionViewCell::prepareForReuse() {
  setSelected(false);
  setHighlighted(false);
}

bool CollectionViewCell::canBecomeFocused() const {
  CollectionView* cv = collectionView();
  if (!cv) return false;
  const auto ip = cv->indexPathForCell(*this);
  return ip && cv->canFocusItem(*ip);
}

bool CollectionViewCell::pressEnded(const Press& press) {
  CollectionView* cv = collectionView();
  if (press.type != Press::Type::kSelect || !cv) return false;
  if (const auto ip = cv->indexPathForCell(*this)) cv->userSelectedItem(*ip);
  // A Select press counts as handled even when the cell has no index path and nothing was chosen.
  return true;
}

void CollectionViewCell::touchesEnded(const Touch& touch) {
  CollectionView* cv = collectionView();
  if (!cv || !pointInside(touch.locationIn(*this))) return;
  if (const auto ip = cv->indexPathForCell(*this)) cv->userSelectedItem(*ip);
}

ViewRef CollectionViewCell::hitTest(image::Point point) {
  ViewRef hit = View::hitTest(point);
  if (!hit) return hit;
  // Climbs from the deepest hit towards the cell. A hit on or under a Control stays with the view
  // that was hit; any other goes to the cell itself, so that touchesEnded() above can choose the
  // item.
  for (View* v = hit.get(); v && v != this; v = v->superview())
    if (dynamic_cast<Control*>(v)) return hit;
  return self();
}

void CollectionViewCell::layoutSubviews() {
  View::layoutSubviews();
  const image::Rect b = image::makeRect(0, 0, bounds().size.width, bounds().size.height);
  if (backgroundView_) backgroundView_->setFrame(b);
  contentView_->setFrame(b);
}

void CollectionViewCell::describe(Value::Dict& out) const {
  CollectionReusableView::describe(out);
  if (selected_) out["selected"] = Value::boolean(true);
  if (highlighted_) out["highlighted"] = Value::boolean(true);
}

}  // namespace plat::ui
