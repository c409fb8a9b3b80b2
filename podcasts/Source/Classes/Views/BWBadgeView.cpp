/*
 * Draws two markers: a text capsule built from a label and a rounded layer, and a dot painted with
 * cairo. The capsule's colour follows from its dark flag alone, so its setters end in one function
 * that picks the colour. Its size comes from the label, and the corner radius is worked out again
 * at each layout. The dot keeps one flag, and a change of it asks for a redraw.
 */
#include "podcasts/Source/Classes/Views/BWBadgeView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWBadgeView, "View");
PLAT_UI_REGISTER_CLASS(BWUnplayedBadge, "View");

namespace {
// The platform's standard red.
constexpr plat::image::Color kSystemRed{1, 0, 0, 1};
}  // namespace

BWBadgeView::BWBadgeView() {
  setDark(false);
  addSubview(badgeLabel());
}

// Made on first use, then shared. The const sizeThatFits cannot call this, so it reads label_ and
// handles null.
const std::shared_ptr<plat::ui::Label>& BWBadgeView::badgeLabel() {
  if (!label_) {
    label_ = View::make<plat::ui::Label>();
    label_->setFont(plat::ui::Font::system(10, true));
    label_->setNumberOfLines(1);
    label_->setTextColor({1, 1, 1, 1});
    label_->setTextAlignment(plat::ui::TextAlignment::kCenter);
    label_->View::setBackgroundColor(plat::image::Color{0, 0, 0, 0});
  }
  return label_;
}

// Layout is needed even at an unchanged size, because a single character is placed differently
// from longer text.
void BWBadgeView::setBadgeValue(const std::string& value) {
  badgeLabel()->setText(value);
  setNeedsLayout();
}

void BWBadgeView::setDark(bool dark) {
  dark_ = dark;
  // The argument is ignored; the call repaints from dark_, which must therefore be set first.
  setBackgroundColor(std::nullopt);
}

void BWBadgeView::setBackgroundColor(std::optional<plat::image::Color>) {
  View::setBackgroundColor(dark_ ? ColorBWAdditions::goneDarkColor() : kSystemRed);
}

plat::image::Size BWBadgeView::sizeThatFits(plat::image::Size size) const {
  // The text's own width on one line (a centred label would answer the whole width).
  const plat::image::Size fit = label_ ? label_->sizeThatFits({0, size.height}) : plat::image::Size{};
  // Three points of room on each side, but never narrower than high: a 6 x 12 text gives a 12 x 12
  // circle, a 20 x 12 text a 26 x 12 capsule.
  return {std::max(fit.width + 6, fit.height), fit.height};
}

void BWBadgeView::layoutSubviews() {
  const plat::image::Rect b = bounds();
  layer()->setCornerRadius(std::min(b.size.width, b.size.height) / 2);
  plat::image::Rect r = b;
  // One character sits a little right of the middle to look centred.
  if (label_ && label_->attributedText().length() == 1) r.origin.x += 0.3;
  badgeLabel()->setFrame(r);
}

// Only the origin of the given frame is used; its size is replaced by defaultSize().
BWUnplayedBadge::BWUnplayedBadge(plat::image::Rect frame) : View({frame.origin, defaultSize()}) {
  setOpaque(false);
  View::setBackgroundColor(plat::image::Color{0, 0, 0, 0});
  setContentMode(plat::ui::ContentMode::kRedraw);
  setNeedsDisplay();
}

void BWUnplayedBadge::setGoneDark(bool goneDark) {
  if (goneDark == goneDark_) return;
  goneDark_ = goneDark;
  setNeedsDisplay();
}

plat::image::Color BWUnplayedBadge::dotColor() const {
  return goneDark_ ? ColorBWAdditions::goneDarkColor() : ColorBWAdditions::rgb255(231, 27, 34);
}

void BWUnplayedBadge::drawRect(cairo_t* cr, const plat::image::Rect& rect) {
  const plat::image::Color c = dotColor();
  const double r = 11, x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  // Without a new sub-path, cairo would draw a line from any current point to the first arc.
  cairo_new_sub_path(cr);
  // cairo joins each arc to the next with a straight line. In a 22 x 22 rect all four centres fall
  // on (11, 11), so the path is a circle.
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
  cairo_fill(cr);
}
