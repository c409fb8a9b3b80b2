/*
 * A label that paints a highlight behind its text while focused and runs a handler on a short
 * Select. The focus update sets a flag and asks for a redraw; drawing and the description then
 * read that flag.
 */
#include "platform/ui/ExpandingTextView.h"

#include <cairo.h>

#include "platform/ui/FocusUpdateContext.h"
#include "platform/ui/Press.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(ExpandingTextView, "Label");

namespace {
ValueRef colorValue(const image::Color& c) {
  return Value::array({Value::float64(c.red), Value::float64(c.green), Value::float64(c.blue), Value::float64(c.alpha)});
}
}  // namespace

ExpandingTextView::ExpandingTextView(image::Rect frame) : Label(frame) {
  // A label takes no interaction; this block is meant to be focused and clicked.
  setUserInteractionEnabled(true);
  setNumberOfLines(kDefaultNumberOfLines);
}

void ExpandingTextView::setHighlightBackgroundColor(image::Color color) {
  if (color == highlight_) return;
  highlight_ = color;
  // Without the highlight the colour is not drawn, so the new one can wait for the redraw that
  // gaining focus brings.
  if (highlighted_) setNeedsDisplay();
}

void ExpandingTextView::didUpdateFocus(const FocusUpdateContext& context, FocusAnimationCoordinator& coordinator) {
  Label::didUpdateFocus(context, coordinator);
  const bool next = context.nextFocusedView.get() == this;
  // Updates that leave this view's own state as it was cost no redraw.
  if (next == highlighted_) return;
  highlighted_ = next;
  setNeedsDisplay();
}

bool ExpandingTextView::pressEnded(const Press& press) {
  // Other buttons, a long Select and a view with no handler fall through to the label, whose
  // answer is returned.
  if (press.type != Press::Type::kSelect || press.longPress || !handler_) return Label::pressEnded(press);
  // A copy: the handler may replace itself or tear this view down.
  auto handler = handler_;
  handler();
  return true;
}

void ExpandingTextView::drawRect(cairo_t* cr, const image::Rect& rect) {
  if (highlighted_) {
    const image::Rect b = bounds();
    // Saved and restored so the highlight's source colour does not carry over into the label's
    // drawing.
    cairo_save(cr);
    cairo_set_source_rgba(cr, highlight_.red, highlight_.green, highlight_.blue, highlight_.alpha);
    cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  // Drawn after the fill, or the highlight would cover the text.
  Label::drawRect(cr, rect);
}

void ExpandingTextView::describe(Value::Dict& out) const {
  Label::describe(out);
  out["highlighted"] = Value::boolean(highlighted_);
  out["lines"] = Value::int64(numberOfLines());
  out["textColor"] = colorValue(textColor());
  if (highlighted_) out["highlightColor"] = colorValue(highlight_);
}

}  // namespace plat::ui
