/*
 * Holds attributed text and its container settings and builds a TextLayout from them when one is
 * asked for. Setters that affect the lines drop the cached layout and request a redraw; layout()
 * rebuilds it for the current bounds width. Drawing, describing and measuring at that same width
 * share the cached layout. Attachment images stay out of it and are looked up by name while
 * drawing.
 */
#include "platform/ui/TextView.h"

#include <cmath>

#include "platform/ui/Label.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(TextView, "View");

TextView::TextView(image::Rect frame) : View(frame) { setNeedsDisplay(); }

// Destroys the cached layout, so a reference obtained from layout() must not be kept across a
// setter.
void TextView::changed() {
  layout_.reset();
  setNeedsDisplay();
}

void TextView::setAttributedText(const text::AttributedString& text) {
  text_ = text;
  changed();
}

void TextView::setText(const std::string& text) { setAttributedText(text::AttributedString::fromUTF8(text)); }

void TextView::setFont(const Font& f) { font_ = f; changed(); }
void TextView::setTextColor(image::Color c) { color_ = c; changed(); }
void TextView::setTextAlignment(TextAlignment a) { alignment_ = a; changed(); }
void TextView::setMaximumNumberOfLines(int lines) { maxLines_ = std::max(0, lines); changed(); }
void TextView::setExclusionRects(std::vector<image::Rect> rects) { exclusions_ = std::move(rects); changed(); }
void TextView::setLineBreakMode(LineBreakMode m) { lineBreak_ = m; changed(); }
void TextView::setLineFragmentPadding(double p) { padding_ = std::max(0.0, p); changed(); }

// The layout is kept, since an attachment's size comes from the text's attributes and not from its
// image.
void TextView::setAttachmentImage(const std::string& name, image::ImageRef image) {
  attachmentImages_[name] = std::move(image);
  setNeedsDisplay();
}

TextLayoutOptions TextView::options(double width) const {
  TextLayoutOptions o;
  o.width = std::max(0.0, width - 2 * padding_);
  // A width of 0 means no limit, as in sizeThatFits. Padding that uses up a real width must not
  // turn into that, so a tiny positive width is passed.
  if (width > 0 && o.width == 0) o.width = 0.001;
  o.maxLines = maxLines_;
  o.lineBreak = lineBreak_;
  o.alignment = alignment_;
  o.font = font_;
  o.color = color_;
  for (image::Rect r : exclusions_) {
    // Moves the rectangle from view to layout coordinates, which start after the padding: with
    // padding 5, x = 100 becomes 95, and drawRect adds the 5 back.
    r.origin.x -= padding_;
    o.exclusions.push_back(r);
  }
  return o;
}

const TextLayout& TextView::layout() const {
  const double width = bounds().size.width;
  // Resizing the view does not go through changed(), so the width is compared here as well.
  if (!layout_ || layoutWidth_ != width) {
    layout_ = std::make_unique<TextLayout>(text_, options(width));
    layoutWidth_ = width;
    ++layoutCount_;
  }
  return *layout_;
}

image::Size TextView::sizeThatFits(image::Size size) const {
  // Zero, negative, infinite and NaN widths all become 0.
  const double width = size.width > 0 && std::isfinite(size.width) ? size.width : 0;
  if (width == bounds().size.width) {
    const TextLayout& l = layout();
    return {width, std::ceil(l.size().height)};
  }
  // Another width gets a temporary layout, leaving the cached one and layoutCount_ alone.
  TextLayout l(text_, options(width));
  return {width > 0 ? width : std::ceil(l.size().width + 2 * padding_), std::ceil(l.size().height)};
}

void TextView::drawRect(cairo_t* cr, const image::Rect&) {
  layout().draw(cr, {padding_, 0}, [this](const std::string& name) -> image::ImageRef {
    auto it = attachmentImages_.find(name);
    return it == attachmentImages_.end() ? nullptr : it->second;
  });
}

void TextView::describe(Value::Dict& out) const {
  out["text"] = describeTextLayout(layout());
  out["font"] = Value::string(font_.description());
  if (maxLines_) out["maximumNumberOfLines"] = Value::int64(maxLines_);
  if (!exclusions_.empty()) {
    ValueRef rects = Value::array();
    for (const auto& r : exclusions_)
      rects->append(Value::array({Value::float64(r.origin.x), Value::float64(r.origin.y),
                                  Value::float64(r.size.width), Value::float64(r.size.height)}));
    out["exclusions"] = rects;
  }
}

}  // namespace plat::ui
