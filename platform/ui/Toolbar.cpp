/*
 * Turns bar button items into views, lays them out in a row and keeps the bar's background and
 * shadow up to date. setItems fills items_ and views_ in step, so an index means the same item in
 * both; layoutSubviews and viewForItem rely on this. Changes to images or bar position go through
 * updateBackground, which chooses the images to show and requests a layout. Layout first measures
 * the items, then places them with the leftover width given to flexible spaces.
 */
#include "platform/ui/Toolbar.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Button.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(Toolbar, "View");

namespace {

constexpr image::Color kStandardFill{0.97, 0.97, 0.97, 0.92};
constexpr image::Color kStandardHairline{0, 0, 0, 0.3};

// Null is not empty: no image means the standard look, while an image without pixels asks for
// nothing to be drawn.
bool isEmpty(const image::ImageRef& image) { return image && (image->pixelWidth() == 0 || image->pixelHeight() == 0); }

}  // namespace

// The background goes in first and the shadow second, so item views added later lie above both.
// Neither takes touches. updateBackground uses both views and therefore runs last.
Toolbar::Toolbar(image::Rect frame) : View(frame) {
  backgroundView_ = View::make<ImageView>();
  backgroundView_->setContentMode(ContentMode::kScaleToFill);
  backgroundView_->setUserInteractionEnabled(false);
  addSubview(backgroundView_);
  shadowView_ = View::make<ImageView>();
  shadowView_->setContentMode(ContentMode::kScaleToFill);
  shadowView_->setUserInteractionEnabled(false);
  addSubview(shadowView_);
  updateBackground();
}

void Toolbar::setItems(std::vector<BarButtonItemRef> items) {
  // Old views leave before new ones are added. A custom view found in both lists is removed and
  // added again; the other way round it would end up missing.
  for (const ViewRef& v : views_)
    if (v) v->removeFromSuperview();
  items_ = std::move(items);
  views_.clear();
  for (const BarButtonItemRef& item : items_) {
    ViewRef view;
    if (!item || item->isSpace()) {
    } else if (item->customView()) {
      view = item->customView();
    } else {
      auto button = Button::buttonWithType(1);
      // The item's own title comes first, then the system item's title if it has one.
      if (!item->title().empty()) button->setTitle(item->title(), 0);
      else if (const char* t = item->systemItem() ? BarButtonItem::systemTitle(*item->systemItem()) : ""; *t)
        button->setTitle(t, 0);
      if (item->image()) button->setImage(item->image(), 0);
      button->setEnabled(item->isEnabled());
      // The handler holds the item weakly, so a button that outlives the item neither keeps it
      // alive nor calls into it.
      std::weak_ptr<BarButtonItem> weak = item;
      button->addTarget(this, "perform", [weak](Control&) {
        if (auto i = weak.lock()) i->perform();
      }, controlevent::kPrimaryActionTriggered);
      view = button;
    }
    if (view) addSubview(view);
    // Pushed even when null, for spaces and null items, to keep views_ aligned with items_.
    views_.push_back(view);
  }
  setNeedsLayout();
}

void Toolbar::setBackgroundImage(image::ImageRef image, BarPosition position, BarMetrics metrics) {
  // A null image removes the entry, so lookups fall back to other positions or metrics.
  if (image) backgrounds_[{position, metrics}] = std::move(image);
  else backgrounds_.erase({position, metrics});
  updateBackground();
}

image::ImageRef Toolbar::backgroundImage(BarPosition position, BarMetrics metrics) const {
  auto it = backgrounds_.find({position, metrics});
  return it == backgrounds_.end() ? nullptr : it->second;
}

void Toolbar::setShadowImage(image::ImageRef image, BarPosition position) {
  if (image) shadows_[position] = std::move(image);
  else shadows_.erase(position);
  updateBackground();
}

image::ImageRef Toolbar::shadowImage(BarPosition position) const {
  auto it = shadows_.find(position);
  return it == shadows_.end() ? nullptr : it->second;
}

void Toolbar::setBarPosition(BarPosition position) {
  position_ = position;
  updateBackground();
}

BarMetrics Toolbar::currentMetrics() const {
  return bounds().size.height < kDefaultHeight ? BarMetrics::kCompact : BarMetrics::kDefault;
}

// A compact bar at the bottom tries bottom/compact, bottom/default, any/compact, then any/default.
// An empty image is not null, so it ends the search and makes the bar transparent.
image::ImageRef Toolbar::currentBackground() const {
  // The bar's own position first, then any position; its metrics, then the default ones.
  for (BarPosition p : {position_, BarPosition::kAny})
    for (BarMetrics m : {currentMetrics(), BarMetrics::kDefault})
      if (auto i = backgroundImage(p, m)) return i;
  return nullptr;
}

image::ImageRef Toolbar::currentShadow() const {
  if (auto i = shadowImage(position_)) return i;
  return shadowImage(BarPosition::kAny);
}

bool Toolbar::isTransparent() const { return isEmpty(currentBackground()); }

void Toolbar::updateBackground() {
  const image::ImageRef background = currentBackground();
  const image::ImageRef shadow = currentShadow();
  // The standard fill shows only when no image is set; an empty image clears it as well.
  if (!background) setBackgroundColor(kStandardFill);
  else setBackgroundColor(std::nullopt);
  backgroundView_->setImage(isEmpty(background) ? nullptr : background);
  backgroundView_->setHidden(!background || isEmpty(background));
  // A custom background without a custom shadow has none; the standard bar its hairline.
  shadowView_->setImage(isEmpty(shadow) ? nullptr : shadow);
  shadowView_->setHidden(shadow ? isEmpty(shadow) : static_cast<bool>(background));
  // The hairline is the shadow view's background colour, shown while it has no image.
  shadowView_->setBackgroundColor(shadow ? std::nullopt : std::optional<image::Color>(kStandardHairline));
  // The shadow's height depends on its image, so the frames must be set again.
  setNeedsLayout();
}

image::Size Toolbar::sizeThatFits(image::Size size) const { return {size.width, kDefaultHeight}; }

void Toolbar::layoutSubviews() {
  const image::Rect b = bounds();
  backgroundView_->setFrame(b);
  // A display scale that is not positive counts as 1. The hairline is one device pixel: 0.5 at
  // scale 2.
  const double scale = traitCollection().displayScale > 0 ? traitCollection().displayScale : 1;
  double shadowHeight = 1 / scale;
  if (auto shadow = currentShadow(); shadow && !isEmpty(shadow)) shadowHeight = shadow->size().height;
  const bool top = position_ == BarPosition::kTop || position_ == BarPosition::kTopAttached;
  // The shadow lies outside the bar's bounds: just below a bar at the top, just above any other.
  shadowView_->setFrame({{0, top ? b.size.height : -shadowHeight}, {b.size.width, shadowHeight}});
  // Widths: views at their size, fixed spaces their width, the rest shared by the flexible spaces.
  std::vector<double> widths(items_.size(), 0);
  double used = 0;
  int flexible = 0, shown = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    const BarButtonItemRef& item = items_[i];
    if (!item) continue;
    ++shown;
    if (item->systemItem() == BarButtonItem::SystemItem::kFlexibleSpace) {
      ++flexible;
      continue;
    }
    // A custom view's width is read from its current frame, so it must be sized before layout. A
    // button takes the item's width if positive, otherwise its fitting size.
    if (item->systemItem() == BarButtonItem::SystemItem::kFixedSpace) widths[i] = item->width();
    else if (item->customView()) widths[i] = item->customView()->frame().size.width;
    else if (views_[i]) widths[i] = item->width() > 0 ? item->width() : views_[i]->sizeThatFits(b.size).width;
    used += widths[i];
  }
  // Spaces count as shown items and get spacing on both sides; null entries take none.
  const double spacing = shown > 1 ? (shown - 1) * kItemSpacing : 0;
  // In a bar 375 wide, two 50-wide buttons around one flexible space leave 375 - 32 - 16 - 100 =
  // 227, and the second button ends at 359, the right margin. When the items are too wide this is
  // 0 and the row runs past the margin.
  const double free = std::max(0.0, b.size.width - 2 * kEdgeMargin - spacing - used);
  double x = kEdgeMargin;
  for (size_t i = 0; i < items_.size(); ++i) {
    const BarButtonItemRef& item = items_[i];
    if (!item) continue;
    // The first pass counted this item, so flexible is at least 1 here.
    if (item->systemItem() == BarButtonItem::SystemItem::kFlexibleSpace) widths[i] = free / flexible;
    if (const ViewRef& v = views_[i]) {
      // A custom view keeps its height even if taller than the bar; a button is capped at the
      // bar's height.
      const double h = item->customView() ? v->frame().size.height : std::min(b.size.height, v->sizeThatFits(b.size).height);
      // Origins are rounded to whole device pixels: at scale 2, x = 10.3 becomes 10.5. The running
      // x stays unrounded, so rounding errors do not add up.
      v->setFrame({{std::round(x * scale) / scale, std::round((b.size.height - h) / 2 * scale) / scale}, {widths[i], h}});
    }
    x += widths[i] + kItemSpacing;
  }
}

// Gives the frame set by the last layout, so after setItems it is current only once layout has
// run.
image::Rect Toolbar::frameOfItem(const BarButtonItemRef& item) const {
  ViewRef v = viewForItem(item);
  return v ? v->frame() : image::Rect{};
}

// Items are matched by identity; if one is listed twice, the first view is returned.
ViewRef Toolbar::viewForItem(const BarButtonItemRef& item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == item) return views_[i];
  return nullptr;
}

void Toolbar::describe(Value::Dict& out) const {
  View::describe(out);
  out["items"] = Value::int64(static_cast<int64_t>(items_.size()));
  out["transparent"] = Value::boolean(isTransparent());
}

}  // namespace plat::ui
