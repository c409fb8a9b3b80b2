/*
 * Clears a toolbar's platform drawing and adds a hairline along its bottom edge. The constructor
 * does both, layoutSubviews places the line, and the colour setter falls back to the cell
 * separator colour when given nothing. makeTransparent is static, so it can also be applied to a
 * plain Toolbar.
 */
#include "podcasts/Source/Classes/Views/BWToolbar.h"

#include "platform/image/Bitmap.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWToolbar, "Toolbar");

namespace {

// Made on first use and then shared by every bar.
plat::image::ImageRef emptyImage() {
  static const plat::image::ImageRef image = plat::image::Image::make(plat::image::Bitmap());
  return image;
}

}  // namespace

void BWToolbar::makeTransparent(plat::ui::Toolbar& bar) {
  using plat::ui::BarMetrics;
  using plat::ui::BarPosition;
  // The background is set for each pairing of position and metrics, 4 by 4 making 16 calls, so
  // that none of these falls back to the platform's background.
  for (BarPosition p : {BarPosition::kAny, BarPosition::kBottom, BarPosition::kTop, BarPosition::kTopAttached})
    for (BarMetrics m : {BarMetrics::kDefault, BarMetrics::kCompact, BarMetrics::kDefaultPrompt, BarMetrics::kCompactPrompt})
      bar.setBackgroundImage(emptyImage(), p, m);
  bar.setShadowImage(emptyImage(), BarPosition::kAny);
}

BWToolbar::BWToolbar(plat::image::Rect frame) : Toolbar(frame) {
  makeTransparent(*this);
  setBackgroundColor(plat::image::Color{0, 0, 0, 0});
  separatorView_ = plat::ui::View::make<plat::ui::View>();
  separatorView_->setBackgroundColor(currentSeparatorColor());
  addSubview(separatorView_);
}

plat::image::Color BWToolbar::currentSeparatorColor() const {
  return separatorColor_.value_or(ColorBWAdditions::cellSeparatorColor());
}

void BWToolbar::setSeparatorColor(std::optional<plat::image::Color> color) {
  if (color == separatorColor_) return;
  separatorColor_ = color;
  separatorView_->setBackgroundColor(currentSeparatorColor());
}

void BWToolbar::setSeparatorHidden(bool hidden) {
  if (separatorView_->isHidden() != hidden) separatorView_->setHidden(hidden);
}

void BWToolbar::layoutSubviews() {
  Toolbar::layoutSubviews();
  if (!separatorView_) return;
  const double hairline = 1 / plat::ui::TraitCollection::main().displayScale;
  const plat::image::Rect b = bounds();
  // At scale 2 a bar 44 high gets a line at y 43.5, half a point thick.
  separatorView_->setFrame({{0, b.size.height - hairline}, {b.size.width, hairline}});
}
