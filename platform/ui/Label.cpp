/*
 * Shows attributed text through a TextLayout that is built when first needed and kept until the
 * text, the style or the width changes. Setters that see a new value go through changed, which
 * drops the layout and asks for display and layout; drawing and the tree dump then share the
 * rebuilt one.
 */
#include "platform/ui/Label.h"

#include <cairo.h>

#include <cmath>

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(Label, "View");

namespace {
ValueRef rectValue(const image::Rect& r) {
  return Value::array({Value::float64(r.origin.x), Value::float64(r.origin.y), Value::float64(r.size.width),
                       Value::float64(r.size.height)});
}
}  // namespace

ValueRef describeTextLayout(const TextLayout& layout) {
  ValueRef lines = Value::array();
  for (const auto& l : layout.lines())
    lines->append(Value::dictionary({{"text", Value::string(l.text)}, {"frame", rectValue(l.frame)}}));
  ValueRef attachments = Value::array();
  for (const auto& a : layout.attachments())
    attachments->append(Value::dictionary({{"name", Value::string(a.name)}, {"frame", rectValue(a.frame)}}));
  // Attachments and fontScale are added only when they differ from the plain case, so a missing
  // fontScale means 1.
  Value::Dict d{{"lines", lines}, {"truncated", Value::boolean(layout.truncated())}};
  if (!layout.attachments().empty()) d["attachments"] = attachments;
  if (layout.fontScale() != 1) d["fontScale"] = Value::float64(layout.fontScale());
  return Value::dictionary(std::move(d));
}

Label::Label(image::Rect frame) : View(frame) {
  setNeedsDisplay();
  setUserInteractionEnabled(false);
}

// Even a new colour drops the layout, because the colour is among the options the layout was built
// with.
void Label::changed() {
  layout_.reset();
  setNeedsDisplay();
  setNeedsLayout();
}

void Label::setText(const std::string& text) { setAttributedText(text::AttributedString::fromUTF8(text)); }

void Label::setAttributedText(const text::AttributedString& text) {
  if (text == attributed_) return;
  attributed_ = text;
  changed();
}

void Label::setFont(const Font& font) {
  if (font == font_) return;
  font_ = font;
  changed();
}

void Label::setTextColor(image::Color color) {
  if (color == color_) return;
  color_ = color;
  changed();
}

void Label::setTextAlignment(TextAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  changed();
}

void Label::setNumberOfLines(int lines) {
  if (lines == lines_) return;
  // Negative counts are stored as 0.
  lines_ = std::max(0, lines);
  changed();
}

void Label::setLineBreakMode(LineBreakMode mode) {
  if (mode == lineBreak_) return;
  lineBreak_ = mode;
  changed();
}

void Label::setAdjustsFontSizeToFitWidth(bool a) {
  if (a == adjusts_) return;
  adjusts_ = a;
  changed();
}

void Label::setMinimumScaleFactor(double f) {
  if (f == minimumScale_) return;
  minimumScale_ = f;
  changed();
}

void Label::setEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  changed();
}

TextLayoutOptions Label::options(double width) const {
  TextLayoutOptions o;
  o.width = width;
  o.maxLines = lines_;
  o.lineBreak = lineBreak_;
  o.alignment = alignment_;
  o.font = font_;
  o.color = color_;
  if (!enabled_) o.color.alpha *= kDisabledContentAlpha;
  // A factor of 0 or less becomes 0.01, so the layout is given a positive lower bound for
  // shrinking.
  if (adjusts_) o.minimumScaleFactor = minimumScale_ > 0 ? minimumScale_ : 0.01;
  return o;
}

const TextLayout& Label::layout() const {
  const double width = bounds().size.width;
  // The width is compared here because a change of bounds does not pass through changed.
  if (!layout_ || layoutWidth_ != width) {
    layout_ = std::make_unique<TextLayout>(attributed_, options(width));
    layoutWidth_ = width;
    ++layoutCount_;
  }
  return *layout_;
}

image::Size Label::sizeThatFits(image::Size size) const {
  // A zero, negative or infinite width is passed on as 0. The layout is a temporary one, so
  // measuring leaves the cached layout alone.
  const double width = size.width > 0 && std::isfinite(size.width) ? size.width : 0;
  TextLayout l(attributed_, options(width));
  return {std::ceil(l.size().width), std::ceil(l.size().height)};
}

void Label::drawRect(cairo_t* cr, const image::Rect& rect) { drawTextInRect(cr, rect); }

void Label::drawTextInRect(cairo_t* cr, const image::Rect& rect) {
  const TextLayout& l = layout();
  // Centres the text vertically: 40 points of text in a height of 100 start 30 down. Text taller
  // than the rect starts at its top instead of above it. Lines are laid out for the width of the
  // bounds, not of rect.
  const double top = rect.origin.y + std::max(0.0, (rect.size.height - l.size().height) / 2);
  l.draw(cr, {rect.origin.x, top});
}

void Label::describe(Value::Dict& out) const {
  out["text"] = describeTextLayout(layout());
  out["font"] = Value::string(font_.description());
}

}  // namespace plat::ui
